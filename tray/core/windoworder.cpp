/*
 * Builds, from the isOpen test alone, the bottom-first list of form classes to raise; it raises
 * nothing itself. The about box is checked first and ends the list. Otherwise the properties
 * dialog comes next, then either the first open screen dialog, which ends the list, or every open
 * settings dialog followed by the pickers.
 */
#include "tray/core/windoworder.h"

std::vector<std::string> DialogZOrderPlan(const std::function<bool(std::string_view)>& isOpen, int aboutTag,
                                          int propertiesTag) {
  std::vector<std::string> plan;
  // Only forms that are open enter the plan. Ttrnviewer can enter it more than once, before each
  // dialog that follows it.
  auto raiseIfOpen = [&](const char* form) {
    if (isOpen(form)) plan.push_back(form);
  };
  // Tags other than 1 and 2 raise no opener; tag 3 is handled at the about box only.
  auto raiseOpener = [&](int tag) {
    if (tag == 1) raiseIfOpen("Ttrnviewer");
    if (tag == 2) raiseIfOpen("Ttrndelete");
  };
  // Example: aboutTag 1 with Ttrnviewer open gives {"Ttrnviewer", "TAboutBoxTrn"}, and nothing
  // further is checked.
  if (isOpen("TAboutBoxTrn")) {
    raiseOpener(aboutTag);
    if (aboutTag == 3) {
      raiseIfOpen("TFormCF7");
      raiseIfOpen("TFormCF6");
    }
    plan.push_back("TAboutBoxTrn");
    return plan;
  }
  if (isOpen("TFormV2")) {
    raiseOpener(propertiesTag);
    plan.push_back("TFormV2");
  }
  for (const char* dialog : {"TFormCF3", "TFormCF4", "TFormCF5", "TFormV3", "TFormV5", "TFormV6"}) {
    if (!isOpen(dialog)) continue;
    raiseIfOpen("Ttrnviewer");
    plan.push_back(dialog);
    return plan;
  }
  for (const char* dialog : {"TFormCF1", "TFormCF2", "TVCSPForm", "TMBSPForm"}) {
    if (!isOpen(dialog)) continue;
    raiseIfOpen("Ttrnviewer");
    plan.push_back(dialog);
  }
  // The pickers are reached only when none of the screen dialogs above is open.
  for (const char* picker : {"TFormC2", "TFormC3", "TFormC4", "TFormCF8"}) raiseIfOpen(picker);
  return plan;
}

const std::vector<std::string>& CommonDialogCaptions() {
  // Built once on the first call; the returned reference stays valid for the whole run.
  static const std::vector<std::string> captions = {
      "通知バーのフォント",         "通知バーの背景色",         "ツールの参照",
      "メニュー表示のフォント",     "テキスト表示のフォント", "ヘッダー表示のフォント色",
      "メールチェックの簡易テスト", "簡易設定ウィザード",     "Tarnwick"};
  return captions;
}
