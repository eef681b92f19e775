#include "check/mailtrace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/checkstate.h"
#include "check/logtext.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"

namespace {

constexpr const char* kKeys[kTraceLineCount] = {">>>>",       "HostName :", "SIZE     :", "UIDL     :", "Date     :",
                                                "From     :", "Subject  :", "header   :", "body-1   :", "body-2   :"};
constexpr const char* kResetStamp = ">>>> 0000/00/00 00:00:00";
// Characters before a value: the nine-character key, ":" and a blank.
constexpr size_t kValueColumn = 11;

std::string SaveStamp() {
  tarn::CivilTime t = tarn::LocalNow();
  char buf[40];
  std::snprintf(buf, sizeof buf, ">>>> %04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string LineAt(const std::vector<std::string>& lines, size_t i) { return i < lines.size() ? lines[i] : std::string(); }

std::string ValueOf(const std::string& line) { return line.size() > kValueColumn ? line.substr(kValueColumn) : std::string(); }

// The size field as the record holds it; false for a line without a number.
bool ParseSize(const std::string& line, int& size) {
  std::string v = tarn::TrimBlanks(ValueOf(line));
  long long n = 0;
  if (!tarn::ParseWholeNumber(v, n) || n < INT32_MIN || n > INT32_MAX) return false;
  size = static_cast<int>(n);
  return true;
}

// Line 3 of a record that names a mail: the key and at least one character of value.
bool NamesMail(const std::string& uidlLine) {
  return uidlLine.size() >= 12 && uidlLine.compare(0, 10, kKeys[kTraceUidl]) == 0;
}

}  // namespace

const char* MailTraceKey(int line) { return line >= 0 && line < kTraceLineCount ? kKeys[line] : ""; }

namespace {

// MailTraceResetLines into lines, reusing their strings: the check resets the record for every
// mail on the server, known or not.
void ResetMailTraceLines(std::vector<std::string>& lines, std::string_view display, std::string_view host) {
  lines.resize(kTraceLineCount);
  lines[kTraceStamp] = kResetStamp;
  lines[kTraceHost] = "HostName : ";
  lines[kTraceHost] += tarn::OneLine(tarn::AccountLabel(display, host));
  for (int i = kTraceSize; i < kTraceLineCount; ++i) lines[static_cast<size_t>(i)] = kKeys[i];
}

}  // namespace

std::vector<std::string> MailTraceResetLines(std::string_view display, std::string_view host) {
  std::vector<std::string> lines;
  ResetMailTraceLines(lines, display, host);
  return lines;
}

namespace {

// The record file that the last start deleted and no save has written since ("" when none is known
// to be gone).
std::string g_goneRecord;

void ResetMailTrace(std::string_view display, std::string_view host, bool fileMayExist) {
  TCheckRunState& st = CheckRunState();
  ResetMailTraceLines(st.MailTraceLines, display, host);
  if (st.CrashRecordPath.empty() || (!fileMayExist && g_goneRecord == st.CrashRecordPath)) return;
  g_goneRecord = tarn::RemoveFile(st.CrashRecordPath) ? st.CrashRecordPath : std::string();
}

const TAccountSettings& AccountOf(int accountIndex) {
  return Settings().Host[accountIndex >= 0 && accountIndex < 10 ? accountIndex : 0];
}

}  // namespace

void StartMailTrace(int accountIndex) {
  const TAccountSettings& a = AccountOf(accountIndex);
  ResetMailTrace(a.POP3Display, a.POP3HostName, true);
}

void StartMailTrace(std::string_view display, std::string_view host) { ResetMailTrace(display, host, true); }

void NextMailTrace(int accountIndex) {
  const TAccountSettings& a = AccountOf(accountIndex);
  ResetMailTrace(a.POP3Display, a.POP3HostName, false);
}

void SetMailTraceValue(int line, std::string_view value) {
  auto& lines = CheckRunState().MailTraceLines;
  if (line < kTraceSize || line >= kTraceLineCount || static_cast<size_t>(line) >= lines.size()) return;
  lines[line] = std::string(kKeys[line]) + " " + tarn::OneLine(value);
}

void SetMailTraceMark(int line, const char* mark) {
  auto& lines = CheckRunState().MailTraceLines;
  if (line < kTraceHeader || line >= kTraceLineCount || static_cast<size_t>(line) >= lines.size()) return;
  lines[line] = std::string(kKeys[line]) + mark;
}

void TouchMailTrace() {
  TCheckRunState& st = CheckRunState();
  if (st.MailTraceLines.empty()) st.MailTraceLines.push_back(SaveStamp());
  else st.MailTraceLines[kTraceStamp] = SaveStamp();
  if (st.CrashRecordPath.empty()) return;
  g_goneRecord.clear();
  // The record matters after a crash or a kill of this process, which a write survives; a new
  // file or a flush to the disk for each step would cost more than the step.
  if (!tarn::SaveLines(st.CrashRecordPath, st.MailTraceLines, 0600, tarn::Durability::Breadcrumb))
    tarn::RemoveFile(st.CrashRecordPath);
}

int64_t MailTraceFileTime(const std::string& path) { return std::max(0LL, tarn::FileAge(path)); }

TMailTraceReading ReadMailTrace(const std::string& path, TMailTraceReadMode mode) {
  TMailTraceReading r;
  if (!tarn::FileExists(path)) return r;
  r.Exists = true;
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines, kMailTraceMaxBytes) != tarn::ReadStatus::Ok) {
    // An unreadable record names nothing; it is left for the user to look at.
    r.ReadFailed = true;
    return r;
  }
  const bool accountStart = mode == TMailTraceReadMode::AccountStart;
  std::string uidlLine = LineAt(lines, kTraceUidl);
  r.NamesMail = NamesMail(uidlLine);
  if (r.NamesMail) {
    std::string signature = uidlLine + LineAt(lines, kTraceHeader) + LineAt(lines, kTraceBody1) +
                            LineAt(lines, kTraceBody2);
    bool complete = signature.find(kKeys[kTraceBody2]) != std::string::npos;
    if (complete || !accountStart) {
      std::string text = tarn::JoinLines(lines);
      int size = 0;
      bool sizeOk = ParseSize(LineAt(lines, kTraceSize), size);
      if (sizeOk) {
        r.ProblemSize = size;
        r.ProblemUidl = ValueOf(uidlLine).substr(0, kProblemUidlMax);
        r.Signature = signature;
      } else if (!accountStart) {
        return r;  // a record that cannot be taken apart gives no new signature after a call
      } else {
        r.Signature = signature;  // the size is unreadable: the mail is named by nothing
      }
      r.ProblemDate = LineAt(lines, kTraceDate);
      r.ProblemFrom = LineAt(lines, kTraceFrom);
      r.ProblemSubject = LineAt(lines, kTraceSubject);
      r.CrashedInTop = text.find(": NG (TOP)") != std::string::npos || text.find(": NG (TOP/RETR)") != std::string::npos;
      r.CrashedInRetr =
          text.find(": NG (RETR)") != std::string::npos || text.find(": NG (TOP/RETR)") != std::string::npos;
      r.FieldsSet = true;
    }
  }
  if (r.Signature.empty()) {
    if (accountStart) tarn::RemoveFile(path);  // names no mail, or cut short: no use to anyone
  } else {
    r.FileTime = MailTraceFileTime(path);
  }
  return r;
}

void ApplyMailTraceReading(const TMailTraceReading& reading) {
  if (!reading.FieldsSet) return;
  TCheckRunState& st = CheckRunState();
  st.ProblemSize = reading.ProblemSize;
  st.ProblemUidl = reading.ProblemUidl;
  st.ProblemDate = reading.ProblemDate;
  st.ProblemFrom = reading.ProblemFrom;
  st.ProblemSubject = reading.ProblemSubject;
  st.ProblemCrashedInTop = reading.CrashedInTop ? 1 : 0;
  st.ProblemCrashedInRetr = reading.CrashedInRetr ? 1 : 0;
}

bool MailTraceRecordLines(std::vector<std::string>& lines) {
  if (lines.size() <= kTraceLineCount) return true;
  lines.resize(kTraceLineCount);
  return NamesMail(lines[kTraceUidl]);
}

std::string MailTracePath(const TAppPaths& paths, int accountIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "HOST\\ERRC%02d.TXT", accountIndex + 1);
  return paths.At(name);
}

std::string JoinedMailTracePath(const TAppPaths& paths) { return paths.At("HOST\\ERRC00.TXT"); }

bool AnyMailTraceExists(const TAppPaths& paths) {
  for (int i = 0; i < 10; ++i)
    if (tarn::FileExists(MailTracePath(paths, i))) return true;
  return false;
}

bool JoinMailTraces(const TAppPaths& paths) {
  TCheckRunState& st = CheckRunState();
  st.MailTraceLines.clear();
  std::string joined;
  for (int i = 0; i < 10; ++i) {
    std::string path = MailTracePath(paths, i);
    if (!tarn::FileExists(path)) continue;
    if (tarn::LoadLines(path, st.MailTraceLines, kMailTraceMaxBytes) != tarn::ReadStatus::Ok) continue;
    // A kill while a call ended may have left its mark behind the record: the user sees the record
    // as it was before the mark, and none where the mark alone made one.
    if (!MailTraceRecordLines(st.MailTraceLines)) continue;
    joined += tarn::JoinLines(st.MailTraceLines);
  }
  st.MailTraceLines.clear();
  std::string out = JoinedMailTracePath(paths);
  // Deleted first: a failed write must not leave the copy of an earlier request to be opened.
  tarn::RemoveFile(out);
  tarn::WriteFileAtomic(out, joined);
  return tarn::FileExists(out);
}

void ShowAbnormalMailInfo(Ttrnmain& form, TFileOpener& opener, TCheckHost& host,
                          std::function<void(const std::string& path, bool opened)> opened) {
  if (!host.CheckAdminPassword()) return;
  if (!JoinMailTraces(form.Paths)) return;
  // The paused look while the file is handed over: the tray answers only a double click.
  TTrayState& tray = form.Tray;
  const int paused = tray.LastCheckHadErrors ? 4 : 2;
  tray.TipText = "Tarnwick 停止中";
  tray.TrayIconState = paused;
  tray.CurrentIcon = paused;
  form.Schedule.MenuOpen = false;
  tray.Busy = true;
  form.NotifyTrayIcon(TTrayIconMessage::Modify);

  std::string out = JoinedMailTracePath(form.Paths);
  OpenWithAssociationOrEditor(opener, out, [out, opened](bool took) {
    if (opened) opened(out, took);
  });

  tray.Busy = false;
  if (!form.N3Checked) {
    tray.TrayIconState = tray.LastCheckHadErrors ? 3 : 1;
    form.SetTrayIconState(tray.TrayIconState);
  } else {
    form.NotifyTrayIcon(TTrayIconMessage::Modify);  // stays paused; clicks report to the idle message again
  }
}
