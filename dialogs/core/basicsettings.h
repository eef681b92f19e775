// The basic settings TFormCF1 without its window: the checks of its close in the dialog's order,
// the numbers it stores, its two three-state boxes and the hours of its picker TFormC3.
//
// The dialog edits Settings() and stores it on a confirmed close (settingsframe.h); afterwards,
// with DEBUG NMAIL_LOG stored off, the accounts' trace files go (RemoveAccountTraces). DIAL_USER
// and DIAL_HANG are stored only: there is no dial-up here, the program is always connected.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/trnmain.h"
#include "platform/paths.h"

// The eight whole-number fields as typed, in the order the close checks them.
struct TBasicFields {
  std::string MailCheckCnt = "0", MailStartUp = "0", LogSize = "50", TimeOut = "60", RetryCnt = "2", HLines = "0",
              BLines = "0", SessCnt = "0";
};

// The box of the first bad field, or none. The interval passes at 0 or checkTimeMin (DEBUG
// CHKTIME_MIN) to 1440; below the bound, and not 0, its message gets the sentence that asks users
// not to request a shorter minimum.
std::optional<TMessageBoxRequest> RefuseBasicFields(const TBasicFields& fields, int checkTimeMin);

// The fields (all valid) into Settings(): B_LINES, when not 0 (the whole body) and below H_LINES,
// is stored as H_LINES, since the body check must see at least the lines the header step fetched.
void StoreBasicNumbers(const TBasicFields& fields);

// A three-state check box: unchecked, checked, greyed.
enum class TCheckState { Unchecked, Checked, Grayed };
// The body-log box over DEBUG LOG_BODY and LOG_BODY2: both on checked, one on greyed (the body
// logged only for a reason concerning the body), both off unchecked; stored back as both on, LOG_BODY
// alone, both off.
TCheckState BodyLogState(bool logBody, bool logBody2);
void StoreBodyLogState(TCheckState state, uint8_t& logBody, uint8_t& logBody2);
// OTHER LIST_SEIRI: 0 unchecked, 1 checked (entries under a listed domain go too), 2 greyed (exact
// duplicates only); other values show greyed, the default.
TCheckState ListTidyState(int listSeiri);
int ListTidyValue(TCheckState state);

// ---- The hour picker TFormC3 ----
inline constexpr int kCheckHours = 24;
// MCJISET CHK_00 .. CHK_23 as the picker shows them: a missing key is on for the hours 0 to 7 and
// 23, off for 8 to 22. (The main form's full reload reads a missing hour as not allowed, so a
// picker left unconfirmed leaves those hours closed.)
std::array<bool, kCheckHours> ReadCheckHours(const TAppPaths& paths);
// All 24 keys written ("1" or "0"); the box of the first key that could not be written, else none.
std::optional<TMessageBoxRequest> WriteCheckHours(const TAppPaths& paths, const std::array<bool, kCheckHours>& on);

// The warnings of the boxes (warning icon): the body-log box turned greyed or checked, the
// synchronisation box checked, the two log boxes unchecked.
inline constexpr const char kBodyLogGrayedWarning[] = "削除理由がメッセージ本文に関係した場合のみ保存されます。";
inline constexpr const char kBodyLogCheckedWarning[] =
    "本文データの受信が必要であり、通信時間の増加を招きます。\n証拠保全や誤削除対策など、特別な理由がある場合のみ有効として下さい。";
inline constexpr const char kRefreshWarning[] =
    "メールチェック時に<アカウント>の情報をサーバーと同期します。\nチェック済みを含め全メールの有無を確認するので通信時間が増加します。"
    "\nサーバーに対しても無用な負担を掛けることになるので常用は避けて下さい。\n本ツールのみを使用してメールを削除している場合は必要の無い機能です。";
inline constexpr const char kHeaderLogOffWarning[] =
    "本設定を OFF にすると削除メールの個別ログが記録されません。\n削除理由が確認できなくなる為、誤削除の原因究明が困難になります。"
    "\n特別な理由が無い限り、ON で運用することを推奨します。";
inline constexpr const char kNewMailLogOffWarning[] =
    "本設定を OFF にすると新着メールの個別ログが記録されません。\n新着理由が確認できなくなる為、意図しない通過の原因究明が困難になります。"
    "\n特別な理由が無い限り、ON で運用することを推奨します。";
