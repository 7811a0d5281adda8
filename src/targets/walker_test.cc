#include "targets/walker.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/identify.h"
#include "gtest/gtest.h"
#include "testing/error_seams.h"
#include "testing/fake_system.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

namespace fs = std::filesystem;

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override { sep_ = sys_.files.PathSeparator(); }

  // Creates the folder `rel` (with '/' between its parts) under the root.
  std::string MakeDir(const std::string& rel) {
    const fs::path p = fs::path(dir_.path()) / fs::path(rel);
    fs::create_directories(p);
    return p.string();
  }
  std::string MakeFile(const std::string& rel,
                       const std::string& contents = "x") {
    const fs::path p = fs::path(dir_.path()) / fs::path(rel);
    fs::create_directories(p.parent_path());
    return dir_.Write(fs::relative(p, dir_.path()).string(), contents);
  }
  // The path of `rel` as the walker builds it.
  std::string Walked(const std::string& rel) {
    std::string out = dir_.path() + sep_;
    for (char c : rel) out.push_back(c == '/' ? sep_ : c);
    return out;
  }

  void Walk(const std::string& wo, const std::string& mask, bool rek) {
    SucheDatein(sys_.files, window_, queue_, wo, mask, rek);
  }
  void Walk(testing::FakeWindow& window, const std::string& wo,
            const std::string& mask, bool rek) {
    SucheDatein(sys_.files, window, queue_, wo, mask, rek);
  }

  NativeSystem native_;
  testing::FakeSystem sys_{native_.get()};
  testing::FakeWindow window_;
  DirectoryQueue queue_;
  testing::TempDir dir_;
  char sep_ = '/';
};

TEST_F(WalkerTest, FoldersInAscendingOrderWithoutCase) {
  MakeFile("f0");
  MakeFile("a/fa");
  MakeFile("a/X/fx");
  MakeFile("B/fb");
  Walk(dir_.path(), "*.*", true);
  EXPECT_EQ(window_.identified,
            (std::vector<std::string>{Walked("f0"), Walked("a/fa"),
                                      Walked("a/X/fx"), Walked("B/fb")}));
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_TRUE(window_.log.empty());
}

TEST_F(WalkerTest, QueueOrderIsCaseBlindAndKeepsPrefixesFirst) {
  DirectoryQueue q;
  for (const char* p : {"/r/b/", "/r/", "/r/A/x/", "/r/a.b/", "/r/A/"})
    q.Add(p);
  EXPECT_EQ(q.entries(), (std::vector<std::string>{"/r/", "/r/a.b/", "/r/A/",
                                                   "/r/A/x/", "/r/b/"}));
}

// The order the walk must give with a queue of whole paths: the folder in
// work first, the folders it lists inserted after those that compare
// equal without case, each folder's file "f" when it has one. Listings
// come sorted without case, then by bytes, as the Linux search gives them.
std::vector<std::string> VisitingOrder(const std::string& start, char sep) {
  const auto listing_order = [](const std::string& a, const std::string& b) {
    if (LessWithoutCase(a, b)) return true;
    if (LessWithoutCase(b, a)) return false;
    return a < b;
  };
  std::vector<std::string> queue{start + sep};
  std::vector<std::string> files;
  while (!queue.empty()) {
    const std::string dir = queue.front();
    std::vector<std::string> subfolders;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dir))) {
      if (e.is_directory() && !e.is_symlink()) {
        subfolders.push_back(e.path().filename().string());
      }
    }
    std::sort(subfolders.begin(), subfolders.end(), listing_order);
    for (const std::string& name : subfolders) {
      const std::string path = dir + name + sep;
      queue.insert(
          std::upper_bound(queue.begin(), queue.end(), path,
                           [](const std::string& a, const std::string& b) {
                             return LessWithoutCase(a, b);
                           }),
          path);
    }
    if (fs::exists(fs::path(dir + "f"))) files.push_back(dir + "f");
    queue.erase(queue.begin());
  }
  return files;
}

// The queue holds names under their parents, not paths, yet visits the
// folders in the order of their whole paths compared without case: names
// that sort around the separator (' ', '-', '.'), case variants, and a
// chain deeper than the handles the queue keeps open, with a folder
// waiting at every level, so that folders above are opened again.
TEST_F(WalkerTest, FoldersInOrderOfTheirWholePaths) {
  std::vector<std::string> names = {"a", "a b", "a-b", "a.b", "ab", "B"};
  // Case variants only where the file system keeps them apart.
  if (sep_ == '/') names.insert(names.end(), {"A", "b"});
  for (const std::string& n : names) {
    for (const std::string& m : names) MakeFile(n + "/" + m + "/f");
  }
  if (sep_ == '/') {
    std::string chain = "deep";
    for (int i = 0; i < 300; ++i) {
      MakeFile(chain + "/s/f");
      chain += "/d";
    }
    MakeFile(chain + "/f");
  }
  const std::vector<std::string> expected = VisitingOrder(dir_.path(), sep_);
  for (FileSystem* files :
       {static_cast<FileSystem*>(&sys_.files), native_.files.get()}) {
    testing::FakeWindow window;
    SucheDatein(*files, window, queue_, dir_.path(), "*.*", true);
    EXPECT_EQ(window.identified, expected);
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(queue_.Count(), 0);
  }
}

TEST_F(WalkerTest, MaskAppliesToFilesOnly) {
  MakeDir("x.dll");
  MakeFile("x.dll/inner.dll");
  MakeFile("y.DLL");
  MakeFile("z.txt");
  Walk(dir_.path() + sep_, "*.dll", false);
  EXPECT_EQ(window_.identified, std::vector<std::string>{Walked("y.DLL")});

  window_.identified.clear();
  Walk(dir_.path(), "*.dll", true);
  EXPECT_EQ(
      window_.identified,
      (std::vector<std::string>{Walked("y.DLL"), Walked("x.dll/inner.dll")}));
}

TEST_F(WalkerTest, EmptyStartWalksTheRoot) {
  // Stop after the first file: the root is far too big to walk.
  window_.on_identify = [this](const std::string&) {
    window_.scanning = false;
    return false;
  };
  Walk("", "*", false);
  ASSERT_EQ(window_.identified.size(), 1u);
  const std::string& first = window_.identified[0];
  const std::string root(1, sep_);
  if (sep_ == '/') {
    EXPECT_EQ(first.substr(0, 1), root);
    EXPECT_EQ(first.find(root + root), std::string::npos) << first;
  } else {
    EXPECT_EQ(first.substr(0, 1), root) << first;
  }
  EXPECT_EQ(queue_.Count(), 0);
}

// What the walk cannot examine gets exactly one line and is counted; an
// entry whose attributes failed is neither queued nor offered.
TEST_F(WalkerTest, WhatCannotBeExaminedGetsOneLineAndIsCounted) {
  MakeFile("a/fa");
  MakeFile("b/fb");
  MakeFile("c/fc");
  MakeFile("f.exe");
  MakeFile("g.exe");
  const struct {
    const char* what;
    std::vector<std::string> unreadable_folders;
    std::vector<std::string> unreadable_attributes;
    bool rek;
    std::vector<std::string> log;
    std::vector<std::string> identified;
  } cases[] = {
      {"folder not listed",
       {"a/"},
       {},
       true,
       {Walked("a/") + "\terror: access denied"},
       {Walked("f.exe"), Walked("g.exe"), Walked("b/fb"), Walked("c/fc")}},
      {"start folder not listed, no subfolders",
       {""},
       {},
       false,
       {Walked("") + "\terror: access denied"},
       {}},
      {"file attributes",
       {},
       {"f.exe"},
       true,
       {Walked("f.exe") + "\terror: path/file access error"},
       {Walked("g.exe"), Walked("a/fa"), Walked("b/fb"), Walked("c/fc")}},
      {"file attributes, no subfolders",
       {},
       {"f.exe"},
       false,
       {Walked("f.exe") + "\terror: path/file access error"},
       {Walked("g.exe")}},
      {"folder attributes",
       {},
       {"b"},
       true,
       {Walked("b") + "\terror: path/file access error"},
       {Walked("f.exe"), Walked("g.exe"), Walked("a/fa"), Walked("c/fc")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sys_.files.unreadable_folders.clear();
    sys_.files.unreadable_attributes.clear();
    for (const std::string& f : c.unreadable_folders) {
      sys_.files.unreadable_folders.insert(Walked(f));
    }
    for (const std::string& f : c.unreadable_attributes) {
      sys_.files.unreadable_attributes.insert(Walked(f));
    }
    testing::FakeWindow window;
    Walk(window, dir_.path(), "*.*", c.rek);
    std::vector<std::string> identified = window.identified;
    std::sort(identified.begin(), identified.end());
    std::vector<std::string> expected = c.identified;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(identified, expected);
    EXPECT_EQ(window.log, c.log);
    EXPECT_EQ(window.not_examined, 1);
  }
}

// A folder whose listing fails once it is open (a disk error, a network
// folder gone) is one line; the walk goes on with the folders after it.
TEST_F(WalkerTest, AListingThatFailsInAnOpenFolderIsOneLine) {
  MakeFile("a/fa");
  MakeFile("a/deeper/fd");
  MakeFile("b/fb");
  MakeFile("f.exe");
  testing::ErrorFiles files(sys_.files);
  // The second listing is that of "a", the first folder queued.
  files.faults.Fail(testing::FilesCall::kList, err::kAccessDenied, 2, 2);
  testing::FakeWindow window;
  SucheDatein(files, window, queue_, dir_.path(), "*.*", true);
  std::vector<std::string> identified = window.identified;
  std::sort(identified.begin(), identified.end());
  EXPECT_EQ(identified,
            (std::vector<std::string>{Walked("b/fb"), Walked("f.exe")}));
  EXPECT_EQ(window.log,
            std::vector<std::string>{Walked("a/") + "\terror: access denied"});
  EXPECT_EQ(window.not_examined, 1);
  EXPECT_EQ(files.faults.Calls(testing::FilesCall::kList), 3);
}

// Reading ahead goes on past a folder's end into the folders sure to come
// next, listed ahead: yet every folder is listed once, every file is
// offered in the walk's order through the folder it was announced with,
// and a listing that failed ahead gives its line in its turn.
TEST_F(WalkerTest, ReadingAheadAcrossFoldersKeepsTheWalk) {
  for (const char* f :
       {"a/1", "a/2", "a/b/3", "c/4", "c/5", "d/6", "f/7", "f/g/8", "r"}) {
    MakeFile(f);
  }
  MakeDir("e");
  // Root, a, a/b, c, d, e, f, f/g: the fifth listing is d's.
  constexpr int kFolders = 8;
  struct Run {
    std::vector<std::pair<std::string, size_t>> offered;  // with log lines
    std::vector<std::string> log;
  };
  const auto walk = [&](size_t room, testing::FakeWindow& window) {
    // The native folders: their listings give the entries' types, which
    // reading ahead needs.
    testing::ErrorFiles files(native_.get().files);
    files.faults.Fail(testing::FilesCall::kList, err::kAccessDenied, 5, 5);
    window.room_ahead = room;
    Run w;
    window.on_identify = [&](const std::string& xfil) {
      w.offered.emplace_back(xfil, window.log.size());
      return false;
    };
    SucheDatein(files, window, queue_, dir_.path(), "*.*", true);
    w.log = window.log;
    EXPECT_EQ(files.faults.Calls(testing::FilesCall::kList), kFolders);
    return w;
  };
  testing::FakeWindow in_turn;
  const Run expected = walk(0, in_turn);
  ASSERT_EQ(expected.offered.size(), 8u);
  ASSERT_EQ(expected.log,
            std::vector<std::string>{Walked("d/") + "\terror: access denied"});
  for (const size_t room : {1u, 3u, 64u}) {
    SCOPED_TRACE(room);
    testing::FakeWindow window;
    const Run got = walk(room, window);
    EXPECT_EQ(got.offered, expected.offered);
    EXPECT_EQ(got.log, expected.log);
    EXPECT_TRUE(window.out_of_turn.empty());
    EXPECT_TRUE(window.due.empty());
    EXPECT_EQ(window.drops, 0);
    EXPECT_EQ(window.announced, window.identified);
  }
  // With room, while a's last file is offered, those of a/b, c, d and f
  // are announced already (e is empty; f holds a folder, so what comes
  // after it is not sure yet).
  testing::FakeWindow wide;
  wide.room_ahead = 64;
  size_t announced_when_a_done = 0;
  wide.on_identify = [&](const std::string& xfil) {
    if (xfil == Walked("a/2")) announced_when_a_done = wide.announced.size();
    return false;
  };
  SucheDatein(native_.get().files, wide, queue_, dir_.path(), "*.*", true);
  EXPECT_EQ(announced_when_a_done, 8u);
}

TEST_F(WalkerTest, FileThatVanishesIsLoggedAndTheWalkGoesOn) {
  const std::string a = MakeFile("a.exe");
  MakeFile("b.exe");
  SignatureTable table;
  table[0] = {FitMalwareName("Any"), 0, 100, 0, 0, "1"};
  WorkRecord work;
  int16_t found = 0;
  window_.on_identify = [&](const std::string& xfil) {
    // Another program deletes the file between listing and identification.
    if (xfil == Walked("a.exe")) fs::remove(a);
    IdentifyContext ctx{sys_.files,
                        window_,
                        table,
                        0,
                        work,
                        found,
                        0,
                        false,
                        [](const std::string&, std::string&) { return false; }};
    return IdentifyFile(ctx, xfil);
  };
  Walk(dir_.path(), "*.exe", false);
  EXPECT_EQ(window_.identified.size(), 2u);
  EXPECT_EQ(window_.log, std::vector<std::string>{Walked("a.exe") +
                                                  "\terror: file not found"});
  EXPECT_EQ(window_.not_examined, 1);
}

TEST_F(WalkerTest, CancelStopsBeforeTheNextEntry) {
  for (const char* f : {"1", "2", "3", "4"}) MakeFile(f);
  MakeFile("sub/5");
  window_.on_identify = [this](const std::string&) {
    if (window_.identified.size() == 2) window_.scanning = false;
    return false;
  };
  Walk(dir_.path(), "*.*", true);
  EXPECT_EQ(window_.identified.size(), 2u);
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_EQ(window_.beeps, 0);
}

TEST_F(WalkerTest, LogLimitStopsAfterTheEntry) {
  MakeFile("1");
  MakeFile("2");
  window_.extra_log_lines = kWalkLimit + 1;
  Walk(dir_.path(), "*.*", false);
  // The limit is tested after every entry, "." and ".." included.
  EXPECT_LE(window_.identified.size(), 1u);
  EXPECT_EQ(window_.beeps, 1);
  EXPECT_EQ(window_.Status(), "Abort, more than 32760log lines");
  EXPECT_EQ(window_.messages,
            std::vector<std::string>{"Abort, more than 32760log lines"});
  // The rest of the walk goes unexamined: the log says so too.
  EXPECT_EQ(window_.log,
            std::vector<std::string>{"Abort, more than 32760log lines"});
  EXPECT_EQ(window_.not_examined, 1);

  // Exactly at the limit the walk goes on.
  testing::FakeWindow at_limit;
  at_limit.extra_log_lines = kWalkLimit;
  Walk(at_limit, dir_.path(), "*.*", false);
  EXPECT_EQ(at_limit.identified.size(), 2u);
  EXPECT_EQ(at_limit.beeps, 0);

  // A log that is no list box (quil-scan's) takes any number of lines.
  testing::FakeWindow no_list_box;
  no_list_box.list_box_limits = false;
  no_list_box.extra_log_lines = 10 * kWalkLimit;
  Walk(no_list_box, dir_.path(), "*.*", false);
  EXPECT_EQ(no_list_box.identified.size(), 2u);
  EXPECT_EQ(no_list_box.beeps, 0);
  EXPECT_TRUE(no_list_box.messages.empty());
  EXPECT_TRUE(no_list_box.log.empty());
  EXPECT_EQ(no_list_box.not_examined, 0);
}

TEST_F(WalkerTest, DirectoryLimitCountsTheWholeQueue) {
  // A chain of kDepth folders "a", each link (and the root) with kWide
  // empty folders beside it: in the deepest link the queue holds that link
  // and the folders still waiting on every level, 32760 in all. The walk
  // stops at the deepest file, so the waiting folders are never entered.
  constexpr int kWide = 1927;
  constexpr int kDepth = 16;
  static_assert(1 + (kDepth + 1) * kWide == kWalkLimit);
  std::string link;  // the deepest link so far, below the root
  for (int level = 0; level <= kDepth; ++level) {
    if (level > 0) link += "a/";
    const fs::path folder = fs::path(dir_.path()) / fs::path(link);
    fs::create_directory(folder);
    for (int i = 0; i < kWide; ++i) {
      fs::create_directory(folder / ("l" + std::to_string(i)));
    }
  }
  MakeFile(link + "zzz.exe");
  const auto stop = [](testing::FakeWindow& window) {
    window.on_identify = [&window](const std::string&) {
      window.scanning = false;
      return false;
    };
  };
  // Through the native folders, whose listings tell what each entry is:
  // the path-by-path folders of the test system look at each one again.
  stop(window_);
  SucheDatein(*native_.files, window_, queue_, dir_.path(), "*.exe", true);
  EXPECT_EQ(window_.beeps, 0);
  EXPECT_EQ(window_.identified,
            std::vector<std::string>{Walked(link + "zzz.exe")});

  // One more waiting folder, and the deepest file goes unexamined.
  MakeDir(link + "extra");
  testing::FakeWindow over;
  stop(over);
  SucheDatein(*native_.files, over, queue_, dir_.path(), "*.exe", true);
  EXPECT_EQ(over.beeps, 1);
  EXPECT_EQ(over.messages,
            std::vector<std::string>{"Abort, more than 32760 directories!"});
  EXPECT_EQ(over.log,
            std::vector<std::string>{"Abort, more than 32760 directories!"});
  EXPECT_EQ(over.not_examined, 1);
  EXPECT_TRUE(over.identified.empty());

  // A queue that is no list box (quil-scan's) holds them all.
  testing::FakeWindow no_list_box;
  no_list_box.list_box_limits = false;
  stop(no_list_box);
  SucheDatein(*native_.files, no_list_box, queue_, dir_.path(), "*.exe", true);
  EXPECT_EQ(no_list_box.beeps, 0);
  EXPECT_TRUE(no_list_box.messages.empty());
  EXPECT_TRUE(no_list_box.log.empty());
  EXPECT_EQ(no_list_box.not_examined, 0);
  EXPECT_EQ(no_list_box.identified,
            std::vector<std::string>{Walked(link + "zzz.exe")});
}

TEST_F(WalkerTest, LinkedFoldersAreNotEntered) {
  MakeFile("real/f");
  std::error_code ec;
  fs::create_directory_symlink(fs::path(dir_.path()),
                               fs::path(dir_.path()) / "loop", ec);
  if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
  Walk(dir_.path(), "*.*", true);
  EXPECT_EQ(window_.identified, std::vector<std::string>{Walked("real/f")});
}

}  // namespace
}  // namespace quil
