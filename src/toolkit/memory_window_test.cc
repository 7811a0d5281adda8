// The memory window of the scripted and console toolkits against the
// toolkit contract, driven through its User* calls.

#include "toolkit/memory_window.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "testing/scripted_toolkit.h"
#include "toolkit/toolkit_contract_test.h"

namespace quil::ui {
namespace {

// Lets the shared contract suite drive memory windows by passing each user action to the matching
// User* call.
class MemoryDriver final : public ToolkitDriver {
 public:
  // The suite names missing controls on purpose.
  MemoryDriver() { toolkit_.fail_on_unknown_controls = false; }

  Toolkit& toolkit() override { return toolkit_; }
  // Calls on a memory window take effect before they return, so there is nothing to wait for.
  void Settle() override {}
  void Click(Window& window, const std::string& control,
             int16_t index) override {
    Memory(window).UserClick(control, index);
  }
  void PressKey(Window& window, int key) override {
    Memory(window).UserKey(key);
  }
  void PressAccessKey(Window& window, char key) override {
    Memory(window).UserAccessKey(key);
  }
  void StepScroll(Window& window, const std::string& bar,
                  ScrollStep step) override {
    Memory(window).UserStep(bar, step);
  }
  void CloseBox(Window& window) override { Memory(window).UserClose(); }
  std::string Clipboard() override { return toolkit_.clipboard; }
  // With no event loop to run it later, the action is stored under the form's name and run from
  // the toolkit's on_modal hook. A second call for the same form replaces an action still waiting.
  void Soon(Window& window, std::function<void()> action) override {
    const std::string form = Memory(window).layout().name;
    pending_[form] = std::move(action);
    toolkit_.on_modal[form] = [this, form](MemoryWindow& w) {
      // The entry is emptied before the action runs, so that an action may call Soon again without
      // its successor being wiped.
      std::function<void()> run = std::move(pending_[form]);
      pending_[form] = nullptr;
      if (run) {
        run();
      } else {
        // No action is waiting, so hiding the window lets the modal run end.
        w.Hide();
      }
    };
  }
  bool HasEventLoop() override { return false; }

 private:
  // Casting to a reference throws std::bad_cast if the window is of another type.
  static MemoryWindow& Memory(Window& window) {
    return dynamic_cast<MemoryWindow&>(window);
  }

  testing::ScriptedToolkit toolkit_;
  std::map<std::string, std::function<void()>> pending_;
};

INSTANTIATE_TEST_SUITE_P(Memory, ToolkitContractTest,
                         ::testing::Values(ToolkitBackend{
                             "MemoryWindow",
                             [] { return std::make_unique<MemoryDriver>(); }}),
                         BackendName);

// Records the close requests that reach the form.
class CloseEvents final : public FormEvents {
 public:
  bool QueryClose() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

// QueryClose would agree to close, so a count of zero and a window still visible show that the
// request stopped before the form was asked.
TEST(MemoryWindowTest, WithoutControlBoxTheCloseRequestIsIgnored) {
  FormLayout layout;
  layout.name = "Dialog";
  layout.control_box = false;
  CloseEvents events;
  // Both callbacks may be empty, as the window tests each one before calling it.
  MemoryWindow window(layout, events, nullptr, nullptr);
  window.Show();
  window.UserClose();
  EXPECT_EQ(events.asked, 0);
  EXPECT_TRUE(window.Visible());
}

}  // namespace
}  // namespace quil::ui
