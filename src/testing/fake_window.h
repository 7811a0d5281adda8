// A ScanWindow for tests: it records what the scan shows and answers what
// the scan asks from values and hooks the test sets.

#ifndef QUIL_TESTING_FAKE_WINDOW_H_
#define QUIL_TESTING_FAKE_WINDOW_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/scan_window.h"

namespace quil::testing {

class FakeWindow final : public ScanWindow {
 public:
  // What the scan showed.
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::vector<std::string> statuses;
  std::vector<std::string> identified;  // every path offered to Identify
  int beeps = 0;
  int events_run = 0;
  int not_examined = 0;

  bool scanning = true;
  // Added to the real log's count, to reach the log limit cheaply.
  int32_t extra_log_lines = 0;
  // ListBoxLimits(): the window's, unless a test plays quil-scan.
  bool list_box_limits = true;
  // Called for every path offered to Identify; its answer is Identify's.
  std::function<bool(const std::string&)> on_identify;
  // LastFileRemedied() after an Identify that answered true; always false
  // after one that answered false.
  bool remedies_succeed = true;
  // Called for every deleted program offered, with its shown name and its
  // source; its answer is IdentifyDeleted's. Each is also recorded in
  // `identified` as "name|source".
  std::function<bool(const std::string&, const std::string&)>
      on_identify_deleted;
  // Called for every running program offered with the path it is read
  // through; its answer is IdentifyRunning's. Each is also recorded in
  // `identified` as "name<source". Without it, on_identify answers.
  std::function<bool(const std::string&, const std::string&)>
      on_identify_running;
  // Called where pending window events run.
  std::function<void()> on_events;

  std::string terminate_tag;
  bool terminate_enabled = false;
  std::shared_ptr<ProcessHandle> terminate_process;
  std::vector<std::string> tags_set;  // every tag written, in order
  // Outcome texts the prompt returns, one per showing; empty when none is
  // left. Each showing records "path|name" in `prompts`.
  std::deque<std::string> prompt_answers;
  std::vector<std::string> prompts;

  void AddLog(const std::string& d) override { log.push_back(d); }
  void NotExamined() override { ++not_examined; }
  int32_t LogCount() override {
    return static_cast<int32_t>(log.size()) + extra_log_lines;
  }
  bool ListBoxLimits() override { return list_box_limits; }
  bool IsScanning() override { return scanning; }
  bool Identify(const std::string& xfil) override {
    identified.push_back(xfil);
    last_acted_ = on_identify ? on_identify(xfil) : false;
    return last_acted_;
  }

  // Reading ahead: files announced and not yet offered, at most
  // `room_ahead` (0: nothing is read ahead).
  size_t room_ahead = 0;
  std::vector<std::string> announced;  // every file announced, in order
  std::deque<std::pair<const Folder*, std::string>> due;
  // Files offered while another announced file was due first, or offered
  // through another folder than the one announced.
  std::vector<std::string> out_of_turn;
  int drops = 0;  // drops that forgot a file announced

  bool RoomAhead() override { return scanning && due.size() < room_ahead; }
  void Ahead(Folder& folder, const FolderEntry& /*entry*/,
             const std::string& xfil) override {
    announced.push_back(xfil);
    due.emplace_back(&folder, xfil);
  }
  void DropAhead() override {
    if (!due.empty()) ++drops;
    due.clear();
  }
  bool IdentifyIn(Folder& folder, const FolderEntry& entry,
                  const std::string& xfil) override {
    static_cast<void>(entry);
    if (!due.empty()) {
      if (due.front().first == &folder && due.front().second == xfil) {
        due.pop_front();
      } else {
        out_of_turn.push_back(xfil);
      }
    }
    return Identify(xfil);
  }
  bool LastFileRemedied() override { return last_acted_ && remedies_succeed; }
  bool IdentifyDeleted(const std::string& xfil,
                       const std::string& source) override {
    identified.push_back(xfil + "|" + source);
    return on_identify_deleted ? on_identify_deleted(xfil, source) : false;
  }
  bool IdentifyRunning(const std::string& xfil,
                       const std::string& source) override {
    identified.push_back(xfil + "<" + source);
    if (on_identify_running) return on_identify_running(xfil, source);
    return on_identify ? on_identify(xfil) : false;
  }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  std::string Status() override {
    return statuses.empty() ? std::string() : statuses.back();
  }
  void DoEvents() override {
    ++events_run;
    if (on_events) on_events();
  }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
  }
  void Beep() override { ++beeps; }
  void SetTerminateVirTag(const std::string& tag) override {
    terminate_tag = tag;
    tags_set.push_back(tag);
  }
  std::string TerminateVirTag() override { return terminate_tag; }
  void SetTerminateVirEnabled(bool enabled) override {
    terminate_enabled = enabled;
  }
  bool TerminateVirEnabled() override { return terminate_enabled; }
  void SetTerminateVirProcess(std::shared_ptr<ProcessHandle> process) override {
    terminate_process = std::move(process);
  }
  std::shared_ptr<ProcessHandle> TerminateVirProcess() override {
    return terminate_process;
  }
  std::string PromptUser(const std::string& xfil,
                         const std::string& name) override {
    prompts.push_back(xfil + "|" + name);
    if (prompt_answers.empty()) return {};
    std::string answer = prompt_answers.front();
    prompt_answers.pop_front();
    return answer;
  }

 private:
  bool last_acted_ = false;
};

}  // namespace quil::testing

#endif  // QUIL_TESTING_FAKE_WINDOW_H_
