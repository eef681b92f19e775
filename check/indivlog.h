// TIndividualLog: one file per handled mail, saying why it was deleted or kept, followed by the
// decoded mail.
//
//   LOG\yyyymm\ddhhnnss.TXT        a deleted mail (LOG\000000\ for a mail without a usable date)
//   LOG\888888\yyyymmddhhnnss.TXT  a kept mail
// The digits are the mail's own date, not the time of the check; when the name is taken the
// extension becomes .001 to .999, the first free one.
//
// Layout (CP932, CR LF): the info block, lines of a key, " ： " and a value -
//   削除理由 ： ... / 新着理由 ： ...   (may span lines: a "コメント ： " line of the deciding entry)
//   アカウント ： display <host>
//   サイズ ： [* ]1,205KB
//   添付ファイル名 ： "a.zip","b.txt"   (multipart mails with attachment names only)
//   識別情報 ： <UIDL or PseudoUidl>
// an empty line, the decoded header (ending with its engine stamp line) followed by one more line
// break, and the body followed by one line break when one is written.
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

class TCallEnd;

inline constexpr const char* kKeptLogFolder = "888888";
inline constexpr const char* kNoReasonKeepText = "新着理由 ： 削除条件に該当しない";

struct TIndividualLogInfo {
  std::string Reason;           // DeleteReason, KeepReason, or kNoReasonKeepText
  std::string AccountLabel;     // tarn::AccountLabel(POP3Display, POP3HostName)
  bool Multipart = false;
  std::string SizeText;
  std::string AttachmentNames;  // as the fetch delivers them; written for multipart mails only
  std::string Identifier;       // MailUidl while the account uses UIDL, else MailPseudoUidl
  bool WithIdentifier = true;   // the manual deletion's logs have no identifier line
  std::string HeaderText;       // the decoded header
  bool HasBody = false;
  std::string BodyText;
};
// The file's bytes. Line ends of the reason, header and body become CR LF; the reason loses empty
// lines and trailing line breaks, since the info block ends at the first empty line.
std::string BuildIndividualLog(const TIndividualLogInfo& info);

// The folder of a log: LOG/yyyymm (deleted) or LOG/888888 (kept), below the program folder.
std::string IndividualLogFolder(const TAppPaths& paths, std::string_view dateText, bool kept);
// Candidate n of a log's name: 0 the ".TXT" name, 1 to 999 the ".%03d" names.
std::string IndividualLogCandidate(const TAppPaths& paths, std::string_view dateText, bool kept, int n);
// What the readers of a log's head (its info block, the mail's header, a preview's first body
// lines) read of it at most: a header is far shorter, and a log of any size, or a sparse file that
// claims terabytes at a log's name, costs no more.
inline constexpr size_t kIndividualLogHeadBytes = size_t{4} << 20;

// The names of the folders of LOG\ that hold individual logs (six digits from "000000" to "888888")
// and of the logs in them (ddhhnnss up to "31235959", or yyyymmddhhnnss, then ".TXT" in any case or
// ".001" to ".999"): the only files the start-up purge and the settling of a killed call's files
// (check/startsettle.h, check/unsettled.h) ever delete.
bool IsIndividualLogFolderName(std::string_view name);
bool IsIndividualLogFileName(std::string_view name);

// Creates the log's folder when missing and picks the first candidate that does not exist. For a
// kept mail exported to a partner folder (partnerFolder not empty) the export name of the
// candidate (PartnerExportName) must be free there too, so that neither an earlier log nor an
// earlier partner copy is ever replaced. Names in `taken` (chosen for logs not yet written) are
// passed over as well. "" when every name of that second is taken.
std::string ChooseIndividualLogPath(const TAppPaths& paths, std::string_view dateText, bool kept,
                                    const std::string& partnerFolder = "", const std::vector<std::string>& taken = {});

// Writes a deleted mail's log; on success the path is added to CallFiles of TCheckRunState. A failure
// is not reported further (the mail is handled on). With callEnd, the path is named before the write
// in the list of the call's files that a killed call leaves for the next run, and its identity before
// it takes its name (TCallEnd, check/callend.h).
bool WriteDeletedMailLog(const std::string& path, std::string_view bytes, TCallEnd* callEnd = nullptr);
// Writes a kept mail's log; when that fails, LOG\888888 is moved aside (RotateNewMailFolder) and
// the same path is written once more. On success the path is added to CallFiles; named first as
// above.
bool WriteKeptMailLog(const TAppPaths& paths, const std::string& path, std::string_view bytes,
                      TCallEnd* callEnd = nullptr);

// Renames LOG\888888 to the first of LOG\888000 .. LOG\888887 that does not exist as a folder and
// creates a new, empty LOG\888888. True when both steps succeeded; a failed rename or creation goes
// on with the next number; false after 888887.
bool RotateNewMailFolder(const TAppPaths& paths);

// The preview of a log's body (or of a plain mail's): at most ten body lines, each followed by
// "\n", then "_" when the body ended within them or "..." when it was cut; "" for no body.
// Also left in MailPreviewText().
std::string ReadMailPreview(const std::string& path);
std::string& MailPreviewText();

// Finds the individual log of a menu or pop-up entry: the first date "yyyy/mm/dd hh:mm:ss" in the
// entry gives the name, the text after "KB　" is compared with the log's sender and subject, and
// the identifier (when the log has one) must equal the entry's. Candidates are tried .TXT first,
// then .001 on; the search stops at the first missing name. With open set the log is opened (a
// ".TXT" log with its association, a numbered one or a failed association in the text editor),
// after the host's administrator check (refused: true, nothing opened); opened(path, opened) hears
// whether a program took it, once that is known (the opener must live until then). Without open,
// its preview is read and the result says whether it is not empty.
bool FindIndividualLog(Ttrnmain& form, std::string_view entryText, bool kept, std::string_view identifier,
                       bool open, TFileOpener& opener, TCheckHost& host,
                       std::function<void(const std::string& path, bool opened)> opened = {});

// Deletes the individual logs in LOG\000000 .. LOG\888888 (six-digit folders, rotated ones
// included) older than the given number of days, and removes the folders this empties, except
// LOG\000000 and LOG\888888. Only files named as logs are touched, never one without write
// permission. now is the current time (seconds since 1970). days below 1 does nothing.
void PurgeOldIndividualLogs(const std::string& logFolder, int64_t now, int days);
