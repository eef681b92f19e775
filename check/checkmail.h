// The mail in hand of a check routine, and the steps that both check modes run on it after its
// verdict: the individual log of a deleted mail, the LOG\888888 copy of a kept mail and its export
// to the partner folder, with the whole-mail fetch ("body-2") that each of them may need first.
//
// Identifiers. A UIDL is kept to 1023 bytes and a PseudoUidl to 16387 (the sizes of the fixed
// buffers the stored files were written from). Every identifier the check stores (seen-mail list,
// crash record, logs, grid) and every one it compares with a stored one goes through CutMailUidl or
// CutPseudoUidl, so an overlong identifier is cut the same way on both sides and a mail is still
// recognised on the next check.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

inline constexpr size_t kMailUidlMax = 1023;
inline constexpr size_t kPseudoUidlMax = 16387;
// The mail buffers: twice the listed size and 4100 bytes, at least 64 KiB; 5 MB when memory ran short.
inline constexpr long long kMailBufferMin = 65536;
inline constexpr long long kLowMemoryBufferSize = 5242880;

// The first kMailUidlMax (kPseudoUidlMax) bytes, with CR, LF and NUL made blanks (an identifier line
// of the seen-mail list holds nothing else).
std::string CutMailUidl(std::string_view uidl);
std::string CutPseudoUidl(std::string_view pseudoUidl);

// 2 x size + 4100 on the signed 32-bit size, at least kMailBufferMin. Sizes whose rule leaves the
// 32-bit range give kMailBufferMin, as the stored grid column always showed for them.
long long MailBufferSize(long long size);

struct TCheckMail {
  int MailNo = 0;                // message number in this session
  long long Size = 0;            // from LIST
  std::string SizeText;          // "1KB", "1,205KB"
  bool UsesUidl = true;          // the call identifies mails by UIDL
  std::string Uidl;              // cut by CutMailUidl; "" without UIDL
  std::string PseudoUidl;        // cut by CutPseudoUidl
  long long BufferSize = kMailBufferMin;  // capacity of each text below, its terminator included

  std::string HeaderText;        // decoded header of the header fetch
  std::string SecondHeaderText;  // decoded header of the body fetch
  std::string AttachmentNames;
  std::string BodyText;
  bool WholeMailHeld = false;    // the texts hold the whole mail
  bool BodyFetched = false;      // BodyText holds body text of this mail
  bool ErrorReport = false;      // the mail is the check's own error report

  // Files written for this mail in this call ("" none), and whether its raw copy reached the
  // partner folder.
  std::string DeletedLogPath;
  std::string KeptCopyPath;
  bool Exported = false;

  std::string Identifier() const { return UsesUidl ? Uidl : PseudoUidl; }
};

// The whole-mail fetch for a log or an export: the crash record's body-2 line gets its NG mark
// ("NG (TOP)" with DEBUG BODY_TOP, else "NG (RETR)") and is saved; up to DEBUG RETRY_CNT tries of
// Pop3GetMail into HeaderText, BodyText and AttachmentNames (a time-out ends them; a failed try shows
// tray frame 21 and waits 500 ms). On success WholeMailHeld and BodyFetched are set. The engine
// result (negative: the caller fails the call with its code, 17 for a log, 18 for an export).
int FetchWholeMailForLog(Ttrnmain& form, TCheckMail& mail);

enum class TMailLogResult {
  NotWanted,    // the settings and the deciding rule ask for no file
  Written,      // the file is written and listed in CallFiles
  WriteFailed,  // no file could be written (reported in the trace)
  FetchFailed,  // the whole-mail fetch failed: the caller fails the call
};

// The individual log of a mail marked "D" (LOG\yyyymm\ddhhnnss.TXT), as the settings DEBUG LOG_HED,
// LOG_BODY, LOG_BODY2, MAIL H_LINES and the deciding rule's save flags ask. With the body wanted
// whole and not held, the whole mail is fetched first. The header written is the one held before
// that fetch. A log that cannot be written traces "(%d: deleted-mail log not written)": the caller
// must then not delete the mail in this call, since nothing would tell the user what was deleted.
TMailLogResult WriteDeletedMailLogStep(Ttrnmain& form, int accountIndex, TCheckMail& mail);

// The copy of a kept mail in LOG\888888 (DEBUG LOG_NEW) and, with partnerFolder not empty (the
// exchange is on for the call), its raw copy in the partner folder with its index line appended to
// exportLines. A mail marked for deletion and not kept (DeleteFlag set, KeepFlag clear) gets
// neither. The export needs the whole mail: when it is not held it is fetched first. The copy's
// reason is the keep reason, or "新着理由 ： 削除条件に該当しない". A copy that cannot be written
// even after LOG\888888 was moved aside is left out silently (WriteFailed).
TMailLogResult WriteKeptMailCopyStep(Ttrnmain& form, int accountIndex, TCheckMail& mail, const std::string& partnerFolder,
                                     std::vector<std::string>& exportLines);

// The trace line of a deleted-mail log that could not be written.
std::string DeletedLogNotWrittenLine(int mailNo);

// TEMP\_trnhead.tmp, _trnbody.tmp, _trnfile.tmp (the engine's result files) and _trnorg.tmp (the
// raw mail of the last fetch while the partner exchange is on).
std::string ResultHeaderFile(Ttrnmain& form);
std::string ResultBodyFile(Ttrnmain& form);
std::string ResultNamesFile(Ttrnmain& form);
std::string RawMailFile(Ttrnmain& form);
