// Every control of the three windows: kind, caption, place and size in
// twips, the frame that holds it and its first state.

#include "ui/forms.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quil::ui {
namespace {

using K = ControlKind;

// One row of the table: the form that should hold the control, the name and index to find it by,
// and the values it must have.
struct Expected {
  const char* form;
  const char* name;
  // -1 for a control that stands alone, otherwise its place among the controls that share the
  // name.
  int16_t index;
  K kind;
  const char* caption;
  TwipsRect rect;
  // The name of the holding frame, or an empty string for a control placed directly on the form.
  const char* frame;
};

// Searches by name and index together, as the choices of an option group share a name. The pointer
// points into `f`, so the layout must outlive it; a temporary passed here would leave it dangling.
const ControlLayout* Find(const FormLayout& f, const std::string& name,
                          int16_t index) {
  for (const ControlLayout& c : f.controls) {
    if (c.name == name && c.index == index) return &c;
  }
  return nullptr;
}

// Checks in both directions: each row must find its control with equal values, and the closing
// counts must show that the forms hold nothing more. Adding, removing or moving a control in
// forms.cc therefore needs the same change in the table.
TEST(FormsTest, EveryControlAsDesigned) {
  // The path passed in must come back as the caption of CustomPath, whose row expects the same
  // text.
  const FormLayout scanner = ScannerForm("C:\\");
  const FormLayout options = AdvancedOptForm();
  const FormLayout prompt = PromptUserForm();
  // The order of the rows doesn't matter, since each is looked up by name. The rectangles of
  // framed controls are relative to the frame, as in the layouts.
  const Expected table[] = {
      {"Scanner",
       "WhereToScan",
       -1,
       K::kFrame,
       "We want to scan",
       {60, 60, 2715, 1275},
       ""},
      {"Scanner",
       "WoScannen",
       0,
       K::kOptionButton,
       "process files and default areas",
       {120, 240, 2475, 255},
       "WhereToScan"},
      {"Scanner",
       "WoScannen",
       1,
       K::kOptionButton,
       "custom path",
       {120, 480, 1995, 255},
       "WhereToScan"},
      {"Scanner",
       "CustomPath",
       -1,
       K::kTextBox,
       "C:\\",
       {360, 780, 2235, 315},
       "WhereToScan"},
      {"Scanner",
       "MalewareFound",
       -1,
       K::kFrame,
       "When maleware is found",
       {2820, 60, 4815, 1275},
       ""},
      {"Scanner",
       "WasTun",
       0,
       K::kOptionButton,
       "report only",
       {120, 240, 1335, 255},
       "MalewareFound"},
      {"Scanner",
       "WasTun",
       1,
       K::kOptionButton,
       "prompt user",
       {120, 480, 1395, 255},
       "MalewareFound"},
      {"Scanner",
       "WasTun",
       2,
       K::kOptionButton,
       "auto-disable (terminate process, rename maleware to *.VIR)",
       {120, 720, 4635, 255},
       "MalewareFound"},
      {"Scanner",
       "WasTun",
       3,
       K::kOptionButton,
       "auto-remove (terminate process, delete maleware)",
       {120, 960, 4035, 255},
       "MalewareFound"},
      {"Scanner",
       "advanced",
       -1,
       K::kCommandButton,
       "&advanced",
       {3180, 240, 1455, 315},
       "MalewareFound"},
      {"Scanner",
       "Starte",
       -1,
       K::kCommandButton,
       "&start scanning",
       {7680, 180, 1815, 375},
       ""},
      {"Scanner",
       "Signaturen",
       -1,
       K::kCommandButton,
       "si&gnatures",
       {7680, 600, 1815, 375},
       ""},
      {"Scanner",
       "Hilfe",
       -1,
       K::kCommandButton,
       "&info",
       {7680, 1020, 1815, 315},
       ""},
      {"Scanner", "Logg", -1, K::kListBox, "", {60, 1380, 9435, 2010}, ""},
      {"Scanner", "Status", -1, K::kLabel, "Status", {60, 3420, 9435, 255}, ""},
      {"Scanner",
       "Zwischenablage",
       -1,
       K::kTextBox,
       "",
       {2940, 4140, 1335, 285},
       ""},
      {"Scanner", "List2", -1, K::kListBox, "", {1500, 4140, 1275, 255}, ""},
      {"AdvancedOpt",
       "LogClean",
       -1,
       K::kCheckBox,
       "list clean files in log",
       {120, 180, 1815, 255},
       ""},
      {"AdvancedOpt",
       "Label1",
       -1,
       K::kLabel,
       "signature tolerance",
       {120, 600, 2115, 255},
       ""},
      {"AdvancedOpt",
       "Toleranz",
       -1,
       K::kHScrollBar,
       "",
       {2340, 600, 2295, 255},
       ""},
      {"AdvancedOpt",
       "Label2",
       -1,
       K::kLabel,
       "log file name:",
       {120, 1080, 1515, 255},
       ""},
      {"AdvancedOpt",
       "LogFile",
       -1,
       K::kTextBox,
       "quil.log",
       {120, 1320, 4515, 285},
       ""},
      {"AdvancedOpt",
       "ok",
       -1,
       K::kCommandButton,
       "&OK",
       {2820, 1740, 1815, 375},
       ""},
      {"PromptUser",
       "Label1",
       -1,
       K::kLabel,
       "The file",
       {60, 120, 1695, 255},
       ""},
      {"PromptUser", "VirDatei", -1, K::kTextBox, "", {60, 360, 7755, 675}, ""},
      {"PromptUser",
       "Label2",
       -1,
       K::kLabel,
       "was identified as",
       {60, 1140, 1275, 255},
       ""},
      {"PromptUser",
       "VirName",
       -1,
       K::kLabel,
       "VirName",
       {1380, 1140, 5835, 255},
       ""},
      {"PromptUser",
       "Label3",
       -1,
       K::kLabel,
       "What shall I do with the nasty stuff, my master?",
       {2220, 1500, 3555, 255},
       ""},
      {"PromptUser",
       "Command1",
       -1,
       K::kCommandButton,
       "r&eport only",
       {120, 1860, 1875, 375},
       ""},
      {"PromptUser",
       "TerminateVir",
       -1,
       K::kCommandButton,
       "&terminate process",
       {2040, 1860, 1875, 375},
       ""},
      {"PromptUser",
       "RenameVir",
       -1,
       K::kCommandButton,
       "&rename",
       {3960, 1860, 1875, 375},
       ""},
      {"PromptUser",
       "DeleteVir",
       -1,
       K::kCommandButton,
       "&delete",
       {5880, 1860, 1875, 375},
       ""},
      {"PromptUser", "Result", -1, K::kTextBox, "", {540, 3000, 1635, 285}, ""},
  };
  // Rows seen per form, in the order Scanner, AdvancedOpt, PromptUser. The table gives 17, 6 and
  // 10.
  size_t counted[3] = {0, 0, 0};
  for (const Expected& e : table) {
    // Held as a std::string so that the comparisons below compare the text and not the pointers.
    const std::string form = e.form;
    const FormLayout& f = form == "Scanner"       ? scanner
                          : form == "AdvancedOpt" ? options
                                                  : prompt;
    // Has to sort the names into forms just as the choice of `f` above does, or the counts would
    // be held against the wrong layout. Any name other than the first two stands for PromptUser in
    // both.
    ++counted[form == "Scanner" ? 0 : form == "AdvancedOpt" ? 1 : 2];
    const ControlLayout* c = Find(f, e.name, e.index);
    // Fatal, unlike the checks after it, because they dereference `c`. The others let the loop go
    // on, so one run reports all the differences of a control.
    ASSERT_NE(c, nullptr) << e.form << "." << e.name << "(" << e.index << ")";
    EXPECT_EQ(c->kind, e.kind) << e.name;
    EXPECT_EQ(c->caption, e.caption) << e.name;
    EXPECT_EQ(c->rect, e.rect) << e.name;
    EXPECT_EQ(c->frame, e.frame) << e.name;
  }
  // No control beyond the table.
  EXPECT_EQ(scanner.controls.size(), counted[0]);
  // A row listed twice fails here too, because it raises the count without a second control to
  // match it.
  EXPECT_EQ(options.controls.size(), counted[1]);
  EXPECT_EQ(prompt.controls.size(), counted[2]);
}

// Covers what the table leaves out: the sizes and flags of the forms, and the states of controls
// that differ from the defaults.
TEST(FormsTest, WindowsAndFirstStates) {
  const FormLayout scanner = ScannerForm("/");
  EXPECT_EQ(scanner.caption, "Quil Scanner (build 3c)");
  EXPECT_EQ(scanner.client_width, 9585);
  EXPECT_EQ(scanner.client_height, 3675);
  EXPECT_TRUE(scanner.min_button);
  // ScannerForm never sets this, so the check holds the default of FormLayout in place. The same
  // goes for min_button of the options form below.
  EXPECT_FALSE(scanner.max_button);
  EXPECT_TRUE(scanner.has_icon);
  EXPECT_TRUE(Find(scanner, "WoScannen", 0)->value);
  EXPECT_TRUE(Find(scanner, "WasTun", 2)->value);
  // Goes with the check that WoScannen(0) is on: the path box belongs to the other choice and has
  // to start disabled.
  EXPECT_FALSE(Find(scanner, "CustomPath", -1)->enabled);
  EXPECT_EQ(Find(scanner, "CustomPath", -1)->max_length, 260);
  EXPECT_TRUE(Find(scanner, "Starte", -1)->bold);
  EXPECT_TRUE(Find(scanner, "List2", -1)->sorted);
  // The log must list its lines in the order they were added, which sorting would break.
  EXPECT_FALSE(Find(scanner, "Logg", -1)->sorted);
  EXPECT_TRUE(Find(scanner, "Zwischenablage", -1)->multi_line);

  const FormLayout options = AdvancedOptForm();
  EXPECT_EQ(options.caption, "Advanced Options");
  EXPECT_EQ(options.client_width, 4755);
  EXPECT_EQ(options.client_height, 2250);
  EXPECT_FALSE(options.control_box);
  EXPECT_FALSE(options.min_button);
  EXPECT_FALSE(options.show_in_taskbar);
  const ControlLayout* t = Find(options, "Toleranz", -1);
  // AdvancedOpt shows the bar's value as a percentage, so these bounds are also the range of
  // tolerances a user can choose.
  EXPECT_EQ(t->min, 0);
  EXPECT_EQ(t->max, 20);
  EXPECT_EQ(t->small_change, 1);
  EXPECT_EQ(t->large_change, 5);
  EXPECT_EQ(Find(options, "LogFile", -1)->max_length, 260);

  const FormLayout prompt = PromptUserForm();
  EXPECT_EQ(prompt.caption, "Quil Scanner");
  EXPECT_EQ(prompt.client_width, 7890);
  EXPECT_EQ(prompt.client_height, 2385);
  EXPECT_FALSE(prompt.control_box);
  const ControlLayout* file = Find(prompt, "VirDatei", -1);
  EXPECT_TRUE(file->multi_line && file->horizontal_scroll && file->read_only);
  EXPECT_TRUE(Find(prompt, "VirName", -1)->bold);
  EXPECT_FALSE(Find(prompt, "Result", -1)->visible);
}

// Compares the order that results from the tab indexes, not the numbers: indexes 0, 1, 2 and 0, 5,
// 9 would give the same list.
TEST(FormsTest, TabOrders) {
  const auto order = [](const FormLayout& f) {
    std::vector<std::pair<int16_t, std::string>> v;
    for (const ControlLayout& c : f.controls) {
      // The labels of the dialogs all have tab index 0 and would only tie with a button there. The
      // main form's one label has its own index, 12, and stays in.
      if (c.kind == K::kLabel && f.name != "Scanner") continue;
      // The index goes first in the pair so that sorting goes by it. Members of a group get a
      // suffix, as in "WoScannen(1)"; an index of -1 adds none.
      v.emplace_back(
          c.tab_index,
          c.name + (c.index >= 0 ? "(" + std::to_string(c.index) + ")" : ""));
    }
    // Equal tab indexes would fall back to the order of the names, so the result doesn't depend on
    // the order in which controls were added.
    std::sort(v.begin(), v.end());
    std::vector<std::string> names;
    for (const auto& [i, n] : v) names.push_back(n);
    return names;
  };
  // The main form uses each tab index from 0 to 16 once. The frames come near the end, at 14 and
  // 15, after the controls they hold except for the advanced button at 16.
  EXPECT_EQ(order(ScannerForm("/")),
            (std::vector<std::string>{
                "Starte", "Signaturen", "Hilfe", "Logg", "WoScannen(0)",
                "WoScannen(1)", "CustomPath", "WasTun(0)", "WasTun(1)",
                "WasTun(2)", "WasTun(3)", "List2", "Status", "Zwischenablage",
                "WhereToScan", "MalewareFound", "advanced"}));
  // The OK button is first in tab order although it is the last control added to the form.
  EXPECT_EQ(
      order(AdvancedOptForm()),
      (std::vector<std::string>{"ok", "LogClean", "Toleranz", "LogFile"}));
}

}  // namespace
}  // namespace quil::ui
