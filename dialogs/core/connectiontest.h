// The account connection test, without windows: the account dialog's fields tried against their
// POP3 server, step by step, into a report that tells the user what works and finds three quirks
// of the server that the check run must be told about:
//   - TOP n 0 refused while TOP n 1 works: the account needs TOP_PLUS (one line more per TOP);
//   - the mails numbered newest first: COUNT_RV (from the Received dates of the first and the last
//     mail that have one);
//   - NOOP refused: NOOP_SEC 9999 switches the keep-alive off.
// The report is shown in a box; the user may let the test store its findings (with the dialog's
// fields) in the account's section, and save the report, host, user name and password masked, on
// the desktop as CHKAC_nn.TXT for a support board.
//
// Report lines begin with "○" (passed), "△" (passed with a finding: warning) or "×" (failed:
// error); sections are headed "-- title --" after an empty line.
//
// The test runs on the GUI thread inside one button press; each POP3 step runs on the engine's
// worker while this thread pumps events, so the tray and the scheduler stay alive. It holds the
// main form's Exclusive flag from the start question to the end (the scheduler's tick then stops
// early), shows the check's tray frames while it talks to the server, and leaves the tray in the
// paused look the management screen has. The engine has one session: the window must not start a
// second test, a Register or a Delete while one runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"
#include "dialogs/core/account.h"

// What the test needs of the account dialog.
class TConnectionTestHost {
 public:
  virtual ~TConnectionTestHost() = default;
  // The stage's progress text in the status bar, and a repaint of the dialog, at once.
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void Repaint() = 0;
  // The hourglass while the test talks to the server.
  virtual void SetWaitCursor(bool wait) = 0;
  // A message box; the button chosen (kMrOk, kMrCancel, kMrYes, kMrNo).
  virtual int ShowBox(const TMessageBoxRequest& box) = 0;
  // The dialog's store of the tested slot (its fields into the record, the record to tarnwk.ini);
  // false when the write failed, whose error the dialog has shown.
  virtual bool SaveAccount(int slot) = 0;
};

// The report's replacement of host, user name and password: "********".
inline constexpr const char kMaskText[] = "********";

// The masking of the saved report: a text longer than 8 bytes has every occurrence of host, then
// of user, then of password replaced by "********". Each replacement takes the occurrences present
// when it starts, left to right, and never looks into the stars it puts in, so it always ends (also
// for a password "*"). Empty secrets are left alone.
std::string MaskSecrets(std::string text, std::string_view host, std::string_view user, std::string_view password);

// The date of a mail header for the numbering probe: the first Received: line's text after its last
// ";", one leading blank cut, as "yyyy/mm/dd hh:nn:ss" in Japan time; kNoMailDate without a
// Received: line or with a date that does not parse.
inline constexpr const char kNoMailDate[] = "0000/00/00 00:00:00";
std::string ReceivedDate(std::string_view header);

// The file the report of slot 0..9 is offered as: desktop/CHKAC_nn.TXT (nn = slot + 1), else the
// first of CHKAC_nn.001 .. CHKAC_nn.999 that does not exist, else CHKAC_nn.999 (overwritten).
std::string ConnectionReportFile(const std::string& desktop, int slot);

class TConnectionTest {
 public:
  TConnectionTest(Ttrnmain& form, TConnectionTestHost& host) : form_(form), host_(host) {}

  // TFormCF4::SpeedButton1Click: the whole test of slot (-1 none selected) with the dialog's
  // fields, every result told to the user through the host. An object runs one test.
  void Run(int slot, const TAccountFields& fields);

  // What the last run found, for the window and the tests.
  bool Error() const { return error_; }
  bool Warning() const { return warning_; }
  // 0 TOP n 0 works, 1 only TOP n 1 works, 2 neither.
  int HeaderVariant() const { return variant_; }
  bool OrderReversed() const { return reversed_; }
  bool NoopWorks() const { return noopWorks_; }
  // The report as it was shown in the box (host and user readable) and as saved (masked, with the
  // note in front); the saved file, empty when none was saved.
  const std::string& ShownReport() const { return shown_; }
  const std::vector<std::string>& Report() const { return report_; }
  const std::string& SavedFile() const { return savedFile_; }

 private:
  bool Start(int slot);
  void Exchange();
  bool Connect();
  bool Login();
  void CheckNoop();
  void CheckUidl();
  bool ReceiveFirstMail();
  bool FindDatableMails();
  void ProbeOrder();
  bool FetchHeader(int number, int into);
  bool FetchHeaderGuarded(int number, int into);
  void EndConnection();
  void Stop(std::initializer_list<const char*> lines);
  void Section(const char* title, const char* progress);
  void Add(std::string line) { report_.push_back(std::move(line)); }
  void Finish();
  void AddTrace();
  void RestoreTray();
  void StoreFindings();
  void AddReceivedData();
  void OfferReportFile();

  Ttrnmain& form_;
  TConnectionTestHost& host_;
  int slot_ = -1;
  TAccountFields fields_;
  int port_ = 0;
  int socket_ = -1;
  int count_ = 0;
  bool error_ = false, warning_ = false, connectionFailed_ = false;
  int variant_ = 0;
  bool reversed_ = false;
  bool noopWorks_ = true;
  std::string headers_[2];
  int headerNumbers_[2] = {0, 0};
  std::string dates_[2] = {kNoMailDate, kNoMailDate};
  std::string listing_;
  std::vector<std::string> report_;
  std::string shown_;
  std::string savedFile_;
};
