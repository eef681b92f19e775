/*
 * Turns a stored account into the dialog's text fields, checks typed fields in the dialog's order
 * of refusals, and writes them back into the shared settings record; RefuseAccountFields or
 * AccountFieldsTestable must accept the fields before StoreAccount parses them, since it checks
 * nothing itself.
 */
#include "dialogs/core/account.h"

#include <climits>

#include "app/traymenu.h"
#include "dialogs/core/settingsframe.h"

TAccountFields AccountFieldsOf(const TAccountSettings& a) {
  TAccountFields f;
  f.ChkCnt = std::to_string(a.CHK_CNT);
  f.Host = a.POP3HostName;
  f.Apop = a.USE_APOP != 0;
  f.User = a.POP3UserName;
  f.Password = a.POP3Password;
  f.PortNo = std::to_string(a.PORT_NO);
  f.Display = a.POP3Display;
  return f;
}

std::string AccountSlotLabel(int slot, const TAccountSettings& a) {
  const std::string& name = !a.POP3Display.empty() ? a.POP3Display : a.POP3HostName;
  return SlotLabel(slot) + ". " + (name.empty() ? std::string("未登録") : name);
}

namespace {

// Accepts only a whole number from 0 to max, so Register with max 96 takes "96" and refuses "97";
// the parsed value is thrown away.
bool MultiplierValid(const std::string& text, long long max) {
  int value = 0;
  return ReadWholeNumber(text, 0, max, value);
}
bool PortValid(const std::string& text) {
  int value = 0;
  return ReadWholeNumber(text, 0, INT_MAX, value);
}

}  // namespace

// Deleting skips only the emptiness check: the emptied fields still hold "1" and "110", which pass
// both number checks.
std::optional<TMessageBoxRequest> RefuseAccountFields(int slot, const TAccountFields& f, bool deleting) {
  if (slot < 0 || slot > 9) return DialogBox("登録番号が指定されていません。", TMessageIcon::Warning);
  if (!deleting && (f.Host.empty() || f.User.empty() || f.Password.empty() || f.PortNo.empty()))
    return DialogBox("POPサーバー，ユーザー名，パスワードまたはポート番号が指定されていません。", TMessageIcon::Warning);
  if (!MultiplierValid(f.ChkCnt, kRegisterMultiplierMax))
    return DialogBox("間隔倍率の指定が不正です。", TMessageIcon::Error);
  if (!PortValid(f.PortNo)) return DialogBox("ポート番号の指定が不正です。", TMessageIcon::Error);
  return std::nullopt;
}

bool AccountFieldsTestable(const TAccountFields& f) {
  return !f.Host.empty() && !f.User.empty() && !f.Password.empty() && MultiplierValid(f.ChkCnt, kTestMultiplierMax) &&
         PortValid(f.PortNo);
}

// The slot must already lie in 0 to 9, and the parse results go unchecked because the fields were
// accepted before.
std::optional<TMessageBoxRequest> StoreAccount(const TAppPaths& paths, int slot, const TAccountFields& f) {
  TAccountSettings& a = Settings().Host[slot];
  ReadWholeNumber(f.ChkCnt, 0, INT_MAX, a.CHK_CNT);
  a.POP3HostName = f.Host;
  a.USE_APOP = f.Apop ? 1 : 0;
  a.POP3UserName = f.User;
  a.POP3Password = f.Password;
  ReadWholeNumber(f.PortNo, 0, INT_MAX, a.PORT_NO);
  a.POP3Display = f.Display;
  return StoreSettings(paths);
}
