/*
 * Runs the account connection test as three stages: Start asks and sets up, Exchange talks to the
 * server, and Finish reports. Finish runs only when Start succeeded, and then runs whether
 * Exchange completed or stopped early. Each Exchange step that fails ends the session through
 * EndConnection, writes closing lines through Stop and returns false, so the later steps are
 * skipped. The steps share the socket, the mail count, two header slots with their dates, and the
 * error and warning flags. Finish reads these to choose the box icon, offer to store the findings,
 * append the raw data, and mask and save the report.
 */
#include "dialogs/core/connectiontest.h"

#include <climits>
#include <cstdio>
#include <exception>

#include "dialogs/core/settingsframe.h"
#include "platform/shellfolder.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/headerutil.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "settings/settings.h"

namespace {

// A header is read whole whatever LIST said of the mail's size: a server may list 0 or too little,
// and a cut header could lose the Received: line the numbering probe needs. The engine's bound on a
// mail is the only bound.
constexpr size_t kHeaderCapacity = kPop3MaxMailBytes + 1;
// The copy of the engine's trace in the report: at most 51199 bytes.
constexpr size_t kTraceCopyCapacity = 51200;
// NOOP_SEC of an account without the key: the check's keep-alive every 45 seconds.
constexpr int kDefaultNoopSeconds = 45;
// Stored as NOOP_SEC when the server refused NOOP.
constexpr int kNoopOff = 9999;
// The tray frames of the test: connect, login, fetch, the rest image and its error look.
constexpr int kFrameConnect = 1, kFrameLogin = 2, kFrameFetch = 3, kFrameRest = 0, kFrameRestError = 17;

constexpr const char kLinesNoData[] = "処理日付が有効なデータが不足している為、接続テストを中止しました ...";
constexpr const char kLinesReceiveFailed[] = "データ受信に失敗した為、接続テストを中止しました ...";

// Lines are joined with CR LF and no break at the end: {"a", "", "b"} gives "a\r\n\r\nb".
std::string JoinReport(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::string WithoutFinalLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string MaskSecrets(std::string text, std::string_view host, std::string_view user, std::string_view password) {
  if (text.size() <= 8) return text;
  // A secret goes wherever its bytes stand: the server's replies in the text need not be CP932.
  for (std::string_view secret : {host, user, password})
    if (!secret.empty()) StrReplaceEachOnceBytes(text, secret, kMaskText);
  return text;
}

std::string ReceivedDate(std::string_view header) {
  std::string value;
  if (!GetHeaderValueStr(value, header, "Received:")) return kNoMailDate;
  const size_t semicolon = value.rfind(';');
  // Without a ";" the whole value is taken as the date.
  std::string date = semicolon == std::string::npos ? value : value.substr(semicolon + 1);
  if (!date.empty() && date.front() == ' ') date.erase(0, 1);
  // ParseMailDate rewrites date in place into the sortable form, which is then returned.
  return ParseMailDate(date) ? date : std::string(kNoMailDate);
}

std::string ConnectionReportFile(const std::string& desktop, int slot) {
  char name[32];
  // Slot 0 gives "/CHKAC_01.TXT". When every numbered file up to 999 exists, the loop ends with
  // the .999 name.
  std::snprintf(name, sizeof name, "/CHKAC_%02d.TXT", slot + 1);
  std::string path = desktop + name;
  for (int n = 1; n <= 999 && tarn::FileExists(path); ++n) {
    std::snprintf(name, sizeof name, "/CHKAC_%02d.%03d", slot + 1, n);
    path = desktop + name;
  }
  return path;
}

void TConnectionTest::Run(int slot, const TAccountFields& fields) {
  slot_ = slot;
  fields_ = fields;
  // When Start declines, nothing else runs: no report, no tray change, and Exclusive untouched.
  if (!Start(slot)) return;
  Exchange();
  Finish();
}

bool TConnectionTest::Start(int slot) {
  if (slot < 0) {
    host_.ShowBox(DialogBox("登録番号が指定されていません。", TMessageIcon::Warning));
    return false;
  }
  // port_ is set here, and only from a number of 0 or more.
  if (!AccountFieldsTestable(fields_) || !ReadWholeNumber(fields_.PortNo, 0, INT_MAX, port_)) {
    host_.ShowBox(DialogBox("入力項目に不備がある為、接続テストを実施できません。", TMessageIcon::Warning));
    return false;
  }
  TMessageBoxRequest ask = DialogBox(
      "接続テストの実施にはサーバー上に 5 件以上のメールが必要です。\n接続テストを開始しても宜しいですか？",
      TMessageIcon::Question);
  ask.Buttons = TMessageButtons::OkCancel;
  // A cancel returns before Exclusive and the wait cursor are set, so there is nothing to undo.
  if (host_.ShowBox(ask) != kMrOk) return false;
  form_.Tray.Exclusive = true;
  host_.SetWaitCursor(true);
  // Dial-up connections are the desktop's business here: the network counts as connected.
  return true;
}

void TConnectionTest::Section(const char* title, const char* progress) {
  host_.Repaint();
  Add("");
  Add(std::string("-- ") + title + " --");
  host_.ShowProgress(progress);
}

void TConnectionTest::EndConnection() {
  // Marks the run as failed and closes the session; ProbeOrder closes it without this, so its
  // outcome decides error_ alone.
  error_ = true;
  Pop3Quit(socket_);
  socket_ = -1;
}

void TConnectionTest::Stop(std::initializer_list<const char*> lines) {
  for (const char* line : lines) Add(line);
  Add("");
  Add("-- 接続終了 --");
  host_.ShowProgress("接続終了 ...");
}

void TConnectionTest::Exchange() {
  Add("-- 設定情報 --");
  Add(std::string("Version ： ") + kProgramVersion);
  Add(std::string(kLabelHost1) + " " + fields_.Host);
  Add(std::string(kLabelUser1) + " " + fields_.User);
  Add(std::string(kLabelMask1) + " " + kMaskText);
  Add(std::string(kLabelPortNo1) + " " + fields_.PortNo);
  Add(std::string(kCheckBoxApop1) + (fields_.Apop ? " ： ON" : " ： OFF"));
  // Only connect and login failures stop the exchange here; NOOP and UIDL failures merely warn.
  if (!Connect() || !Login()) return;
  CheckNoop();
  CheckUidl();
  if (!ReceiveFirstMail() || !FindDatableMails()) return;
  ProbeOrder();
}

bool TConnectionTest::Connect() {
  form_.SetTrayIconFrame(kFrameConnect);
  // Tracing is switched on for the session, and AddTrace reads the trace back.
  Pop3SetOption(Pop3OptionTimeOut, Settings().Debug.TIME_OUT);
  Pop3SetOption(Pop3OptionTrace, 1);
  Section("接続開始", "接続開始 ...");
  socket_ = Pop3Connect(fields_.Host, port_);
  if (socket_ >= 0) {
    Add("○接続成功");
    return true;
  }
  socket_ = -1;
  // connectionFailed_ tells AddTrace that there is no session trace to fetch.
  error_ = connectionFailed_ = true;
  for (const char* line : {"×接続失敗", "POPサーバーかポート番号の指定を間違っていませんか？",
                           "ファイアーウォールで通信が遮断されていませんか？", "接続回線やサーバーに障害が発生していませんか？", "",
                           "-- 接続中止 --"})
    Add(line);
  host_.ShowProgress("接続中止 ...");
  return false;
}

bool TConnectionTest::Login() {
  Section("認証開始", "認証開始 ...");
  form_.SetTrayIconFrame(kFrameLogin);
  // A negative result is a failed login; otherwise the result is the mail count the later steps
  // rely on.
  count_ = Pop3Login(socket_, fields_.User, fields_.Password, fields_.Apop ? 1 : 0);
  if (count_ < 0) {
    EndConnection();
    Add("×認証失敗");
    Add("ユーザー名かパスワードを間違っていませんか？");
    if (fields_.Apop) Add("APOPに未対応のサーバーではありませんか？");
    Stop({});
    return false;
  }
  // At least five mails are needed; with 4 the report says the login succeeded, then stops.
  if (count_ < 5) {
    EndConnection();
    Stop({"○認証成功", "×メールの件数不足", "必要な件数のメールが存在しない為、接続テストを中止しました ..."});
    return false;
  }
  Add("○認証成功");
  return true;
}

void TConnectionTest::CheckNoop() {
  Section("NOOP確認", "NOOP確認 ...");
  form_.SetTrayIconFrame(kFrameFetch);
  if (Pop3Noop(socket_) < 0) {
    warning_ = true;
    // noopWorks_ decides the NOOP_SEC that StoreFindings writes.
    noopWorks_ = false;
    Add("△NOOPコマンド無効");
  } else {
    Add("○NOOPコマンド有効");
  }
}

void TConnectionTest::CheckUidl() {
  Section("UIDL確認", "UIDL確認 ...");
  form_.SetTrayIconFrame(kFrameFetch);
  // The listing's capacity is 256 bytes per mail: 10 mails give 2560.
  if (Pop3UidlAll(socket_, listing_, static_cast<size_t>(count_) * 256) < 0) {
    warning_ = true;
    Add("△UIDLコマンド無効");
    // Clearing the listing keeps a partial one out of AddReceivedData.
    listing_.clear();
  } else {
    Add("○UIDLコマンド有効");
  }
}

// One header into slot `into` by the variant found: TOP n 0, or TOP n 1 with the body line dropped.
bool TConnectionTest::FetchHeader(int number, int into) {
  // The slot is cleared first because FindDatableMails refetches into the same slot.
  headers_[into].clear();
  const Pop3Buffer header(headers_[into], kHeaderCapacity);
  const int result = variant_ == 0 ? Pop3GetHeader(socket_, number, {}, {}, {}, header, 0)
                                   : Pop3FetchMail(socket_, number, {}, {}, {}, header, {}, {}, 0, 1);
  return result >= 0;
}

bool TConnectionTest::ReceiveFirstMail() {
  variant_ = 0;
  reversed_ = false;
  Section("受信開始", "受信開始 ...");
  form_.SetTrayIconFrame(kFrameFetch);
  if (Pop3ListOne(socket_, 1) < 0) {
    EndConnection();
    Stop({"×受信失敗", kLinesReceiveFailed});
    return false;
  }
  try {
    // Tries TOP n 0 first, then TOP n 1; if both fail, variant_ is left at 2 for HeaderVariant.
    if (!FetchHeader(1, 0)) {
      variant_ = 1;
      if (!FetchHeader(1, 0)) {
        variant_ = 2;
        EndConnection();
        Stop({"×TOP未サポート？", "TOPコマンドが正常に処理されない為、本ツールを使用できない可能性があります ..."});
        return false;
      }
      warning_ = true;
      Add("△TOP処理不正（指定行数 -1 で処理）");
      Add("[非公式オプション] の [TOPコマンドの行数指定...] の適用が必要と推測されます ...");
    }
  } catch (const std::exception&) {
    EndConnection();
    Stop({"×例外エラー", "例外エラーが発生した為、接続テストを中止しました ..."});
    return false;
  }
  // headerNumbers_ labels each slot's header when AddReceivedData adds it.
  headerNumbers_[0] = 1;
  Add("○No.1 受信成功");
  dates_[0] = ReceivedDate(headers_[0]);
  return true;
}

bool TConnectionTest::FetchHeaderGuarded(int number, int into) {
  bool fetched = false;
  // A refused LIST counts as a failed receive, just like a failed fetch.
  if (Pop3ListOne(socket_, number) >= 0) {
    try {
      fetched = FetchHeader(number, into);
    } catch (const std::exception&) {
      EndConnection();
      Stop({"×例外エラー", "例外エラーが発生した為、接続テストを中止しました ..."});
      return false;
    }
  }
  if (!fetched) {
    EndConnection();
    Stop({"×受信失敗", kLinesReceiveFailed});
    return false;
  }
  headerNumbers_[into] = number;
  Add("○No." + std::to_string(number) + " 受信成功");
  dates_[into] = ReceivedDate(headers_[into]);
  return true;
}

// The first datable mail among 1 .. count - 1 (mail 1 is in hand), the last among count down to the
// one after it: always two different mails.
bool TConnectionTest::FindDatableMails() {
  int n = 1;
  // With 6 mails and the first date found at mail 3, the second loop tries 6, 5, then 4, and stops
  // when m reaches 3. Each refetch into slot 0 replaces the header of the previous attempt.
  while (dates_[0] == kNoMailDate) {
    if (++n >= count_) {
      EndConnection();
      Stop({"×有効データ不足", kLinesNoData});
      return false;
    }
    if (!FetchHeaderGuarded(n, 0)) return false;
  }
  int m = count_ + 1;
  while (dates_[1] == kNoMailDate) {
    if (--m <= n) {
      EndConnection();
      Stop({"×有効データ不足", kLinesNoData});
      return false;
    }
    if (!FetchHeaderGuarded(m, 1)) return false;
  }
  return true;
}

// The dates compare as texts: "yyyy/mm/dd hh:nn:ss" sorts as time does.
void TConnectionTest::ProbeOrder() {
  if (dates_[0] < dates_[1]) {
    Add("○メール番号割り当て順－正常");
  } else if (dates_[0] > dates_[1]) {
    warning_ = reversed_ = true;
    Add("△メール番号割り当て順－通常と逆");
    Add("[非公式オプション] の [メール番号と到着順の...] の適用が必要と推測されます ...");
  } else {
    // Equal dates leave the order unknown, which counts as an error.
    error_ = true;
    Add("×処理日付が不明");
    Add("メールの処理日付が確認できなかった為、メール番号と到着順の関係は不明です ...");
  }
  // Stop comes before QUIT so the closing heading is written even though the session ends cleanly.
  Stop({});
  Pop3Quit(socket_);
  socket_ = -1;
}

void TConnectionTest::Finish() {
  // The trace is added before the box, so the user sees it there.
  AddTrace();
  RestoreTray();
  host_.Repaint();
  host_.SetWaitCursor(false);

  // shown_ keeps host and user readable; only the password was starred, by AddTrace.
  shown_ = JoinReport(report_);
  TMessageBoxRequest box =
      DialogBox(shown_, error_ ? TMessageIcon::Error : warning_ ? TMessageIcon::Warning : TMessageIcon::Information);
  box.TopMost = true;
  host_.ShowBox(box);
  // Findings are offered only without an error; a warning still allows them.
  if (!error_) {
    TMessageBoxRequest ask =
        DialogBox("接続テストの結果（非公式オプションの有無）をカウントの設定に反映しますか？", TMessageIcon::Question);
    ask.Buttons = TMessageButtons::YesNo;
    if (host_.ShowBox(ask) == kMrYes) StoreFindings();
  }
  // The raw headers and listing are added after the box, so only the saved report has them, masked
  // along with everything else.
  AddReceivedData();

  const std::string masked = MaskSecrets(JoinReport(report_), fields_.Host, fields_.User, fields_.Password);
  // report_ becomes three entries: the note, an empty line, and the whole masked text as one CR
  // LF–joined entry.
  report_ = {"※以下の情報を掲示板に投稿する場合、メアド等の個人情報は伏せて下さい。", "", masked};
  OfferReportFile();
  // Exclusive is released last, after the file offer, so the scheduler stays held until the user
  // is done.
  form_.Tray.Exclusive = false;
}

// The engine's trace of the session (PASS and the APOP digest already starred), the password
// starred wherever else it shows.
void TConnectionTest::AddTrace() {
  std::string trace;
  // The trace is fetched only when a connection was made, and tracing is switched off either way.
  if (!connectionFailed_) Pop3GetTrace(1, trace, kTraceCopyCapacity);
  Pop3SetOption(Pop3OptionTrace, 0);
  Add("");
  Add("-- 交信記録 --");
  // A trace of 8 bytes or fewer is treated as empty.
  if (trace.size() <= 8) {
    Add("");
    return;
  }
  StrReplaceEachOnceBytes(trace, fields_.Password, kMaskText);
  Add(WithoutFinalLineBreaks(std::move(trace)));
}

// The tray as the management screen keeps it: the paused look.
void TConnectionTest::RestoreTray() {
  form_.SetTrayIconFrame(error_ ? kFrameRestError : kFrameRest);
  tarn::SleepMs(500);
  form_.ShowStoppedLook();
}

void TConnectionTest::StoreFindings() {
  // When the dialog's save fails, neither the record nor the ini keys are changed here.
  if (!host_.SaveAccount(slot_)) return;
  TAccountSettings& account = Settings().Host[slot_];
  account.TOP_PLUS = variant_ == 1 ? 1 : 0;
  account.COUNT_RV = reversed_ ? 1 : 0;

  // A key at 0 is removed rather than written, so the file says only what differs from a plain
  // server. NOOP_SEC: a working NOOP keeps a shorter interval the user set, and falls back to the
  // default otherwise; a refused NOOP switches the keep-alive off.
  tarn::IniFile ini = SettingsIni(form_.Paths);
  const std::string section = AccountSection(slot_);
  const int oldNoop = ini.ReadInteger(section, "NOOP_SEC", kDefaultNoopSeconds);
  const bool keepNoop = !noopWorks_ || oldNoop < kDefaultNoopSeconds;
  // NOOP works, old 30: 30 is kept and written. Old 60 or missing: the key is deleted and 45 is
  // reported. NOOP refused: 9999 is written.
  const int noop = !noopWorks_ ? kNoopOff : keepNoop ? oldNoop : kDefaultNoopSeconds;
  std::string failedKey;
  auto put = [&](const char* key, int value, bool keep) {
    const bool ok = keep ? ini.WriteInteger(section, key, value) : ini.DeleteKey(section, key);
    // Only the first failing key is named, but every key is still attempted.
    if (!ok && failedKey.empty()) failedKey = section + " " + key;
  };
  put("TOP_PLUS", account.TOP_PLUS, account.TOP_PLUS != 0);
  put("COUNT_RV", account.COUNT_RV, account.COUNT_RV != 0);
  put("NOOP_SEC", noop, keepNoop);
  // After a write failure, the summary of the stored options is left out of the report.
  if (!failedKey.empty()) {
    host_.ShowBox(DialogBox("設定の書き込みに失敗しました。\n" + failedKey, TMessageIcon::Error));
    return;
  }

  Add("");
  Add("-- 非公式オプションの設定 --");
  Add(std::string("[TOPコマンドの行数指定...] は ") + (account.TOP_PLUS ? "ON" : "OFF"));
  Add(std::string("[メール番号と到着順の...] は ") + (account.COUNT_RV ? "ON" : "OFF"));
  if (!noopWorks_)
    Add("[無通信によるサーバー側...] は 9999 sec (切断防止無効)");
  else
    Add("[無通信によるサーバー側...] は " + std::to_string(noop) + " sec");
}

void TConnectionTest::AddReceivedData() {
  if (!headers_[0].empty()) {
    // Slot 1 is shown only when slot 0 holds a header and slot 1 is not empty.
    for (int i = 0; i < 2 && !headers_[i].empty(); ++i) {
      Add("");
      Add("-- No." + std::to_string(headerNumbers_[i]) + " 受信データ --");
      Add(WithoutFinalLineBreaks(headers_[i]));
    }
  }
  if (!listing_.empty()) {
    Add("");
    Add("-- UIDL 受信データ --");
    Add(WithoutFinalLineBreaks(listing_));
  }
}

void TConnectionTest::OfferReportFile() {
  std::string desktop;
  // With no desktop folder there is no offer, and SavedFile stays empty.
  if (!GetSpecialFolderPath(kCsidlDesktop, desktop)) return;
  const std::string path = ConnectionReportFile(desktop, slot_);
  const std::string name = tarn::BaseName(path);
  TMessageBoxRequest ask = DialogBox("デスクトップにテスト結果（" + name + "）を保存しますか？", TMessageIcon::Question);
  ask.Buttons = TMessageButtons::YesNo;
  if (host_.ShowBox(ask) != kMrYes) return;
  if (tarn::SaveLines(path, report_))
    savedFile_ = path;
  else
    host_.ShowBox(DialogBox("テスト結果（" + name + "）の保存に失敗しました。", TMessageIcon::Error));
}
