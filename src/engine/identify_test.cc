#include "engine/identify.h"

#include <memory>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "engine/fingerprint.h"
#include "gtest/gtest.h"
#include "testing/error_env.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace quil {
namespace {

class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "ABC" fingerprints as 10000194 over the whole file.
    Add("First", 1, 100, "10000194");
  }

  void Add(const std::string& name, int32_t min, int32_t max,
           const std::string& checksum) {
    SignatureRecord& r = signatures_[++last_index_];
    r = {FitMalwareName(name), min, max, 0, 0, checksum};
  }

  bool Identify(const std::string& path, Env* env = nullptr) {
    return Run(path, env, /*full_reading=*/false);
  }

  // One reading or the other: the one-pass reading and the straightforward
  // one must reach the same verdicts.
  bool Run(const std::string& path, Env* env, bool full_reading) {
    IdentifyContext ctx{
        env != nullptr ? *env : *env_,
        window_,
        signatures_,
        last_index_,
        work_,
        found_,
        tolerance_,
        log_clean_,
        [this](const std::string& xfil, std::string& work_text) {
          acted_.push_back(xfil + "|" + work_text);
          return act_result_;
        }};
    return full_reading ? IdentifyFileByFullReading(ctx, path)
                        : IdentifyFile(ctx, path);
  }

  // The whole-file fingerprint of `path`.
  std::string FingerprintOf(const std::string& path) {
    SignatureRecord whole;
    WorkRecord work;
    return Fingerprint(*env_, path, whole, work, [](const std::string&) {});
  }

  // `text` with the character at `at` changed.
  static std::string Flip(std::string text, size_t at) {
    text[at] = text[at] == '0' ? '1' : '0';
    return text;
  }

  std::unique_ptr<Env> env_ = NewNativeEnv();
  testing::TempDir dir_;
  testing::FakeWindow window_;
  SignatureTable signatures_;
  int16_t last_index_ = -1;
  WorkRecord work_;
  int16_t found_ = 0;
  int16_t tolerance_ = 0;
  bool log_clean_ = false;
  bool act_result_ = true;
  std::vector<std::string> acted_;
};

TEST_F(IdentifyTest, HitIsLoggedCountedAndActedOn) {
  const std::string path = dir_.Write("evil.exe", "ABC");
  EXPECT_TRUE(Identify(path));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{path + "\tidentified as First"});
  EXPECT_EQ(found_, 1);
  EXPECT_EQ(acted_, std::vector<std::string>{path + "|First"});
  EXPECT_EQ(window_.Status(), path);
  EXPECT_EQ(window_.events_run, 1);

  // The action decides the result: report only answers false.
  act_result_ = false;
  EXPECT_FALSE(Identify(path));
  EXPECT_EQ(found_, 2);
}

TEST_F(IdentifyTest, FirstMatchingSignatureWins) {
  Add("Second", 1, 100, "10000194");
  const std::string path = dir_.Write("evil.exe", "ABC");
  EXPECT_TRUE(Identify(path));
  EXPECT_EQ(window_.log,
            std::vector<std::string>{path + "\tidentified as First"});
  EXPECT_EQ(found_, 1);
  EXPECT_EQ(window_.events_run, 1);  // once per file, not per signature
}

TEST_F(IdentifyTest, SizeWindowComesBeforeAnyOpen) {
  testing::ErrorEnv no_open(*env_);
  no_open.open_error = err::kAccessDenied;  // an open would log a line
  const std::string big = dir_.Write("big.bin", std::string(101, 'x'));
  EXPECT_FALSE(Identify(big, &no_open));
  EXPECT_TRUE(window_.log.empty());

  log_clean_ = true;
  EXPECT_FALSE(Identify(big, &no_open));
  EXPECT_EQ(window_.log, std::vector<std::string>{big});
  EXPECT_EQ(found_, 0);
}

// A file whose fingerprint failed gets its error line and nothing else: no
// clean line, and no match, even against a checksum equal to what a
// partial reading gives.
TEST_F(IdentifyTest, FailedFingerprintNeverMatchesNorReadsClean) {
  Add("Never tried", 1, 100, "10000194");
  Add("Any size", 0, 2'147'483'647, "10000000");
  log_clean_ = true;
  const std::string path = dir_.Write("file.exe", "ABC");
  const struct {
    int16_t open_error;
    int64_t fake_length;
    int16_t tolerance;
    const char* text;
  } cases[] = {
      {err::kAccessDenied, 0, 0, "access denied"},
      {err::kAccessDenied, 0, 20, "access denied"},
      // 2^31 - 1 bytes: the open end overflows, and what is left of the
      // reading would equal "10000000".
      {0, 2'147'483'647, 0, "nr. 6"},
      {0, 2'147'483'647, 20, "nr. 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" at ") + std::to_string(c.tolerance));
    signatures_[0].EndPos = signatures_[1].EndPos = 0;
    testing::ErrorEnv env(*env_);
    env.open_error = c.open_error;
    env.fake_length = c.fake_length;
    // The large file is left to the second signature alone.
    signatures_[0].MaxSize = c.fake_length != 0 ? 2 : 100;
    tolerance_ = c.tolerance;
    window_.log.clear();
    acted_.clear();
    EXPECT_FALSE(Identify(path, &env));
    EXPECT_EQ(window_.log, std::vector<std::string>{path + "\t" + c.text});
    EXPECT_TRUE(acted_.empty());
    EXPECT_EQ(found_, 0);
  }
}

// A running program whose file was deleted: its bytes come through the
// source alone, whatever file its shown name leads to, and every line
// names it as shown.
TEST_F(IdentifyTest, DeletedFileIsReadThroughItsSourceUnderItsShownName) {
  const struct {
    const char* shown;   // the contents at the shown name; null: none
    const char* source;  // the contents read through the source
    int16_t open_error;
    bool result;
    const char* line;  // the one line after the name and a TAB; null: none
  } cases[] = {
      {nullptr, "ABC", 0, true, "identified as First"},
      {"XYZ", "ABC", 0, true, "identified as First"},
      {"ABC", "XYZ", 0, false, nullptr},
      {nullptr, "ABC", err::kAccessDenied, false, "access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown ? c.shown : "-") + " " + c.source + " " +
                 std::to_string(c.open_error));
    testing::TempDir dir;
    const std::string shown = dir.File("evil (deleted)");
    if (c.shown != nullptr) dir.Write("evil (deleted)", c.shown);
    const std::string source = dir.Write("exe", c.source);
    testing::ErrorEnv env(*env_);
    env.open_error = c.open_error;
    window_.log.clear();
    window_.not_examined = 0;
    acted_.clear();
    IdentifyContext ctx{
        env,
        window_,
        signatures_,
        last_index_,
        work_,
        found_,
        tolerance_,
        log_clean_,
        [this](const std::string& xfil, std::string& work_text) {
          acted_.push_back(xfil + "|" + work_text);
          return act_result_;
        }};
    EXPECT_EQ(IdentifyDeletedFile(ctx, shown, source), c.result);
    EXPECT_EQ(window_.log, c.line == nullptr ? std::vector<std::string>{}
                                             : std::vector<std::string>{
                                                   shown + "\t" + c.line});
    EXPECT_EQ(acted_, c.result ? std::vector<std::string>{shown + "|First"}
                               : std::vector<std::string>{});
    EXPECT_EQ(window_.not_examined, c.open_error != 0 ? 1 : 0);
    EXPECT_EQ(window_.Status(), shown);
  }

  // A source that is gone (the process ended) cannot even be measured: the
  // caller logs that.
  IdentifyContext ctx{*env_,
                      window_,
                      signatures_,
                      last_index_,
                      work_,
                      found_,
                      tolerance_,
                      log_clean_,
                      [](const std::string&, std::string&) { return true; }};
  EXPECT_THROW(
      IdentifyDeletedFile(ctx, dir_.File("gone (deleted)"), dir_.File("gone")),
      RunTimeError);
}

TEST_F(IdentifyTest, ToleranceMarksOnlyRoundedDifferences) {
  const std::string path = dir_.Write("evil.exe", std::string(2048, 'x'));
  SignatureRecord probe;
  WorkRecord scratch;
  const std::string fp =
      Fingerprint(*env_, path, probe, scratch, [](const std::string&) {});
  ASSERT_EQ(fp.size(), 16u);
  std::string near = fp;
  near[15] = near[15] == '0' ? '1' : '0';
  near[14] = near[14] == '0' ? '1' : '0';  // 2 of 16: 12.5 rounds to 12
  signatures_[0] = {FitMalwareName("Near"), 1, 5000, 0, 0, near};

  tolerance_ = 0;
  EXPECT_FALSE(Identify(path));
  tolerance_ = 10;
  EXPECT_FALSE(Identify(path));
  tolerance_ = 12;
  EXPECT_TRUE(Identify(path));
  EXPECT_EQ(window_.log.back(),
            path + "\tidentified as Near (within tolerance)");
  EXPECT_EQ(work_.Difference, 12);

  signatures_[0].Checksum = fp;
  EXPECT_TRUE(Identify(path));
  EXPECT_EQ(window_.log.back(), path + "\tidentified as Near");
}

// A file's verdict depends on that file and the table alone: a signature
// whose EndPos is 0 reads each file to its own end, whichever files were
// read before it and in whatever order.
TEST_F(IdentifyTest, VerdictDoesNotDependOnTheFilesBefore) {
  const std::string m = dir_.Write("m.exe", std::string(3000, 'm'));
  const std::string clean = dir_.Write("clean.txt", "clean");
  const std::string twin = dir_.Write("twin.exe", std::string(3000, 't'));
  const std::string big = dir_.Write("big.exe", std::string(5000, 'm'));
  signatures_[0] = {FitMalwareName("W32/M"), 1, 100000, 0, 0, FingerprintOf(m)};
  const struct {
    const char* what;
    std::vector<std::string> files;
  } orders[] = {
      {"smaller first", {clean, m}},
      {"larger first", {big, m, clean}},
      {"same size first", {twin, m}},
      {"alone", {m}},
  };
  for (const int16_t tolerance : {0, 5}) {
    for (const bool full : {false, true}) {
      for (const auto& order : orders) {
        SCOPED_TRACE(std::string(order.what) + " at " +
                     std::to_string(tolerance) + (full ? ", full" : ""));
        tolerance_ = tolerance;
        window_.log.clear();
        for (const std::string& f : order.files) {
          EXPECT_EQ(Run(f, nullptr, full), f == m) << f;
        }
        EXPECT_EQ(window_.log,
                  std::vector<std::string>{m + "\tidentified as W32/M"});
        EXPECT_EQ(signatures_[0].EndPos, 0);
      }
    }
  }
}

// Verdicts at the edges of matching, each through both readings.
TEST_F(IdentifyTest, MatchingEdgeCases) {
  const std::string sample =
      dir_.Write("sample.exe", std::string(10 * 1024, 's'));
  const std::string sample_fp = FingerprintOf(sample);
  // The first kilobyte of the sample alone.
  const std::string head = dir_.Write("head.exe", std::string(1024, 's'));
  const std::string fifty = dir_.Write("fifty.exe", std::string(50, 'f'));
  const std::string fifty2 = dir_.Write("other50.exe", std::string(50, 'o'));
  const std::string ninety_nine = dir_.Write("n99.exe", std::string(99, 'n'));
  const std::string hundred = dir_.Write("h100.exe", std::string(100, 'h'));
  // What a reading past the end of a 50-byte file from byte 100 gives.
  SignatureRecord from100;
  from100.StartPos = 100;
  WorkRecord work;
  const std::string past_end =
      FingerprintByBytes(*env_, fifty, from100, work, [](auto&) {});
  const std::string long_file =
      dir_.Write("long.exe", std::string(25 * 1024, 'L'));
  const std::string long_fp = FingerprintOf(long_file);
  ASSERT_EQ(long_fp.size(), 200u);

  const struct {
    const char* what;
    std::vector<SignatureRecord> table;
    int16_t tolerance;
    std::string file;
    const char* verdict;  // after "identified as "; null: clean
  } cases[] = {
      // A fingerprint that stops short of the checksum: the groups it does
      // not reach differ too.
      {"short file, tolerance 1",
       {{FitMalwareName("W32/Ten"), 1, 20000, 0, 0, sample_fp}},
       1,
       head,
       nullptr},
      {"short file, tolerance 20",
       {{FitMalwareName("W32/Ten"), 1, 20000, 0, 0, sample_fp}},
       20,
       head,
       nullptr},
      {"the sample itself",
       {{FitMalwareName("W32/Ten"), 1, 20000, 0, 0, sample_fp}},
       1,
       sample,
       "W32/Ten"},
      // A file shorter than StartPos holds none of the signature's bytes;
      // read past its end it would fingerprint like any of its length.
      {"shorter than StartPos",
       {{FitMalwareName("W32/Start"), 1, 1000, 100, 0, past_end}},
       0,
       fifty,
       nullptr},
      {"another file shorter than StartPos",
       {{FitMalwareName("W32/Start"), 1, 1000, 100, 0, past_end}},
       20,
       fifty2,
       nullptr},
      {"one byte short of StartPos",
       {{FitMalwareName("W32/Start"), 1, 1000, 100, 0, "10000000"}},
       0,
       ninety_nine,
       nullptr},
      {"reaches StartPos",
       {{FitMalwareName("W32/Start"), 1, 1000, 100, 0, "10000069"}},
       0,
       hundred,
       "W32/Start"},
      // An exact match later in the table wins over a near one before it.
      {"exact after near",
       {{FitMalwareName("W32/A"), 1, 30000, 0, 0, Flip(long_fp, 3)},
        {FitMalwareName("W32/B"), 1, 30000, 0, 0, long_fp}},
       5,
       long_file,
       "W32/B"},
      {"near only",
       {{FitMalwareName("W32/A"), 1, 30000, 0, 0, Flip(long_fp, 3)},
        {FitMalwareName("W32/B"), 1, 30000, 0, 0, Flip(long_fp, 9)}},
       5,
       long_file,
       "W32/A (within tolerance)"},
      // 1 of 200 characters: 0.5 rounds to 0 and still is no exact match.
      {"one character in 200",
       {{FitMalwareName("W32/A"), 1, 30000, 0, 0, Flip(long_fp, 17)}},
       1,
       long_file,
       "W32/A (within tolerance)"},
  };
  for (const auto& c : cases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (full ? ", full reading" : ""));
      last_index_ = -1;
      for (const SignatureRecord& r : c.table) signatures_[++last_index_] = r;
      tolerance_ = c.tolerance;
      window_.log.clear();
      EXPECT_EQ(Run(c.file, nullptr, full), c.verdict != nullptr);
      EXPECT_EQ(window_.log,
                c.verdict == nullptr
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{c.file + "\tidentified as " +
                                               c.verdict});
    }
  }
}

TEST_F(IdentifyTest, DoesNothingWhileNoScanRuns) {
  window_.scanning = false;
  log_clean_ = true;
  EXPECT_FALSE(Identify(dir_.Write("evil.exe", "ABC")));
  EXPECT_TRUE(window_.log.empty());
  EXPECT_TRUE(window_.statuses.empty());
  EXPECT_EQ(window_.events_run, 0);
}

TEST_F(IdentifyTest, VanishedFileRaisesToTheCaller) {
  try {
    Identify(dir_.File("gone.exe"));
    ADD_FAILURE() << "a missing file must raise";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
  // Without signatures nothing asks for the length.
  last_index_ = -1;
  log_clean_ = true;
  EXPECT_FALSE(Identify(dir_.File("gone.exe")));
  EXPECT_EQ(window_.log, std::vector<std::string>{dir_.File("gone.exe")});
}

TEST_F(IdentifyTest, CancelDuringTheYieldStillFinishesTheFile) {
  window_.on_events = [this] { window_.scanning = false; };
  const std::string path = dir_.Write("evil.exe", "ABC");
  EXPECT_TRUE(Identify(path));
  EXPECT_EQ(found_, 1);
  EXPECT_FALSE(Identify(path));
  EXPECT_EQ(found_, 1);
}

}  // namespace
}  // namespace quil
