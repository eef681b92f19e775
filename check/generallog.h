// The general logs LOG\LOG01.TXT (deleted mails) and LOG\LOG02.TXT (kept new mails): eight-line
// records, newest first, no header and no empty line.
//
//   Return-Path: <value>
//   Date: yyyy/mm/dd hh:nn:ss
//   From: <value>
//   Reply-To: <value>
//   To: <value>
//   Subject: <value>
//   HostName: display <host>   (or the host alone)
//   <key line>
//
// The key line: column 1 "*" for a multipart mail or a blank; from column 2 the size text ending in
// "KB"; in LOG02 "$$" (kept by an allow or keep rule) or "##", then "%%" when the mail was not
// notified; dashes up to column 40; from column 41 the identifier (UIDL or PseudoUidl). The
// management screen may put a colour "%08X" in columns 31-38 followed by "--".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/statusgrid.h"

struct TGeneralLogRecord {
  std::string ReturnPath;
  std::string Date;
  std::string From;
  std::string ReplyTo;
  std::string To;
  std::string Subject;
  std::string HostName;
  std::string KeyLine;

  // The eight lines in file order. Values are kept on their line (CR, LF and NUL become blanks).
  std::vector<std::string> Lines() const;
};

// The key line. newMailLog adds the allow mark ("$$" for "n" and "h", "##" for "N" and "H") and
// the silence mark ("%%" for "H" and "h"); the deletion log carries neither.
std::string MakeGeneralLogKeyLine(bool multipart, std::string_view sizeText, TMailMark mark, bool newMailLog,
                                  std::string_view identifier);
// A key line from its parts, as the management screen writes a record back: head is columns 1 to
// n ("*" or a blank, then the size text), marks follow it ("$$", "##", "%%", "$$%%", "##%%" or
// ""); dashes fill up to column 40, and what passes column 40 is cut. A colour ("%08X") goes into
// columns 31-38 followed by "--". The identifier follows from column 41 unless it is empty.
std::string ComposeGeneralLogKeyLine(std::string_view head, std::string_view marks, std::string_view colour,
                                     std::string_view identifier);

// What the readers take from a key line.
struct TGeneralLogKey {
  bool Multipart = false;
  std::string SizeText;    // from column 2 to the end of the first "KB"
  bool AllowMark = false;  // "$$" after the size
  bool NewMark = false;    // "##" after the size
  bool Silent = false;     // "%%" at a position from 3 to 39
  std::string Colour;      // columns 31-38 when they are not dashes
  std::string Identifier;  // from column 41
};
// False when the line is not a key line (shorter than 40 characters, or no "KB").
bool ParseGeneralLogKeyLine(std::string_view line, TGeneralLogKey& out);

// Records of a log, as many whole eight-line records as the lines hold. A record whose field lines
// do not begin with their names is still returned, with the text after the first ": " of each
// line, so that a hand-edited log does not make a reader lose its place.
std::vector<TGeneralLogRecord> ParseGeneralLog(const std::vector<std::string>& lines);

// The record of a handled mail from its row of the status grid (columns 2-12). The identifier is
// the UIDL column while it is set (accounts identified by UIDL), else the PseudoUidl column.
TGeneralLogRecord GeneralLogRecordFromRow(const TStatusGridRow& row, bool newMailLog);

// Puts a record on top of a log in memory (the run's deletion log, or LOG02 being written).
void InsertGeneralLogRecord(std::vector<std::string>& log, const TGeneralLogRecord& record);

// Records put on top of a log one after another, each above the ones before it, as
// InsertGeneralLogRecord puts them. Inserting each at the top would move the whole log every time,
// which grows with the square of a large mailbox's mails; the inserter holds them and puts them in
// place at once, in the same order, at Flush or when it ends (also when a failure ends the loop that
// fills it).
class TLogTopInserter {
 public:
  explicit TLogTopInserter(std::vector<std::string>& log) : log_(log) {}
  ~TLogTopInserter() { Flush(); }
  TLogTopInserter(const TLogTopInserter&) = delete;
  TLogTopInserter& operator=(const TLogTopInserter&) = delete;

  void Insert(std::vector<std::string> recordLines) { records_.push_back(std::move(recordLines)); }
  void Flush();

 private:
  std::vector<std::string>& log_;
  std::vector<std::vector<std::string>> records_;  // in the order they were inserted
};
