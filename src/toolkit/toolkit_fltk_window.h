// One form's window on FLTK: an Fl_Double_Window that owns the widgets of
// its controls, created in tab order at the places the form gives.

#ifndef QUIL_TOOLKIT_TOOLKIT_FLTK_WINDOW_H_
#define QUIL_TOOLKIT_TOOLKIT_FLTK_WINDOW_H_

#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_fltk_widgets.h"

namespace quil::ui::fltk {

// What every toolkit window shares; the windows may outlive the toolkit.
struct ToolkitState {
  int live_windows = 0;
  // Calls into the forms now running; a window unloaded inside one is
  // deleted later, because FLTK still uses it when the handler returns.
  int depth = 0;
  // The window that last became active, to report Activate once.
  const void* active = nullptr;
};

class FltkWindow final : public Window {
 public:
  FltkWindow(const FormLayout& layout, FormEvents& events,
             std::shared_ptr<ToolkitState> state);
  ~FltkWindow() override;

  void Show() override;
  void ShowModal() override;
  void Hide() override;
  bool Visible() override;
  void Unload() override;
  std::string Caption() override;
  void SetCaption(const std::string& caption) override;
  TwipsRect Geometry() override;
  void SetPosition(int32_t left, int32_t top) override;
  std::string Text(const std::string& control, int16_t index) override;
  void SetText(const std::string& control, const std::string& text,
               int16_t index) override;
  bool Enabled(const std::string& control, int16_t index) override;
  void SetEnabled(const std::string& control, bool enabled,
                  int16_t index) override;
  bool Value(const std::string& control, int16_t index) override;
  void SetValue(const std::string& control, bool value, int16_t index) override;
  void SetFocus(const std::string& control, int16_t index) override;
  void SetSelection(const std::string& control, int32_t start,
                    int32_t length) override;
  int32_t ScrollValue(const std::string& control) override;
  void SetScrollValue(const std::string& control, int32_t value) override;
  void AddItem(const std::string& control, const std::string& item) override;
  void RemoveItem(const std::string& control, int32_t index) override;
  void ClearItems(const std::string& control) override;
  int32_t ItemCount(const std::string& control) override;
  std::string Item(const std::string& control, int32_t index) override;
  int32_t SelectedIndex(const std::string& control) override;
  void SetSelectedIndex(const std::string& control, int32_t index) override;

  // From the FLTK widgets.
  void OnControl(Fl_Widget* widget);
  void OnCloseRequest();
  void OnWindowFocus();
  bool OnWindowKey();
  void OnListKey(Fl_Widget* list, int key);

  Fl_Widget* WidgetForTesting(const std::string& name, int16_t index);

 private:
  struct Control {
    ControlLayout layout;
    Fl_Widget* widget = nullptr;  // owned by window_
  };

  static void OnCallback(Fl_Widget* widget, void* data) {
    if (data != nullptr) static_cast<FltkWindow*>(data)->OnControl(widget);
  }
  static void OnClose(Fl_Widget* /*window*/, void* data) {
    if (data != nullptr) static_cast<FltkWindow*>(data)->OnCloseRequest();
  }

  void AddChildren(const std::string& frame, int origin_x, int origin_y);
  int OrderKey(const ControlLayout& control) const;
  std::string ParentFrame(const ControlLayout& control) const;
  void CreateControl(Control& control, int origin_x, int origin_y);
  Control* Find(const std::string& name, int16_t index);
  Control* Find(const Fl_Widget* widget);
  Control* FindKind(const std::string& name, ControlKind kind);
  Fl_Hold_Browser* FindList(const std::string& name);
  ScrollBar* FindScrollBar(const std::string& name);
  void SetLabel(Control& control, const std::string& text);
  void PrepareShow();
  void FinishShow();
  void MarkActive();
  void RestoreModality();

  // Runs a handler of the form. The form may destroy this window inside
  // it, so nothing of `this` is used afterwards.
  template <typename Handler>
  void Deliver(Handler&& handler) {
    std::shared_ptr<ToolkitState> state = state_;
    ++state->depth;
    handler(events_);
    --state->depth;
  }

  FormEvents& events_;
  std::shared_ptr<ToolkitState> state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Control> controls_;
  FormWindow* window_ = nullptr;  // null once unloaded
  bool control_box_;
  bool dialog_;
  bool shown_before_ = false;
  // Show() reports Activate when it is done, not from inside FLTK's show().
  bool showing_ = false;
};

}  // namespace quil::ui::fltk

#endif  // QUIL_TOOLKIT_TOOLKIT_FLTK_WINDOW_H_
