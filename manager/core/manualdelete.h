// The rows, files and texts of the manual deletion window Ttrndelete, without windows.
//
// The window shows one tab per account slot (0 to 9) with the records of the account's seen-mail
// list HOST\HOSTnn.LOG (check/seenlist.h), one row per whole record. A row's date field carries a
// mark once the row no longer stands for a mail on the server: kDeletedMark (the window deleted
// it) or kNotFoundMark (a ticked mail was not found again, or several mails on the server answered
// to it, or the mailbox was empty). Marked rows cannot stay ticked, and their records leave the
// list when the window closes (PruneSeenMailList).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

inline constexpr int kDeleteTabs = 10;
inline constexpr const char* kDeletedMark = "**********";
inline constexpr const char* kNotFoundMark = "****";

// One record of a seen-mail list as a row of the window.
struct TDeleteRow {
  int Number = 0;           // the record's number in the file as loaded, from 1
  std::string Date;         // "yyyy/mm/dd hh:nn:ss", or a mark
  std::string SizeText;     // "" for 0 bytes, else whole kilobytes, "* " in front for a multipart mail
  std::string From, Subject;
  std::string To = "-", ReplyTo = "-", ReturnPath = "-";
  std::string Allowed = "-";  // "yes" kept by an allow rule, "no", "-" unknown
  std::string Id;           // the record's identifier line (UIDL or PseudoUidl)
  std::string SummaryLine;  // the record's first line as loaded
  std::string Size;         // the size in bytes as digits
  bool Checked = false;
  // A DELE of this row's mail whose fate could not be learnt (its QUIT went out unanswered, and the
  // server still listed the mail afterwards or could not be asked again): the row keeps its tick
  // unless the user takes it off, and the next run that looks for the mail settles it (deleted when
  // the mail is gone; still there and unticked, the deletion did not happen).
  bool Pending = false;
  // The individual log written for that DELE ("" none written): kept with the deletion, and a DELE
  // sent again for the mail takes it instead of a second one.
  std::string PendingLog;

  bool Marked() const { return Date == kDeletedMark || Date == kNotFoundMark; }
  // The texts of the visible columns 1 to 8 ("日付" to "許可").
  std::vector<std::string> Fields() const { return {Date, SizeText, From, Subject, To, ReplyTo, ReturnPath, Allowed}; }
};

// The size column: empty for 0 bytes, else the whole kilobytes (at least 1) as "#,###,###KB";
// "* " in front for a multipart mail, also when the size is 0.
std::string DeleteRowSizeText(long long bytes, bool multipart);

// The rows of a list's lines: one per whole record, a lone last line left out.
std::vector<TDeleteRow> DeleteRowsOf(const std::vector<std::string>& lines);

// Reads the list of one tab: its empty lines are removed and the list is rewritten at once when
// there were any. A list that could not be read gives no rows and is not touched (status Error).
tarn::ReadStatus LoadDeleteRows(const std::string& path, std::vector<TDeleteRow>& rows);

// Brings the older layouts of the ten seen-mail lists into the current one (app/oldseenlist.h).
// A list that cannot be read or rewritten stays as it was.
void MigrateSeenMailLists(const TAppPaths& paths);

// Removes the records of the marked rows from the list and rewrites it when one was removed. A
// record goes only where the row's number still holds the row's record, both lines as loaded: a
// list rewritten meanwhile (a check of another instance) keeps the records of other mails. Numbers
// beyond the file's records are passed over; a lone last line stays. False when the list could not
// be read or rewritten (it is then left whole).
bool PruneSeenMailList(const std::string& path, const std::vector<TDeleteRow>& rows);

// The manual deletions of unknown fate, kept across windows and restarts in HOST\DELPEND.TXT of the
// program folder: a row's entry is written before its DELE goes out and leaves the file once its
// QUIT was answered "+OK" (or the run learnt otherwise what became of it), so that a run stopped at
// any instant, the program killed too, leaves each of its deletions named there with its log, and
// the server may carry any of them out. The next window shows the row pending again, with the
// user's tick, and a run settles it with the log written for that DELE (manager/core/deleterun.h).
//
// One line per pending deletion (CP932, CR LF), four fields joined by a tab, and a fifth for a row
// the user unticked:
//   nn    the account's seen-mail list number, 01 to 10 (HOST\HOSTnn.LOG)
//   date  the record's date "yyyy/mm/dd hh:nn:ss"
//   id    the record's identifier line (UIDL or PseudoUidl)
//   log   the individual log written for the DELE, below the program folder ("LOG\200401\05100001.TXT"),
//         or empty when none was written
//   tick  "0": the user unticked the row, and no DELE of the mail goes out again. Left out for a
//         ticked row ("1" is read as ticked too), so that a program of the four-field form (older
//         versions) still reads the ticked entries. The previous version reads the fifth field as
//         this one does: an unticked entry stays unticked there. A program of the four-field form
//         passes over an unticked (five-field) entry: its row comes back an ordinary, unticked one
//         there, the entry goes at that program's next save of the file, and the row's log stays.
// In a field the bytes NUL, tab, LF, CR and "%" are written "%00", "%09", "%0A", "%0D" and "%25", so
// that no identifier a server sends can break a line or a field. None of them is a trail byte of a
// double-byte character. A line of another form (a raw NUL in it too) is passed over, and the lines
// after it are read. The file goes when no deletion is pending.
inline constexpr const char* kPendingDeletionsFile = "HOST\\DELPEND.TXT";
// An entry takes about 60 bytes and a few hundred at most are ever pending (each stands for a
// session whose QUIT went unanswered); the longest identifiers the lists keep make one about 3 KB.
// A larger file is damage (a copy gone wrong, another program's data): it is not read, so that
// opening the window costs no more than this, and it is left as it is.
inline constexpr long long kPendingDeletionsMaxBytes = 1024 * 1024;
struct TPendingDeletion {
  int Slot = 0;  // the account slot 0 to 9
  std::string Date, Id;
  std::string Log;      // relative to the program folder, Windows style; "" none
  bool Ticked = true;   // false: the user unticked the row
  bool operator==(const TPendingDeletion&) const = default;
  // One record's entry: the account, the date and the identifier.
  bool SameRecord(const TPendingDeletion& o) const { return Slot == o.Slot && Date == o.Date && Id == o.Id; }
};
// The first line of the individual logs the window writes.
inline constexpr const char* kManualDeletionReason = "削除理由 ： 手動削除";
// The individual log a pending entry names (its log field) as a path below the program folder, for
// the row to keep and to remove with a deletion that did not happen: "" unless it is a regular file
// (not a link) where this window writes its logs, LOG\yyyymm\ddhhnnss.TXT (or .001 to .999), with
// its folder below the program folder's LOG folder once ".." and links are resolved (that one
// resolved too), and one that begins with the window's reason line (kManualDeletionReason). So no
// entry (a damaged or crafted file) makes the window take or remove a file outside it, or one of the
// program's own logs there, nor a log of the check's that took a name the window had kept for a log
// it never wrote.
std::string PendingLogPath(const TAppPaths& paths, const std::string& stored);
// Removes a pending deletion's log when it still is such a file (its place is looked at again, the
// folder resolved, so a folder turned into a link meanwhile leads nowhere); anything else stays.
void RemovePendingLog(const TAppPaths& paths, const std::string& path);
// A pending entry's log (its log field) that is not there: the run was stopped while it wrote it,
// before the file took its name. The temporary file of that write (the name with
// tarn::kTemporarySuffix), a copy of the mail that nothing else names, is removed when it is a
// regular file where the window writes its logs (as PendingLogPath resolves them).
void RemoveUnwrittenPendingLog(const TAppPaths& paths, const std::string& stored);
// Missing: no file, no entries. Error: it could not be read, or it is larger than
// kPendingDeletionsMaxBytes (tooLarge, when given, then true); either way it must not be rewritten.
tarn::ReadStatus LoadPendingDeletions(const std::string& path, std::vector<TPendingDeletion>& entries,
                                      bool* tooLarge = nullptr);
// Rewrites the file (temp + rename, 0600), or removes it when entries is empty. False on failure.
bool SavePendingDeletions(const std::string& path, const std::vector<TPendingDeletion>& entries);
// What the window says once when the file could not be read at its load: its path and that it stays
// as it is.
std::string PendingDeletionsUnreadText(const std::string& path, bool tooLarge);

// The tab's caption "%x. %s": the host, or the display name ("=" or "＝" in front when the host
// begins with one).
std::string DeleteTabCaption(int slot, std::string_view display, std::string_view host);

// The sender items of a From: the address, the address with its digits as "?", its @domain and the
// domain with its digits as "?" (the wildcard forms empty when they equal the plain ones). All
// empty when the From holds no address; the domains empty without a domain part.
struct TSenderItems {
  std::string Address, AddressWild, Domain, DomainWild;
};
TSenderItems SenderItemsOf(std::string_view from);
inline constexpr const char* kAllowItemSuffix = " を許可リストに登録";
inline constexpr const char* kDenyItemSuffix = " を禁止リスト@差出人に登録";
inline constexpr const char* kDenyAndTickItemSuffix = " を禁止リスト@差出人に登録＆削除対象に指定";
// The text an item registers: its caption up to the first blank.
std::string RegisteredTextOf(std::string_view caption);

// The clipboard text of the keys: 'C' and 'Q' the heading and the rows as quoted, comma-separated
// fields (plain instead of quoted while Shift is held; 'Q' guards fields that begin with "="
// against spreadsheet formulas); 'F', 'S', 'T', 'R', 'E' one column per line. Every line ends with
// CR LF. "" for another key.
std::string DeleteRowsClipboardText(const std::vector<const TDeleteRow*>& rows, char key, bool shift);

// The pattern that finds a row's record in the new-mail log (its lines joined by CR LF): the date
// and the identifier are quoted byte by byte, so no identifier a server sends can change it.
std::string ExtraFieldsPattern(const TDeleteRow& row);
// Takes To, Reply-To, Return-Path and the allowed mark from the matched record text.
void ApplyExtraFields(std::string_view matched, TDeleteRow& row);

// The column sort: column 0 the record numbers, 2 and 10 the size texts without "* " (both as
// right-aligned text), the others their texts byte by byte. tag is the column's sort direction: 0
// before the first sort (which then runs descending for column 0, ascending for the others); it
// changes sign after each sort, so the next one runs the other way.
void SortDeleteRows(std::vector<TDeleteRow>& rows, int column, int& tag);

// Status panel texts.
std::string DeleteSavePanelText(bool wholeMails, bool headers);
std::string DeleteCountPanelText(std::string_view tabCaption, int unmarked);
// pending: the ticked rows among them whose earlier deletion is still of unknown fate; unticked: the
// rows of such a deletion the user unticked, which the next run looks up without deleting them.
std::string DeleteCandidatePanelText(int ticked, int unmarked, int pending = 0, int unticked = 0);
// The part of the candidate panel's text that counts those rows ("" when there are none): the end
// of DeleteCandidatePanelText, which the window keeps whole where the status line is short.
std::string PendingCountsText(int pending, int unticked);
// The mark in the number column of a row whose deletion is of unknown fate (TDeleteRow::Pending),
// and the row's tip: why it is ticked without the user ticking it this time, or what unticked means.
inline constexpr const char* kPendingRowMark = "※";
std::string PendingRowTip(bool ticked);
