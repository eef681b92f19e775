/*
 * Validates and stores the basic dialog's whole-number fields, maps two settings to three-state
 * check boxes and back, and reads and writes the hour picker's MCJISET keys. RefuseBasicFields is
 * meant to pass before StoreBasicNumbers runs, because the store converts without checking.
 * Check-box states go through the Store and Value functions, which mirror the State functions. The
 * hour keys are built by HourKey and read and written through the settings ini file.
 */
#include "dialogs/core/basicsettings.h"

#include <climits>
#include <cstdio>

#include "dialogs/core/settingsframe.h"
#include "settings/settings.h"

namespace {

constexpr int kIntervalMax = 1440;
constexpr const char kIntervalExtra[] = "\nなお、チェック間隔の最小値に関する要望はご遠慮願います。（理由はヘルプを参照）";

std::string HourKey(int hour) {
  char key[8];
  // For example, hour 5 gives "CHK_05".
  std::snprintf(key, sizeof key, "CHK_%02d", hour);
  return key;
}

int Number(const std::string& text) {
  int value = 0;
  // The conversion's result is ignored, because the fields have already passed RefuseBasicFields.
  ReadWholeNumber(text, INT_MIN, INT_MAX, value);
  return value;
}

}  // namespace

std::optional<TMessageBoxRequest> RefuseBasicFields(const TBasicFields& f, int checkTimeMin) {
  char interval[160];
  std::snprintf(interval, sizeof interval,
                "メールチェックの間隔は 0 （自動チェックしない） か %d ～ 1440 min の間で指定して下さい。", checkTimeMin);
  // The trailing true, as with BLines and SessCnt, lets 0 pass besides the range. With
  // checkTimeMin 5: 3 is refused and gets the extra sentence; 2000 is refused without it;
  // unreadable text fails the second read and gets no sentence either.
  if (auto refusal = FirstBadField({{f.MailCheckCnt, checkTimeMin, kIntervalMax, interval, TMessageIcon::Error, true}})) {
    int value = 0;
    if (ReadWholeNumber(f.MailCheckCnt, INT_MIN, INT_MAX, value) && value < checkTimeMin) refusal->Text += kIntervalExtra;
    return refusal;
  }
  // The remaining fields are checked in the dialog's order, and only the first bad one is
  // reported.
  return FirstBadField({
      {f.MailStartUp, 0, 120, "自動チェックの遅延時間は 0 ～ 120 sec の間で指定して下さい。"},
      {f.LogSize, 50, 2500, "ログサイズの制限値は 50 ～ 2500 KB の間で指定して下さい。"},
      {f.TimeOut, 20, 600, "タイムアウト時間は 20 ～ 600 秒の間で指定して下さい。"},
      {f.RetryCnt, 1, 3, "エラー発生時のリトライ回数は 1 ～ 3 回の間で指定して下さい。"},
      {f.HLines, 0, 5000, "ヘッダー受信時の本文受信行数は 0 ～ 5000 行の間で指定して下さい。"},
      {f.BLines, 10, 5000, "本文チェック時の本文受信行数は 0 （全文）か 10 ～ 5000 行の間で指定して下さい。",
       TMessageIcon::Error, true},
      {f.SessCnt, 10, 1000, "セッション毎の最大処理件数は 0 （無指定）か 10 ～ 1000 件の間で指定して下さい。",
       TMessageIcon::Error, true},
  });
}

void StoreBasicNumbers(const TBasicFields& f) {
  TSettings& s = Settings();
  s.Mail.MailCheckCnt = Number(f.MailCheckCnt);
  s.Mail.MailStartUp = Number(f.MailStartUp);
  s.Mail.LOG_SIZE = Number(f.LogSize);
  s.Debug.TIME_OUT = Number(f.TimeOut);
  s.Debug.RETRY_CNT = Number(f.RetryCnt);
  s.Mail.H_LINES = Number(f.HLines);
  s.Mail.B_LINES = Number(f.BLines);
  // For example, H_LINES 100 and B_LINES 50 store B_LINES 100; B_LINES 0 stays 0.
  if (s.Mail.B_LINES != 0 && s.Mail.B_LINES < s.Mail.H_LINES) s.Mail.B_LINES = s.Mail.H_LINES;
  s.Mail.SESS_CNT = Number(f.SessCnt);
}

TCheckState BodyLogState(bool logBody, bool logBody2) {
  if (logBody && logBody2) return TCheckState::Checked;
  return logBody || logBody2 ? TCheckState::Grayed : TCheckState::Unchecked;
}

void StoreBodyLogState(TCheckState state, uint8_t& logBody, uint8_t& logBody2) {
  // A greyed box stores logBody 1 and logBody2 0.
  logBody = state != TCheckState::Unchecked;
  logBody2 = state == TCheckState::Checked;
}

TCheckState ListTidyState(int listSeiri) {
  if (listSeiri == 0) return TCheckState::Unchecked;
  // Any value other than 0 or 1, such as 5, shows greyed.
  return listSeiri == 1 ? TCheckState::Checked : TCheckState::Grayed;
}

int ListTidyValue(TCheckState state) {
  switch (state) {
    case TCheckState::Unchecked: return 0;
    case TCheckState::Checked: return 1;
    case TCheckState::Grayed: break;
  }
  // Grayed, and any value outside the enum, gives 2.
  return 2;
}

std::array<bool, kCheckHours> ReadCheckHours(const TAppPaths& paths) {
  const tarn::IniFile ini = SettingsIni(paths);
  std::array<bool, kCheckHours> on{};
  // A stored value counts as on whenever it is not 0.
  for (int h = 0; h < kCheckHours; ++h) on[h] = ini.ReadInteger("MCJISET", HourKey(h), h <= 7 || h == 23) != 0;
  return on;
}

std::optional<TMessageBoxRequest> WriteCheckHours(const TAppPaths& paths, const std::array<bool, kCheckHours>& on) {
  tarn::IniFile ini = SettingsIni(paths);
  for (int h = 0; h < kCheckHours; ++h)
    if (!ini.WriteBool("MCJISET", HourKey(h), on[h])) return WriteFailedBox("MCJISET " + HourKey(h));
  return std::nullopt;
}
