// The account dialog TFormCF4 without its window: the ten slot labels, the seven fields of a slot as
// the dialog shows them, the refusals of Register and Delete, and the store of one slot.
//
// Slots 0 to 9 are the sections HOST_1 .. HOST_9 and HOST_A, labelled "1" .. "9" and "a". The
// dialog shows one slot at a time; Register and Delete store the whole settings record at once
// (there is no OK step), and closing the dialog stores nothing. TOP_PLUS, COUNT_RV and NOOP_SEC are
// not fields of the dialog: only the connection test writes them, and a store leaves them as they
// are in the file.
#pragma once

#include <optional>
#include <string>

#include "app/trnmain.h"
#include "platform/paths.h"
#include "settings/settings.h"

// The captions of the account dialog's labels, which the connection test's report repeats.
inline constexpr const char kLabelHost1[] = "POPサーバー ：";
inline constexpr const char kLabelUser1[] = "ユーザー名 ：";
inline constexpr const char kLabelMask1[] = "パスワード ：";
inline constexpr const char kLabelPortNo1[] = "ポート番号 ：";
inline constexpr const char kCheckBoxApop1[] = "APOPを使用";

// The edits' limits in CP932 bytes: host, user, password and display name; port and multiplier.
inline constexpr size_t kAccountTextMax = 1000;
inline constexpr size_t kAccountNumberMax = 10;

// Register refuses a multiplier above this; the connection test one above kTestMultiplierMax.
inline constexpr long long kRegisterMultiplierMax = 96;
inline constexpr long long kTestMultiplierMax = 20;

// The fields of one slot as typed (CP932).
struct TAccountFields {
  std::string ChkCnt = "1";
  std::string Host;
  bool Apop = false;
  std::string User;
  std::string Password;
  std::string PortNo = "110";
  std::string Display;

  bool operator==(const TAccountFields&) const = default;
};

// The fields showing a stored account (numbers in decimal). A default TAccountFields is the empty
// slot that Delete stores: multiplier 1, port 110, everything else empty.
TAccountFields AccountFieldsOf(const TAccountSettings& account);

// The slot's row in the slot list: "%x. " and the display name, else the host, else "未登録".
std::string AccountSlotLabel(int slot, const TAccountSettings& account);

// Register (deleting false) or Delete (deleting true, the fields already emptied) of the selected
// slot (-1 none): the box of the first refusal, in this order, or none when the slot may be stored.
//   no slot                                     "登録番号が指定されていません。" (warning)
//   register: host, user, password or port empty "POPサーバー，ユーザー名，パスワードまたはポート番号が指定されていません。" (warning)
//   multiplier not 0 .. 96                      "間隔倍率の指定が不正です。" (error)
//   port not a whole number of 0 or more        "ポート番号の指定が不正です。" (error)
// Only emptiness counts: a host of blanks passes.
std::optional<TMessageBoxRequest> RefuseAccountFields(int slot, const TAccountFields& fields, bool deleting);

// Whether the connection test can run on the fields: host, user and password not empty, a
// multiplier of 0 to 20 and a port of 0 or more.
bool AccountFieldsTestable(const TAccountFields& fields);

// The store of a slot (fields already accepted): the seven fields into Settings().Host[slot], then
// the whole record to tarnwk.ini and back (StoreSettings). A failed write is returned as its box.
std::optional<TMessageBoxRequest> StoreAccount(const TAppPaths& paths, int slot, const TAccountFields& fields);
