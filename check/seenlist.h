// The seen-mail list HOST\HOSTnn.LOG of an account: the mails that were on the server after the
// account's last successful check, newest first, two lines per mail.
//
// Line 1, the summary, has fixed columns that every reader relies on:
//   col 1      "*" for a multipart mail, else a blank
//   cols 2-11  the size in bytes from LIST, right-aligned ("%10d")
//   col 12     a blank
//   cols 13-31 the date "yyyy/mm/dd hh:nn:ss" (Japan time, no "-" mark)
//   cols 32-33 ",\t", then From, ",\t", Subject (both cut for logs)
// Line 2, the identifier: the server's UIDL, or the PseudoUidl "%08X-%08X: %s" for an account that
// does not use UIDL. It holds nothing but the identifier.
//
// An empty file is a valid list without records; a last odd line belongs to no record.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/oldseenlist.h"
#include "platform/fileio.h"

struct TSeenMailEntry {
  std::string Summary;  // line 1
  std::string Id;       // line 2

  // " %10d %s,\t%s,\t%s" (or "*%10d ..." for a multipart mail) from the mail's values. From and
  // Subject are expected cut by TruncateForLog already; line breaks in them become blanks.
  static std::string FormatSummary(bool multipart, long long size, std::string_view dateText,
                                   std::string_view from, std::string_view subject);
  static TSeenMailEntry Make(bool multipart, long long size, std::string_view dateText, std::string_view from,
                             std::string_view subject, std::string_view id);
};

// A summary line as the tray menus and the manual deletion window read it.
struct TSeenSummary {
  bool Multipart = false;
  long long Size = 0;    // columns 2-11 with the blanks removed; 0 when not a number
  std::string Date;      // columns 13-31
  std::string From;      // "unknown" when the line has no separator
  std::string Subject;   // "unknown" when the line has no separator
};
// False when the line is shorter than its fixed columns (33 characters).
bool ParseSeenSummary(std::string_view line, TSeenSummary& out);

class TSeenMailList {
 public:
  TSeenMailList() = default;
  explicit TSeenMailList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The file's lines, two per record.
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear();

  size_t RecordCount() const { return lines_.size() / 2; }
  bool Empty() const { return lines_.empty(); }
  TSeenMailEntry Record(size_t index) const;
  void Append(const TSeenMailEntry& entry);
  // Appends the stored records first..last (inclusive, record indexes) of another list, unchanged.
  void AppendRecords(const TSeenMailList& from, size_t first, size_t last);

  // Index of the first record whose identifier line equals id but for blanks around either (records
  // taken from padded UIDL listing lines kept them), -1 when none. A check looks up every mail of the
  // mailbox here, so the first lookup builds an index of the identifiers that the list's changes keep
  // in step.
  long FindById(std::string_view id) const;
  // Index of the first record whose date (columns 13-31) equals dateText and whose identifier is
  // pseudoUidl: a mail recognised by its PseudoUidl. -1 when none.
  long FindByDateAndId(std::string_view dateText, std::string_view id) const;
  // The copy whose summary lines have lost their first 12 characters (flag, size, blank), so that
  // they begin with the date.
  std::vector<std::string> Tails() const;
  // Removes the first record whose columns 13-31 equal dateText and whose identifier equals uidl
  // or pseudoUidl (a mail deleted on the server in this call). True when one was removed.
  bool RemoveDeleted(std::string_view dateText, std::string_view uidl, std::string_view pseudoUidl);

 private:
  friend tarn::ReadStatus LoadSeenMailList(const std::string& path, TSeenMailList& list);

  std::vector<std::string> lines_;
  // Identifier line -> index of the first record that has it; valid while indexed_.
  mutable std::unordered_map<std::string, size_t> firstById_;
  mutable bool indexed_ = false;
};

// A mail's UIDL as every check and deletion takes it, whichever command gave it (the identifier
// SplitUidlLine, pop3/pop3engine.h, takes from a listing line or the answer to UIDL n): without the
// blanks around it, and cut by CutMailUidl (check/checkmail.h) after the blanks before it are gone,
// so that a server that pads its listing lines cannot make a mail look new once UIDL n names it.
std::string MailUidlOf(std::string_view listed);
// Whether a stored identifier (seen-mail record, log key line) names the mail of this UIDL: equal
// but for blanks around either, which records taken from padded listing lines kept.
bool SameMailUidl(std::string_view stored, std::string_view uidl);
// A UIDL listing line "n uidl" as SplitUidlLine reads it: its message number (a whole number) and
// the mail's UIDL by MailUidlOf; false when the line has no such number or no identifier.
bool ParseUidlListingLine(std::string_view line, long long& number, std::string& uidl);

// Reads the list. Missing: an empty list (status Missing). Error: the file exists but could not be
// read; the list is empty and the caller must not write a list built from it over the file.
tarn::ReadStatus LoadSeenMailList(const std::string& path, TSeenMailList& list);

enum class TSeenSaveResult {
  Written,    // the file holds the new list
  Unchanged,  // the new list has no line: the stored list stays as it was
  Refused,    // the stored file could not be read when the call began: it is not replaced
  Failed,     // the write failed; the old file is whole
};
// Saves the list built by a call over the stored one, through the safe rewrite. storedStatus is
// the status with which the call read the stored list: a list that could not be read is never
// replaced by the records of one call, which would forget every mail the call did not visit.
TSeenSaveResult SaveSeenMailList(const std::string& path, const TSeenMailList& list, tarn::ReadStatus storedStatus);

// An empty mailbox empties the list (a 0-byte file). False when the write failed.
bool WriteEmptySeenMailList(const std::string& path);

// Drops every record whose identifier line is requested (the partner program's deletion
// requests; requestText as PartnerRequestText builds it) and writes the remaining records back
// in their order, an unpaired last line dropped. A missing or empty file is left alone (true).
// False, with the file untouched, when it could not be read or the rewrite failed.
bool DropRequestedSeenRecords(const std::string& path, std::string_view requestText);
