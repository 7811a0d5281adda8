#include "targets/walker.h"

#include <algorithm>

#include "base/run_time_error.h"
#include "base/text.h"
#include "engine/error_text.h"
#include "targets/path_helpers.h"

namespace quil {

namespace {

void GiveUp(ScanWindow& window, const std::string& text) {
  window.Beep();
  window.SetStatus(text);
  window.ShowMessage(window.Status());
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
  while (List2.Count() > 0) {
    const std::string dir = List2.First();
    name.clear();

    if (Rek) {
      FindData data;
      if (std::unique_ptr<FileSearch> search = sys.FindFirstFileA(dir + "*", &data)) {
        bool more = true;
        while (more && window.IsScanning()) {
          try {
            name = TrimNull(data.cFileName);
            if (!IsDotEntry(name)) {
              const uint32_t attributes = sys.GetFileAttributesA(dir + name);
              const bool link = attributes != kInvalidFileAttributes &&
                                (attributes & kFileAttributeReparsePoint) != 0;
              if ((attributes & kFileAttributeDirectory) != 0 && !link) {
                List2.Add(dir + name + sep);
              }
            }
          } catch (const RunTimeError& e) {
            window.AddLog(dir + name + "\terror: " + ErrorText(e.number()));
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
    if (std::unique_ptr<FileSearch> search = sys.FindFirstFileA(dir + Maske, &data)) {
      bool more = true;
      while (more && window.IsScanning()) {
        try {
          name = TrimNull(data.cFileName);
          if (!IsDotEntry(name) &&
              (sys.GetFileAttributesA(dir + name) & kFileAttributeDirectory) == 0) {
            window.Identify(dir + name);
          }
        } catch (const RunTimeError& e) {
          window.AddLog(dir + name + "\terror: " + ErrorText(e.number()));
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
