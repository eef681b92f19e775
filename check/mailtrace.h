// TMailTrace: the crash record of the mail in hand, HOST\ERRCnn.TXT (nn = account index + 1). Ten
// lines, CR LF, always in this order; the key of each is padded to nine characters and followed by
// ":", a set value follows as ": " and the text, so the value starts at character 12:
//
//   index  file line  reset form                  set forms
//   0      1          ">>>> 0000/00/00 00:00:00"  ">>>> yyyy/mm/dd hh:nn:ss" (time of the last save)
//   1      2          "HostName : host" or "HostName : display <host>"
//   2      3          "SIZE     :"                "SIZE     : %d"
//   3      4          "UIDL     :"                "UIDL     : %s"
//   4      5          "Date     :"                "Date     : %s"
//   5      6          "From     :"                "From     : %s"
//   6      7          "Subject  :"                "Subject  : %s"
//   7      8          "header   :"                + " NG (TOP)", " NG (RETR)", " NG (TOP/RETR)", " OK", " OK (RETR)"
//   8      9          "body-1   :"                + " NG (TOP)", " NG (RETR)", " OK"
//   9      10         "body-2   :"                + " NG (TOP)", " NG (RETR)", " OK"
//
// Code indexes the lines from 0 (the in-memory list); descriptions that count file lines from 1 name
// the same line one higher ("line 4, the UIDL" is index 3).
//
// The record is written before every risky step of a mail, so that after a crash, a kill or a
// failed call the file names the mail and the step; the next check then fetches that mail whole
// by RETR or puts an error report in its place. Between mails there is no file.
//
// Readers read the ten lines and nothing after them. Two writers put lines there: while a call
// ends, the call's end keeps an eleventh line (the mark of how far the end got: "QUIT     : NG",
// "QUIT     : OK" or "LOG02    :", check/callend.h), and a kill between a breadcrumb's write and its
// cut leaves the end of an older, longer record. The next run, or the program's start, settles the
// mark and cuts the file to its ten lines (MailTraceRecordLines).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"
#include "check/checkhost.h"
#include "check/opener.h"
#include "platform/paths.h"

enum TMailTraceLine : int {
  kTraceStamp = 0,
  kTraceHost,
  kTraceSize,
  kTraceUidl,
  kTraceDate,
  kTraceFrom,
  kTraceSubject,
  kTraceHeader,
  kTraceBody1,
  kTraceBody2,
  kTraceLineCount
};

// The marks of the fetch lines, each written after the key with its leading blank.
inline constexpr const char* kTraceNgTop = " NG (TOP)";
inline constexpr const char* kTraceNgRetr = " NG (RETR)";
inline constexpr const char* kTraceNgTopRetr = " NG (TOP/RETR)";
inline constexpr const char* kTraceOk = " OK";
inline constexpr const char* kTraceOkRetr = " OK (RETR)";

// The key of a line ("SIZE     :"); the reset form of lines 2 to 9.
const char* MailTraceKey(int line);
// The ten reset lines for an account.
std::vector<std::string> MailTraceResetLines(std::string_view display, std::string_view host);

// Empties MailTraceLines of TCheckRunState, fills it with the ten reset lines (line 1 from the
// account's POP3Display and POP3HostName) and deletes the file at CrashRecordPath. Never fails:
// afterwards the file is gone and the lines are in place. (The original's form argument is not
// needed.)
void StartMailTrace(int accountIndex);
void StartMailTrace(std::string_view display, std::string_view host);
// StartMailTrace for the next mail of a loop that started the record for the mail before: the file
// is deleted only when a TouchMailTrace may have saved it since (a known mail leaves none, and a
// check of many known mails would otherwise delete a missing file for each).
void NextMailTrace(int accountIndex);
// Sets a value line (2 to 6) to key + " " + value; the value is kept on its line.
void SetMailTraceValue(int line, std::string_view value);
// Sets a fetch line (7 to 9) to key + mark (kTraceNgTop ...).
void SetMailTraceMark(int line, const char* mark);
// Line 0 becomes ">>>> " and the local time "yyyy/mm/dd hh:nn:ss"; the ten lines are saved to
// CrashRecordPath as a breadcrumb (rewritten in place, not flushed to the disk; killed in between,
// the file may hold lines of the old record after the ten, which ReadMailTrace does not read). When
// the save fails the file is deleted, so that no stale record names the wrong step; the
// caller goes on. The routines save the record once before each step that talks to the server or
// decodes and judges a mail, with every line set since the last save; a mail that is already known
// is never saved (the reset before the next mail would delete it unread).
void TouchMailTrace();

// A crash record read back by the account loop.
enum class TMailTraceReadMode {
  AccountStart,  // before the first call of an account: an incomplete record is deleted
  Rerun,         // after a call: nothing is deleted; a record with a UIDL fills the fields even
                 // without its body-2 line
};
struct TMailTraceReading {
  bool Exists = false;     // the file was there
  bool ReadFailed = false; // it was there but could not be read (it is left alone)
  bool NamesMail = false;  // line 3 is at least 12 characters and begins "UIDL     :"
  bool FieldsSet = false;  // the problem fields below hold the record's mail
  std::string Signature;   // lines 3, 7, 8 and 9 joined; "" when there is none
  int64_t FileTime = 0;    // modification time in nanoseconds, 0 when none
  int ProblemSize = 0;
  std::string ProblemUidl;  // at most 1023 bytes
  std::string ProblemDate, ProblemFrom, ProblemSubject;  // whole lines 4, 5, 6
  bool CrashedInTop = true;
  bool CrashedInRetr = true;
};
TMailTraceReading ReadMailTrace(const std::string& path, TMailTraceReadMode mode);
// Puts the problem fields of a reading into TCheckRunState (when the reading set them).
void ApplyMailTraceReading(const TMailTraceReading& reading);
// Modification time of a file in nanoseconds, 0 when it does not exist.
int64_t MailTraceFileTime(const std::string& path);

// A crash record's lines as its readers take them: lines is cut to the ten lines of the record.
// False when the file held more (a call-end mark, or the end of an older record) and names no mail:
// that is no record, and the settling of the marks removes it.
bool MailTraceRecordLines(std::vector<std::string>& lines);

// What a crash record's readers read at most: ten lines of one mail and a mark are far shorter,
// and a larger file (a sparse one that claims terabytes, a link to a huge file) is an unreadable
// record, read no further and left as it is.
inline constexpr size_t kMailTraceMaxBytes = size_t{16} << 20;

// HOST\ERRC%02d.TXT for an account index 0..9, and the joined copy HOST\ERRC00.TXT.
std::string MailTracePath(const TAppPaths& paths, int accountIndex);
std::string JoinedMailTracePath(const TAppPaths& paths);
// True when any account's record exists (the tray offers the abnormal-mail information then).
bool AnyMailTraceExists(const TAppPaths& paths);

// Joins the records of accounts 1 to 10 that exist, in this order, into HOST\ERRC00.TXT (written
// afresh; an unreadable record and one that is none by MailTraceRecordLines are left out, and only
// a record's ten lines are joined) through MailTraceLines, which is empty afterwards. True when
// HOST\ERRC00.TXT exists afterwards.
bool JoinMailTraces(const TAppPaths& paths);

// The abnormal-mail information: after the host's administrator check, joins the records and opens
// HOST\ERRC00.TXT (the associated program, else the text editor) while the tray shows the paused
// look ("Tarnwick 停止中", Busy set). opened(path, opened) hears whether a program took it, once
// that is known (the opener must live until then). It empties MailTraceLines, so the tray offers
// it only while no check runs.
void ShowAbnormalMailInfo(Ttrnmain& form, TFileOpener& opener, TCheckHost& host,
                          std::function<void(const std::string& path, bool opened)> opened = {});
