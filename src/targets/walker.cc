#include "targets/walker.h"

#include <algorithm>
#include <vector>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

// A limit ends the walk: everything after it goes unexamined, so the text
// is logged too, not only shown.
void GiveUp(ScanWindow& window, const std::string& text) {
  window.Beep();
  window.SetStatus(text);
  window.AddLog(window.Status());
  window.NotExamined();
  window.ShowMessage(window.Status());
}

// The one line of an entry the walk could not examine.
void NotExamined(ScanWindow& window, const std::string& path, int16_t number) {
  window.AddLog(path + "\terror: " + ErrorText(number));
  window.NotExamined();
}

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

void DirectoryQueue::Add(const std::string& path) {
  entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), path,
                                   [](const std::string& a, const std::string& b) {
                                     return LessWithoutCase(a, b);
                                   }),
                  path);
}

void SucheDatein(System& sys, ScanWindow& window, DirectoryQueue& List2,
                 const std::string& wo, const std::string& Maske, bool Rek) {
  const char sep = sys.PathSeparator();
  std::string start = wo;
  if (start.empty() || start.back() != sep) start.push_back(sep);
  List2.Clear();
  List2.Add(start);

  std::string name;  // the entry being examined, for the error line
  // Entries whose attributes failed in the folder pass, so that the file
  // pass does not report them a second time.
  std::vector<std::string> unreadable;
  while (List2.Count() > 0) {
    const std::string dir = List2.First();
    name.clear();
    unreadable.clear();
    bool listed = true;

    if (Rek) {
      FindData data;
      Status failure;
      std::unique_ptr<FileSearch> search =
          sys.FindFirstFileA(dir + "*", &data, &failure);
      if (!failure.ok()) {
        NotExamined(window, dir, failure.number());
        listed = false;
      }
      if (search) {
        bool more = true;
        while (more && window.IsScanning()) {
          try {
            name = TrimNull(data.cFileName);
            if (!IsDotEntry(name)) {
              Status attributes_failure;
              const uint32_t attributes =
                  sys.GetFileAttributesA(dir + name, &attributes_failure);
              if (!attributes_failure.ok()) {
                NotExamined(window, dir + name, attributes_failure.number());
                unreadable.push_back(name);
              } else if ((attributes & kFileAttributeDirectory) != 0 &&
                         (attributes & kFileAttributeReparsePoint) == 0) {
                List2.Add(dir + name + sep);
              }
            }
          } catch (const RunTimeError& e) {
            NotExamined(window, dir + name, e.number());
          }
          more = search->FindNextFileA(&data);
          if (List2.Count() > kWalkLimit) {
            GiveUp(window, "Abort, more than " + std::to_string(kWalkLimit) +
                               " directories!");
            return;
          }
        }
      }
    }

    FindData data;
    Status failure;
    std::unique_ptr<FileSearch> search =
        listed ? sys.FindFirstFileA(dir + Maske, &data, &failure) : nullptr;
    if (!failure.ok()) NotExamined(window, dir, failure.number());
    if (search) {
      bool more = true;
      while (more && window.IsScanning()) {
        try {
          name = TrimNull(data.cFileName);
          if (!IsDotEntry(name) &&
              std::find(unreadable.begin(), unreadable.end(), name) ==
                  unreadable.end()) {
            Status attributes_failure;
            const uint32_t attributes =
                sys.GetFileAttributesA(dir + name, &attributes_failure);
            if (!attributes_failure.ok()) {
              NotExamined(window, dir + name, attributes_failure.number());
            } else if ((attributes & kFileAttributeDirectory) == 0) {
              window.Identify(dir + name);
            }
          }
        } catch (const RunTimeError& e) {
          NotExamined(window, dir + name, e.number());
        }
        more = search->FindNextFileA(&data);
        if (window.LogCount() > kWalkLimit) {
          GiveUp(window, "Abort, more than " + std::to_string(kWalkLimit) +
                             "log lines");
          return;
        }
      }
    }
    List2.RemoveFirst();
  }
}

}  // namespace quil
