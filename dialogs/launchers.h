// The management screen with the windows of this folder: the launchers of the settings dialogs and
// of the rule-file manager (members of Ttrnviewer, defined in launchers.cpp since manager/ may not
// include dialogs/), their binding to the screen's items, and the opener that the tray's view
// calls for Ttrnmain::OpenManagementScreen.
//
// The items that reach the settings launchers, main menu "設定(&O)" → "動作環境の設定(&O)" and the
// drop-down PopupMenu3 of ToolButton13, in their order:
//   MenuItem300 / MenuItem310  基本設定        ShowBasicSettings         page 1
//   MenuItem301 / MenuItem311  削除設定        ShowDeletionSettings      page 2
//   MenuItem302 / MenuItem312  通知設定        ShowNotificationSettings  page 3
//   MenuItem307 / H1           補助設定        ShowAuxiliarySettings     page 6
//   MenuItem303 / MenuItem313  アカウントの登録 ShowAccountSettings       page 4
//   MenuItem304 / MenuItem314  ツールの登録     ShowToolSettings          page 5
// The rule-file manager: Tools MenuItem215 and ToolButton12 (MenuItem215Click). The list
// assistants: Tools VCSP (TVCSPForm) and MBSP (TMBSPForm). The regular-expression tester TFormV7:
// File PerlCheck1, the log list's PerlCheck2 and ToolButton8 (PerlCheck1Click).
//
// The basic settings are TFormCF1, the deletion settings TFormCF2 (its template chooser opens
// templates through the screen's file opener), the notification settings TFormCF3, the account
// dialog TFormCF4, the tool dialog TFormCF5 and the auxiliary settings TFormCF9.
#pragma once

#include "app/trnmain.h"
#include "manager/trnviewer.h"

// What the screen gets from this folder once it is built: the rule-file manager TFormCF6, hidden,
// owned by the screen (deleted with it) and opening files through the screen's opener; the
// regular-expression tester TFormV7, hidden and owned by the screen; the launchers bound to their
// items.
void WireManagementScreen(Ttrnviewer& screen, Ttrnmain& form);

// The launcher of a settings page 1 to 6 run on the screen; nothing for any other page.
void ShowSettingsPage(Ttrnviewer& screen, int page);

// The opener of the management screen (the tray's view calls it with the page of
// Ttrnmain::OpenManagementScreen): the screen built hidden and wired, the element dialog TFormCF7
// built hidden after it, owned by the rule-file manager; pages -1 and 0 show the screen modally,
// pages 1 to 6 run their launcher on the hidden screen, which then closes. built runs once both are
// built, before the screen shows or runs its page. Returns when the screen and its windows are gone.
void OpenManagementScreenPage(Ttrnmain& form, int page, const std::function<void()>& built = {});
