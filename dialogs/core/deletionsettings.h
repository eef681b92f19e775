// The deletion settings TFormCF2 without its window: the check of its close, the keys its two pickers
// write at their own OK, and the warnings of its switches.
//
// The dialog itself edits Settings() and stores it on a confirmed close (settingsframe.h). MAIL
// DelExt is stored as typed; the LoadSettings after the store computes the form the judging searches
// (DelExtNormalised), so the dialog does nothing more with it.
//
// The pickers write tarnwk.ini at once when the user confirms them, whatever becomes of the deletion
// dialog afterwards: the character-set picker CHARSET CHK_01 .. CHK_21 (the running program takes
// them at its next full reload), the required-address grid HOST_1 .. HOST_A ToGenMeado (also kept
// in Settings().Host[n].ToGenMeado, which the judging reads).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/trnmain.h"
#include "platform/paths.h"

inline constexpr long long kMailSizeMin = 1, kMailSizeMax = 10240;  // KB
inline constexpr const char kMailSizeMessage[] = "メールサイズの制限値は 1 ～ 10240 KB の間で指定して下さい。";

// The one check of the close: MAIL_SIZE as typed.
std::optional<TMessageBoxRequest> RefuseDeletionFields(const std::string& mailSize);

// The warnings of the switches (warning icon), each when its box becomes checked, or for
// kAllowListOffWarning unchecked; and the template warning before the chooser opened from its box.
inline constexpr const char kBodyNeededWarning[] = "本文データの受信が必要であり、通信時間が増加します。";
inline constexpr const char kRegexBodyWarning[] = "本文データを対象とする正規表現が登録されている場合、通信時間が増加します。";
inline constexpr const char kNotAllowedWarning[] =
    "許可リストに登録されていないメールは全て削除されます。\n強力な反面、誤削除に対する充分な配慮（許可リストの整備）が必要です。"
    "\n\n引き続き、本機能を適用するアカウントを選択して下さい。";
inline constexpr const char kNoBodyChecksWarning[] =
    "削除条件の設定状況に関わらず、本文関連のチェックを一律禁止とします。\n何らかの理由で本文チェックを一時的に停止したいときに使用して下さい。"
    "\nなお、許可リストの ##<body> や %%##<body> 指定も無効となるので注意して下さい。";
inline constexpr const char kAllowListOffWarning[] =
    "許可リストによる保護が解除されました。\n知人からのメールでも削除条件に該当すれば削除されます。\n\n誤削除の可能性が高くなるので通常は ON で使用して下さい。";
inline constexpr const char kTemplateUseWarning[] =
    "テンプレートは個々の内容を充分に把握して、問題ないと判断できる場合のみ使用して下さい。\n内容を充分に把握しないまま使用すると、必要なメールを削除してしまう危険性があります。";

// ---- The character-set picker TFormC2 ----
inline constexpr int kCharsetSwitches = 21;
// CHARSET CHK_01 .. CHK_21 (element 0 is CHK_01) as the file holds them; a missing key is off.
std::array<bool, kCharsetSwitches> ReadCharsetSwitches(const TAppPaths& paths);
// All 21 keys written ("1" or "0"); the box of the first key that could not be written, else none.
std::optional<TMessageBoxRequest> WriteCharsetSwitches(const TAppPaths& paths,
                                                       const std::array<bool, kCharsetSwitches>& on);

// ---- The required-address grid TFormC4 ----
inline constexpr int kAddressRows = 10;  // accounts 1 .. 9 and a
// The row label of account slot 0..9: "アカウント No.1" .. "アカウント No.a".
std::string AddressRowLabel(int slot);
// HOST_1 .. HOST_A ToGenMeado as the file holds them (a missing key is empty), also put into
// Settings().Host[n].ToGenMeado.
std::array<std::string, kAddressRows> ReadRequiredAddresses(const TAppPaths& paths);
// A row as stored: every half-width blank removed, every "：" turned into ":" (whole characters
// only). "a@x.jp ： b@y.jp" gives "a@x.jp:b@y.jp".
std::string CleanRequiredAddresses(std::string_view typed);
// The rows cleaned and written, each also into Settings().Host[n].ToGenMeado once its key is
// written; the box of the first key that could not be written (the rows after it then unchanged in
// file and memory), else none.
std::optional<TMessageBoxRequest> WriteRequiredAddresses(const TAppPaths& paths,
                                                         const std::array<std::string, kAddressRows>& typed);
