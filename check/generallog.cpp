/*
 * Reads and writes the eight-line records of the general logs. Lines() and ParseGeneralLog convert
 * between a record's fields and the fixed field order of kFieldNames. MakeGeneralLogKeyLine picks
 * a key line's marks, and ComposeGeneralLogKeyLine lays them out in fixed columns that
 * ParseGeneralLogKeyLine reads back. GeneralLogRecordFromRow fills a record from a status grid
 * row. InsertGeneralLogRecord and TLogTopInserter put records on top of a log so it stays newest
 * first.
 */
#include "check/generallog.h"

#include "check/logtext.h"

namespace {

constexpr const char* kFieldNames[7] = {"Return-Path: ", "Date: ", "From: ", "Reply-To: ",
                                        "To: ",           "Subject: ", "HostName: "};

// A line that starts with its expected name loses just that name. Otherwise the text after the
// first ": " is taken, or the whole line when there is none.
std::string FieldValue(const std::string& line, std::string_view name) {
  if (line.compare(0, name.size(), name) == 0) return line.substr(name.size());
  size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

}  // namespace

std::vector<std::string> TGeneralLogRecord::Lines() const {
  const std::string* values[7] = {&ReturnPath, &Date, &From, &ReplyTo, &To, &Subject, &HostName};
  std::vector<std::string> lines;
  lines.reserve(8);
  // OneLine keeps each value on a single line, so each record stays exactly eight lines, the
  // stride ParseGeneralLog reads by.
  for (int i = 0; i < 7; ++i) lines.push_back(kFieldNames[i] + tarn::OneLine(*values[i]));
  lines.push_back(tarn::OneLine(KeyLine));
  return lines;
}

std::string MakeGeneralLogKeyLine(bool multipart, std::string_view sizeText, TMailMark mark, bool newMailLog,
                                  std::string_view identifier) {
  std::string head(1, multipart ? '*' : ' ');
  head += sizeText;
  std::string marks;
  if (newMailLog) {
    // Only the new-mail log gets marks: "$$" when a rule kept the mail, "##" when not, then "%%"
    // for a silent mail.
    marks = IsKeptByRule(mark) ? "$$" : "##";
    if (IsSilent(mark)) marks += "%%";
  }
  return ComposeGeneralLogKeyLine(head, marks, "", identifier);
}

std::string ComposeGeneralLogKeyLine(std::string_view head, std::string_view marks, std::string_view colour,
                                     std::string_view identifier) {
  std::string line(head);
  line += marks;
  // The line is padded with dashes and then cut to 40 characters: " 12KB##" (7 characters) gets 33
  // dashes. A head plus marks longer than 40 is cut as well.
  line += std::string(40, '-');
  line.resize(40);
  if (!colour.empty()) {
    // The colour cuts the line back to 30 characters, so its eight characters and "--" fill
    // columns 31-40 and the identifier still starts at column 41.
    line.resize(30);
    line += colour;
    line += "--";
  }
  line += identifier;
  return line;
}

bool ParseGeneralLogKeyLine(std::string_view line, TGeneralLogKey& out) {
  out = TGeneralLogKey{};
  if (line.size() < 40) return false;
  // The search skips column 1, the multipart mark, and "KB" must start before column 41. For "
  // 12KB", kb is 3 and substr(1, 4) gives "12KB".
  size_t kb = line.find("KB", 1);
  if (kb == std::string_view::npos || kb >= 40) return false;
  out.Multipart = line[0] == '*';
  out.SizeText = std::string(line.substr(1, kb + 1));
  std::string_view after = line.substr(kb + 2);
  out.AllowMark = after.substr(0, 2) == "$$";
  out.NewMark = after.substr(0, 2) == "##";
  // The silence mark is searched from index 2, only within the first 40 columns.
  size_t silent = line.substr(0, 40).find("%%", 2);
  out.Silent = silent != std::string_view::npos && silent <= 38;
  // Columns 31-38 count as a colour unless they are all dashes; a line exactly 40 characters long
  // gives an empty identifier.
  std::string_view colour = line.substr(30, 8);
  if (colour != "--------") out.Colour = std::string(colour);
  out.Identifier = std::string(line.substr(40));
  return true;
}

std::vector<TGeneralLogRecord> ParseGeneralLog(const std::vector<std::string>& lines) {
  std::vector<TGeneralLogRecord> records;
  // Only whole records are read; leftover lines fewer than eight are dropped.
  for (size_t i = 0; i + 8 <= lines.size(); i += 8) {
    TGeneralLogRecord r;
    std::string* values[7] = {&r.ReturnPath, &r.Date, &r.From, &r.ReplyTo, &r.To, &r.Subject, &r.HostName};
    for (int f = 0; f < 7; ++f) *values[f] = FieldValue(lines[i + f], kFieldNames[f]);
    r.KeyLine = lines[i + 7];
    records.push_back(std::move(r));
  }
  return records;
}

TGeneralLogRecord GeneralLogRecordFromRow(const TStatusGridRow& row, bool newMailLog) {
  TGeneralLogRecord r;
  r.ReturnPath = row[kColReturnPath];
  r.Date = row[kColDate];
  r.From = row[kColFrom];
  r.ReplyTo = row[kColReplyTo];
  r.To = row[kColTo];
  r.Subject = row[kColSubject];
  r.HostName = row[kColHost];
  const std::string& id = row[kColUidl].empty() ? row[kColPseudoUidl] : row[kColUidl];
  r.KeyLine = MakeGeneralLogKeyLine(row[kColMultipart] == "*", row[kColSize], MailMarkFromText(row[kColMark]),
                                    newMailLog, id);
  return r;
}

void InsertGeneralLogRecord(std::vector<std::string>& log, const TGeneralLogRecord& record) {
  std::vector<std::string> lines = record.Lines();
  // Each record goes above all earlier ones, which moves the whole log on every call.
  log.insert(log.begin(), lines.begin(), lines.end());
}

void TLogTopInserter::Flush() {
  if (records_.empty()) return;
  std::vector<std::string> top;
  // records_ holds records in insertion order, so walking it backwards puts the last one on top,
  // as repeated InsertGeneralLogRecord calls would, with the log moved only once.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it)
    top.insert(top.end(), std::make_move_iterator(it->begin()), std::make_move_iterator(it->end()));
  records_.clear();
  log_.insert(log_.begin(), std::make_move_iterator(top.begin()), std::make_move_iterator(top.end()));
}
