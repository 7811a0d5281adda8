// One suite of what every window toolkit must do alike, run against each
// backend: the Win32 one (under Wine in the Windows build), FLTK (on an X
// display) and the memory window of the scripted and console toolkits.
// Each backend's test file supplies a driver that does what a user does
// to its windows, and instantiates the suite with it; what only one
// backend does stays in that backend's own tests.

#ifndef QUIL_TOOLKIT_TOOLKIT_CONTRACT_TEST_H_
#define QUIL_TOOLKIT_TOOLKIT_CONTRACT_TEST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "testing/toolkit_forms.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_rules.h"

namespace quil::ui {

// The keys a driver presses for the suite.
inline constexpr int kEnterKey = 13;
inline constexpr int kEscapeKey = 27;

// What a user does to the windows of one toolkit. Owns the toolkit.
class ToolkitDriver {
 public:
  ToolkitDriver() = default;
  ToolkitDriver(const ToolkitDriver&) = delete;
  ToolkitDriver& operator=(const ToolkitDriver&) = delete;
  virtual ~ToolkitDriver() = default;

  virtual Toolkit& toolkit() = 0;
  // Why no window can be made here (no display), or empty when they can.
  virtual std::string Unavailable() { return {}; }
  // Lets the events that an action queued run.
  virtual void Settle() = 0;
  // A mouse click on a control.
  virtual void Click(Window& window, const std::string& control,
                     int16_t index) = 0;
  // Enter, Escape or a character typed on the control that has the focus.
  virtual void PressKey(Window& window, int key) = 0;
  // Alt with a letter.
  virtual void PressAccessKey(Window& window, char key) = 0;
  virtual void StepScroll(Window& window, const std::string& bar,
                          ScrollStep step) = 0;
  // The window's close box.
  virtual void CloseBox(Window& window) = 0;
  // The text on the clipboard.
  virtual std::string Clipboard() = 0;
  // Runs `action` once from inside the next modal loop of `window`.
  virtual void Soon(Window& window, std::function<void()> action) = 0;
  // Whether Toolkit::Run waits for a user; a toolkit without one returns
  // at once.
  virtual bool HasEventLoop() = 0;
};

struct ToolkitBackend {
  const char* name;
  std::function<std::unique_ptr<ToolkitDriver>()> make;
};

inline void PrintTo(const ToolkitBackend& backend, std::ostream* os) {
  *os << backend.name;
}

// Each test gets a fresh driver and, on it, the suite's main window.
class ToolkitContractTest : public ::testing::TestWithParam<ToolkitBackend> {
 protected:
  ToolkitContractTest();
  ~ToolkitContractTest() override;
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ToolkitDriver> driver_;
  std::unique_ptr<RecordingEvents> events_;  // outlives the window
  std::unique_ptr<Window> window_;
};

// For INSTANTIATE_TEST_SUITE_P's name generator.
std::string BackendName(const ::testing::TestParamInfo<ToolkitBackend>& info);

}  // namespace quil::ui

#endif  // QUIL_TOOLKIT_TOOLKIT_CONTRACT_TEST_H_
