// The dialog that asks, for one identified file, whether to report it,
// terminate its process, rename it to its ".VIR" name or delete it. Its
// terminate button also carries the process-id hand-over of the scan.

#ifndef QUIL_UI_PROMPT_USER_H_
#define QUIL_UI_PROMPT_USER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remedy/remedy.h"
#include "targets/system.h"
#include "toolkit/toolkit.h"
#include "ui/forms.h"

namespace quil::ui {

class PromptUser final : public FormEvents {
 public:
  // Creates the dialog hidden. Both must outlive it; `acting` gives the
  // seams the remedies act through at the time.
  PromptUser(Toolkit& toolkit, std::function<System()> acting, Window& main);

  Window& window() { return *window_; }

  // Shows the dialog for the file `xfil` identified as `name` until the
  // user reports, renames or deletes it; returns the outcome texts of this
  // showing joined by ", " (empty when the user only reported it). Rename
  // and delete act only while `xfil` is still the file `identified`, and
  // first terminate every process that runs it.
  // `file_deleted`: `xfil` names a running program whose file is gone;
  // rename and delete then only terminate its process and say so.
  // `journal` (when given) writes down each rename and delete.
  std::string Prompt(const std::string& xfil, const std::string& name,
                     const std::optional<FileIdentity>& identified,
                     bool file_deleted = false,
                     ActionJournal* journal = nullptr);

  // The hand-over: the process id as decimal text with its sign place, and
  // whether it applies to the file being examined.
  const std::string& TerminateVirTag() const { return tag_; }
  void SetTerminateVirTag(const std::string& tag) { tag_ = tag; }
  bool TerminateVirEnabled() {
    return window_->Enabled(controls::kTerminateVir);
  }
  void SetTerminateVirEnabled(bool enabled) {
    window_->SetEnabled(controls::kTerminateVir, enabled);
  }
  // The process the id names, held since it was listed; the terminate
  // button ends it through this handle alone (null: none is held).
  const std::shared_ptr<ProcessHandle>& TerminateVirProcess() const {
    return process_;
  }
  void SetTerminateVirProcess(std::shared_ptr<ProcessHandle> process) {
    process_ = std::move(process);
  }

  // Appends `d` to the outcome of this showing.
  void AddResult(const std::string& d);

  // Whether the file of the last showing was renamed or deleted.
  bool FileRemedied() const { return file_remedied_; }

  // The remedy the last showing tried on the file, and whether it was done.
  enum class Remedy { kNone, kRename, kDelete };
  Remedy RemedyTried() const { return remedy_tried_; }
  bool RemedyDone() const { return remedy_done_; }
  // The processes the last showing tried to end, in order.
  const std::vector<Termination>& Terminations() const { return terminations_; }

  void Activate() override;
  bool QueryClose() override { return false; }
  void Click(const std::string& control, int16_t index) override;

 private:
  void TerminateVir();
  void RemedyFile(bool rename);

  Toolkit& toolkit_;
  std::function<System()> acting_;
  Window& main_;
  std::unique_ptr<Window> window_;
  std::string tag_;
  std::shared_ptr<ProcessHandle> process_;
  std::optional<FileIdentity> identified_;
  ActionJournal* journal_ = nullptr;
  bool file_deleted_ = false;
  bool file_remedied_ = false;
  Remedy remedy_tried_ = Remedy::kNone;
  bool remedy_done_ = false;
  // The process handed over for this showing, if any: the terminate button
  // has it, so rename and delete leave it out of their own terminations.
  std::optional<uint32_t> handed_over_;
  std::vector<Termination> terminations_;
};

}  // namespace quil::ui

#endif  // QUIL_UI_PROMPT_USER_H_
