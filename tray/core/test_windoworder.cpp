// The order of the program's windows when the user comes back to it: which open dialogs go above
// the window that opened them, and the common dialogs brought forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tray/core/windoworder.h"

namespace {

TEST(WindowOrder, DialogsGoAboveTheWindowThatOpenedThem) {
  struct Row {
    const char* name;
    std::vector<std::string> open;
    int aboutTag, propertiesTag;
    std::vector<std::string> plan;
  };
  const Row rows[] = {
      {"about box from the screen ends the plan", {"Ttrnviewer", "TAboutBoxTrn", "TFormCF1"}, 1, 0, {"Ttrnviewer", "TAboutBoxTrn"}},
      {"about box from the deny-list manager", {"TFormCF6", "TFormCF7", "TAboutBoxTrn"}, 3, 0, {"TFormCF7", "TFormCF6", "TAboutBoxTrn"}},
      {"account dialog stops there", {"Ttrnviewer", "TFormCF4", "TFormCF1", "TFormC2"}, 0, 0, {"Ttrnviewer", "TFormCF4"}},
      {"deletion settings then their picker", {"Ttrnviewer", "TFormCF2", "TFormC2"}, 0, 0, {"Ttrnviewer", "TFormCF2", "TFormC2"}},
      {"properties from the deletion window go on", {"Ttrndelete", "TFormV2", "TFormV5", "Ttrnviewer"}, 0, 2, {"Ttrndelete", "TFormV2", "Ttrnviewer", "TFormV5"}},
      {"no screen: pickers and the chooser only", {"TFormC3", "TFormCF8"}, 0, 0, {"TFormC3", "TFormCF8"}},
  };
  for (const Row& r : rows) {
    auto isOpen = [&](std::string_view form) { return std::find(r.open.begin(), r.open.end(), form) != r.open.end(); };
    EXPECT_EQ(DialogZOrderPlan(isOpen, r.aboutTag, r.propertiesTag), r.plan) << r.name;
  }
  EXPECT_EQ(CommonDialogCaptions().back(), "Tarnwick");
}

}  // namespace
