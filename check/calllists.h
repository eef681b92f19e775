// The files a call's end leaves beside its account's crash record, as they are read: the crash
// record's mark line (HOST\ERRCnn.TXT, TCallMark), the list of the call's files (HOST\ERRCnn.FIL,
// TCallList) and the deletions of killed calls (HOST\ERRCnn.DEL, TListedMails). The call writes the
// first two (TCallEnd, check/callend.h, which describes their lines); the next start and the
// account's next session read them (check/startsettle.h, check/unsettled.h, which describes the third).
//
// ---- What a read costs ----
// Lines with other keys are passed over; a file larger than kCallFilesListMaxBytes names nothing.
// Whatever stands at these names, reading one costs the program its text and a few bytes for each
// line that names something (no line is copied out), and a pass over it takes time in step with its
// size: HOST\ERRCnn.DEL is walked line by line, never held, while a list is handed on to it, a mail
// named again and again is asked for once, and no record is searched for in the whole deletion log.
//
// ---- How a long settle shares the program (TSettlePace, TTurns) ----
// The windows get their turn now and then (tarn::Yield), and a settle that may stop does so once the
// program is asked to end (Pop3EndRequested, which the end request sets with TTrayState::EndRequested).
// It stops only where a kill would leave nothing worse: before it writes a file (a file being written
// is given up whole, the old one stays), or between two files it removes; the next start, or the
// account's next session, does the rest again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

// What the list and HOST\ERRCnn.DEL are read of at most. A call writes about 1 KB for each spam it
// deletes (a DELE, a MAIL and a HEADER line and the record's eight lines, each value cut at 450
// bytes: 4 KB at most) and about 100 bytes for each other file it writes: the bound holds the list
// of a call that deletes some 60,000 spam, 16,000 at the longest, as a first check of a large
// mailbox may. Read, a file at the bound costs the program less than twice its size (see above).
// A larger file is unreadable and names nothing; HOST\ERRCnn.DEL is never made larger (a call whose
// deletions would take it past the bound hands none on: they count as made).
inline constexpr size_t kCallFilesListMaxBytes = size_t{64} << 20;

// How a settle of large files shares the program: Whole, in one go (at the program's start, before
// its windows and its end request exist: a SIGTERM then ends it at once); Yielding, giving the windows
// their turn now and then; UntilEndRequest, that, and stopping when the program is asked to end.
enum class TSettlePace { Whole, Yielding, UntilEndRequest };

// The mails beside a deleted mail in the killed call's session, as the next session looks for them:
// the older one (Down: message n-1, or n+1 where the server numbers the newest mail 1; deleted by the
// call or not) and the newer one (Up) when the call kept it, each by the hash of its UIDL and of its
// header identity (UidlIdentityHash, HeaderIdentityHash), kUnknown where the call did not know it,
// and kNone for the older one of the oldest mail.
struct TBeside {
  static constexpr uint64_t kUnknown = 0, kNone = 1;
  // Identities of the deleted mail that the killed call also saw on a mail it kept (a twin): such an
  // identity tells nothing of where the deleted mail stood.
  static constexpr uint8_t kKeptUidl = 1, kKeptHeader = 2;
  uint64_t DownUidl = kUnknown, DownHeader = kUnknown, UpUidl = kUnknown, UpHeader = kUnknown;
  uint8_t Kept = 0;
  // The neighbours are the nearest mails the call kept, past the mails it deleted beside the mail
  // (a line of five values); a line of four, of the version before, named the very next mails.
  bool Nearest = true;
  bool Known() const {
    return DownUidl != kUnknown || DownHeader != kUnknown || UpUidl != kUnknown || UpHeader != kUnknown;
  }
  bool operator==(const TBeside&) const = default;
};
// The hashes of a mail's identities, never kUnknown nor kNone.
uint64_t UidlIdentityHash(std::string_view uidl);
uint64_t HeaderIdentityHash(std::string_view date, std::string_view pseudoUidl);

// A mail of a list or of HOST\ERRCnn.DEL as the account's next session sees it: its message number in
// the killed call's session, whether that call knew it by its UIDL (else by its PseudoUidl), that
// identifier, and its header identity (Date and PseudoUidl; both "" for an entry without a HEADER
// line). The texts are views into the file as read, valid while the session looks at the mail.
struct TUnsettledMail {
  long Number = 0;
  bool ByUidl = false;
  std::string_view Identifier;
  std::string_view Date, PseudoUidl;
  bool Recorded = true;  // the entry holds the mail's deletion record (see TEntrySettle::TakeBackUntilCallEnd)
  // The killed call that handed the mail on, as HOST\ERRCnn.DEL numbers its calls (0: an entry of an
  // earlier version, whose calls are not told apart).
  unsigned long Call = 0;
  // An earlier version's entry (no CALL line): its run in the file, which stands for its call (a run
  // ends where a message number turns back or repeats, or a UIDL comes again); 0 for an entry with
  // a CALL line.
  unsigned long Run = 0;
  TBeside Beside;  // the killed call's neighbours of the mail (BESIDE; none known without the line)
  // The entry has a BESIDE line, even one that knows no neighbour: the call that wrote it decides
  // its deletions by the verdict on its QUIT (an earlier version's entry has none).
  bool BesideLine = false;
  bool HasHeader() const { return !PseudoUidl.empty(); }
  bool operator==(const TUnsettledMail&) const = default;
};

namespace callfiles {

// ---- The lines ----
// The crash record's mark line.
inline constexpr std::string_view kQuitPending = "QUIT     : NG ";
inline constexpr std::string_view kQuitGoingOut = "QUIT     : OK ";
inline constexpr std::string_view kNewMailRecords = "LOG02    : ";
// The list's lines, and those of HOST\ERRCnn.DEL.
inline constexpr std::string_view kFileLine = "FILE     : ";
inline constexpr std::string_view kDeleLine = "DELE     : ";
inline constexpr std::string_view kQuitLine = "QUIT     : OK";
inline constexpr std::string_view kWrittenLine = "WRITTEN  : ";
inline constexpr std::string_view kMailLine = "MAIL     : ";
inline constexpr std::string_view kRecordLine = "RECORD   : ";
inline constexpr std::string_view kBelowLine = "BELOW    : ";
inline constexpr std::string_view kHeaderLine = "HEADER   : ";
inline constexpr std::string_view kCallLine = "CALL     : ";
inline constexpr std::string_view kBesideLine = "BESIDE   : ";

// HOST\<format with the account's number> below the program folder.
std::string HostFilePath(const TAppPaths& paths, const char* format, int accountIndex);

// The call's lines of a log: their number, the log's length, and a checksum of them (FNV-1a, 64
// bits, over the lines with their CR LF).
struct TLogTop {
  size_t Lines = 0;
  size_t Total = 0;
  uint64_t Sum = 0;
};
uint64_t SumOfTop(const std::vector<std::string>& log, size_t lines);
// The sum of the last lines of log.
uint64_t SumOfBottom(const std::vector<std::string>& log, size_t lines);
// "<lines> <total> <sum>" as a mark line holds it.
std::string TopText(size_t lines, size_t total, uint64_t sum);
std::string TopText(const std::vector<std::string>& log, size_t lines);
bool ParseTop(std::string_view text, TLogTop& top);
// The log holds the call's lines the mark names: as many lines in all, and the same first lines.
bool HoldsTop(const std::vector<std::string>& log, const TLogTop& top);

// ---- HOST\ERRCnn.TXT: the crash record's mark ----
struct TCallMark {
  bool QuitPending = false;     // "QUIT : NG" with its top
  bool QuitOut = false;         // "QUIT : OK", with its top or without (TopKnown)
  bool TopKnown = false;        // Top holds the mark's counts
  bool NewMailRecords = false;  // "LOG02" with its top
  TLogTop Top;
};
// The mark of a crash record's lines: the first line after its ten; what follows is left from older
// writes.
TCallMark ReadCallMark(const std::vector<std::string>& lines);

// ---- Names ----
// A name as the list holds it: "LOG\", a log folder's name, "\" and a log's name.
inline constexpr std::string_view kLogFolder = "LOG\\";
bool IsListedLogName(std::string_view name);
// A written file's identity as a WRITTEN line holds it: inode, size and stamp.
std::string WrittenText(const tarn::TWrittenFile& file);

// ---- Reading ----
// How a long settle shares the program (see above).
class TTurns {
 public:
  explicit TTurns(TSettlePace pace)
      : Yields(pace != TSettlePace::Whole), MayStop(pace == TSettlePace::UntilEndRequest) {}
  // True when the settle is to stop here (and from then on): after a step, and after a larger piece
  // of work (a piece of a file read).
  bool Stop() {
    if (Stopped) return true;
    return Steps++ % kStepsPerTurn == 0 && StopNow();
  }
  bool StopNow();
  bool HasStopped() const { return Stopped; }
  // What is left is done whole: it yields, and stops no more.
  void Finish() { MayStop = false; }

 private:
  // A step is a line, a mail or a file: a few microseconds at most.
  static constexpr unsigned kStepsPerTurn = 256;
  const bool Yields;
  bool MayStop;
  unsigned Steps = 0;
  bool Stopped = false;
};

// Each line of the file at path, as LoadLines splits it (NULs read as blanks), to line(text); the
// file is read in pieces and never held whole. Missing and Error as ReadFileBytes (with the bound
// kCallFilesListMaxBytes); Ok also when line stopped the walk.
tarn::ReadStatus ForEachFileLine(const std::string& path, const std::function<bool(std::string_view)>& line);

// A part of a list's text: where it begins and how long it is (a list is read up to
// kCallFilesListMaxBytes, well within 32 bits).
struct TSpan {
  uint32_t At = 0, Size = 0;
};

// The lines of one mail of a list: from its MAIL line up to the next mail's. The HEADER, RECORD and
// BELOW lines among them are the mail's; lines with other keys are not.
struct TMailLines {
  uint32_t Begin = 0, End = 0;
};

// HOST\ERRCnn.DEL as read, and the part of a list that names mails: its text whole (NULs read as
// blanks), and where its lines name what. No line is copied out: a file at its bound costs its text
// and a few bytes for each line that names something.
struct TListedMails {
  std::string Text;
  std::vector<std::pair<TSpan, tarn::TWrittenFile>> Written;  // by name; the last line of a name
  std::vector<TMailLines> Mails;
  // HOST\ERRCnn.DEL: where each run of entries without CALL line begins (TUnsettledMail::Run), by
  // the Begin of its first mail, in order.
  std::vector<uint32_t> RunStarts;

  std::string_view Of(TSpan span) const { return std::string_view(Text).substr(span.At, span.Size); }
  TSpan SpanOf(std::string_view part) const {
    return {static_cast<uint32_t>(part.data() - Text.data()), static_cast<uint32_t>(part.size())};
  }
};

// HOST\ERRCnn.FIL as read: the mails it names, and its files.
struct TCallList : TListedMails {
  std::vector<TSpan> Files;  // FILE lines, in order
  std::vector<TSpan> Final;  // DELE lines and the logs of MAIL lines, by name
  bool Quit = false;
};

// A mail whose DELE the call saw accepted, as its lines give it: its message number in that session,
// whether the call knew it by its UIDL (else by the PseudoUidl of its header), its identifier and
// header identity, its log ("" none) and its deletion record (views into the list's text).
struct TDeletedMail {
  TUnsettledMail Mail;
  std::string_view LogName;
  std::vector<std::string_view> Record;
  // The lines of the deletion log below the killed call's records (0: not known) and their sum: while
  // they stand as they were, its record is above them, and an identical record of an earlier call
  // among them is never taken for it.
  size_t Below = 0;
  uint64_t BelowSum = 0;
};

// The value after key in line; false when the line has another key.
bool Value(std::string_view line, std::string_view key, std::string_view& value);
// The MAIL line's value into mail: number, how it was known, the log and the identifier (views into
// text).
bool ParseMail(std::string_view text, TDeletedMail& mail);
// A CALL line's value: the call's number, 0 when it is none.
unsigned long ParseCall(std::string_view text);
// A BESIDE line's value: "<down UIDL> <down header> <up UIDL> <up header> <kept>", each 16
// hexadecimal digits, "-" for kUnknown or "0" for kNone; kept: "U" and/or "H" for the identities a
// mail the call kept shared (kKeptUidl, kKeptHeader), "-" none. A version before it wrote four
// values, the very next mails' (Nearest false), and reads a line with five as one with four. False
// (beside left as it was) when it is none.
bool ParseBeside(std::string_view text, TBeside& beside);
std::string BesideText(const TBeside& beside);
// The mail whose lines `at` are, into mail (whose strings and record are reused from mail to mail).
void ReadMail(const TListedMails& list, TMailLines at, TDeletedMail& mail);

// The list at path: Ok with list filled, else as ReadFileBytes (with the bound
// kCallFilesListMaxBytes), and list empty. Empty too when the settle stopped (turns says so).
tarn::ReadStatus ReadCallList(const std::string& path, TCallList& list, TTurns& turns);
// HOST\ERRCnn.DEL at path, as ReadCallList.
// newestFirst: the account's server numbers the newest mail 1 (COUNT_RV), so that an earlier
// version's call wrote its entries with falling numbers.
tarn::ReadStatus ReadListedMails(const std::string& path, TListedMails& mails, TTurns& turns,
                                 bool newestFirst = false);
// The identity a WRITTEN line gives the file of that name; null when none.
const tarn::TWrittenFile* WrittenOf(const TListedMails& list, std::string_view name);
// The file of that name is made final by QUIT: a DELE line or a MAIL line's log names it.
bool IsFinal(const TCallList& list, std::string_view name);

// ---- Removing what a list names ----
// The program folder's log folders as the listed names lead to them: the real place of LOG looked up
// once, and each log folder's once, for a list that names thousands of files.
class TLogFolders {
 public:
  explicit TLogFolders(const TAppPaths& paths) : Paths(paths) {}

  // The full path of a listed name whose folder is a log folder of the program folder's LOG itself,
  // no link to a folder elsewhere; "" when not.
  std::string PathOf(std::string_view name);

 private:
  const TAppPaths& Paths;
  bool LogLookedUp = false;
  std::string Log;
  std::map<std::string, bool, std::less<>> Folders;
};

// Deletes the file a list names when it is an individual log directly in a log folder of the
// program folder's LOG (TLogFolders), and the very file the call wrote (written, its identity
// before it took the name): a regular file (a link is never followed) with that inode, size and
// stamp. A file another program wrote at the name later (the name was free again: the call was
// killed before its file took it, or the file went) stays. The file's write may have been cut short
// before its temporary file took the name (the name is listed before the file is written): that
// temporary file, a copy of the mail nothing else would ever remove, goes with it.
void RemoveListedLog(TLogFolders& folders, std::string_view name, const tarn::TWrittenFile* written);

}  // namespace callfiles
