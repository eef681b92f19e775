/*
 * Builds, reads and rewrites the two-line records of the seen-mail list, and reads their summary
 * columns back. TSeenMailList keeps the file's lines as they stand, so record i is the pair at 2*i
 * and 2*i+1. FindById builds an identifier index on its first call. Append extends that index
 * while the lines still pair up; Clear, RemoveDeleted and loading drop it. The UIDL helpers remove
 * the leading blanks before CutMailUidl, so a listing line and UIDL n give the same key.
 */
#include "check/seenlist.h"

#include <cstdio>

#include "check/checkmail.h"
#include "check/logtext.h"
#include "check/partner.h"
#include "pop3/pop3engine.h"

using tarn::ReadStatus;

std::string TSeenMailEntry::FormatSummary(bool multipart, long long size, std::string_view dateText,
                                          std::string_view from, std::string_view subject) {
  // The size field holds ten digits: LIST sizes are 32-bit, so column 12 is always the blank.
  if (size < 0) size = 0;
  // A negative size becomes 0. The cap keeps %10lld at ten characters, so the date always begins
  // at index 12.
  if (size > 9999999999LL) size = 9999999999LL;
  char head[24];
  // Example: a plain mail of 12345 bytes gives a blank, "     12345" and a blank, twelve
  // characters in all.
  std::snprintf(head, sizeof head, "%c%10lld ", multipart ? '*' : ' ', size);
  std::string line = head;
  line += tarn::PlainDateText(dateText);
  line += ",\t";
  line += tarn::OneLine(from);
  line += ",\t";
  line += tarn::OneLine(subject);
  return line;
}

TSeenMailEntry TSeenMailEntry::Make(bool multipart, long long size, std::string_view dateText, std::string_view from,
                                    std::string_view subject, std::string_view id) {
  return {FormatSummary(multipart, size, dateText, from, subject), tarn::OneLine(id)};
}

bool ParseSeenSummary(std::string_view line, TSeenSummary& out) {
  out = TSeenSummary{};
  // 33 = 1 flag + 10 size + 1 blank + 19 date + 2 separator; a shorter line cannot hold the date
  // that is read from index 12.
  if (line.size() < 33) return false;
  out.Multipart = line[0] == '*';
  std::string digits;
  for (char c : line.substr(1, 10))
    if (c != ' ') digits += c;
  long long size = 0;
  // The blanks are dropped first, so "     12345" parses as 12345; anything that is not a whole
  // number gives 0.
  out.Size = tarn::ParseWholeNumber(digits, size) ? size : 0;
  out.Date = std::string(line.substr(12, 19));
  std::string_view rest = line.substr(33);
  // Files of older versions separate From and Subject with ", " instead of ",\t".
  size_t sep = rest.find(",\t");
  // The search runs from the start of From and the first separator wins, so a ",\t" inside the
  // Subject stays in the Subject.
  if (sep == std::string_view::npos) sep = rest.find(", ");
  if (sep == std::string_view::npos) {
    out.From = out.Subject = "unknown";
  } else {
    out.From = std::string(rest.substr(0, sep));
    out.Subject = std::string(rest.substr(sep + 2));
  }
  return true;
}

TSeenMailEntry TSeenMailList::Record(size_t index) const { return {lines_[2 * index], lines_[2 * index + 1]}; }

void TSeenMailList::Clear() {
  lines_.clear();
  indexed_ = false;
}

void TSeenMailList::Append(const TSeenMailEntry& entry) {
  // After an unpaired last line the new lines pair differently: the index is built again on need.
  if (lines_.size() % 2 != 0) indexed_ = false;
  lines_.push_back(entry.Summary);
  lines_.push_back(entry.Id);
  // try_emplace keeps an existing entry, so a repeated identifier still maps to its earliest
  // record, as a full rebuild would.
  if (indexed_) firstById_.try_emplace(tarn::TrimBlanks(entry.Id), RecordCount() - 1);
}

void TSeenMailList::AppendRecords(const TSeenMailList& from, size_t first, size_t last) {
  size_t count = from.RecordCount();
  // last is inclusive; i < count stops at the end of the source list, and a first beyond last
  // appends nothing.
  for (size_t i = first; i <= last && i < count; ++i) Append(from.Record(i));
}

long TSeenMailList::FindById(std::string_view id) const {
  if (!indexed_) {
    firstById_.clear();
    // The keys are trimmed identifier lines, and the first record of each wins; an unpaired last
    // line is never indexed.
    for (size_t i = 0; i < RecordCount(); ++i) firstById_.try_emplace(tarn::TrimBlanks(lines_[2 * i + 1]), i);
    indexed_ = true;
  }
  const auto found = firstById_.find(tarn::TrimBlanks(id));
  return found == firstById_.end() ? -1 : static_cast<long>(found->second);
}

long TSeenMailList::FindByDateAndId(std::string_view dateText, std::string_view id) const {
  for (size_t i = 0; i < RecordCount(); ++i) {
    const std::string& s = lines_[2 * i];
    // The size check guards the substr(12, 19). Unlike FindById, the identifier must match
    // exactly, blanks included.
    if (s.size() >= 31 && std::string_view(s).substr(12, 19) == dateText && lines_[2 * i + 1] == id)
      return static_cast<long>(i);
  }
  return -1;
}

std::vector<std::string> TSeenMailList::Tails() const {
  std::vector<std::string> tails = lines_;
  for (size_t i = 0; i + 1 < tails.size(); i += 2)
    tails[i] = tails[i].size() > 12 ? tails[i].substr(12) : std::string();
  return tails;
}

bool TSeenMailList::RemoveDeleted(std::string_view dateText, std::string_view uidl, std::string_view pseudoUidl) {
  for (size_t i = 0; i < RecordCount(); ++i) {
    const std::string& s = lines_[2 * i];
    const std::string& id = lines_[2 * i + 1];
    if (s.size() < 31 || std::string_view(s).substr(12, 19) != dateText) continue;
    if (id == uidl || id == pseudoUidl) {
      // Both lines of the pair go, and only the first match is removed.
      lines_.erase(lines_.begin() + 2 * i, lines_.begin() + 2 * i + 2);
      indexed_ = false;  // the records after it moved up
      return true;
    }
  }
  return false;
}

std::string MailUidlOf(std::string_view listed) {
  // The blanks before it go first, so that the cut counts the UIDL's own bytes as it does for UIDL n.
  size_t b = 0;
  while (b < listed.size() && static_cast<unsigned char>(listed[b]) <= ' ') ++b;
  return tarn::TrimBlanks(CutMailUidl(listed.substr(b)));
}

bool SameMailUidl(std::string_view stored, std::string_view uidl) { return tarn::TrimBlanks(stored) == tarn::TrimBlanks(uidl); }

bool ParseUidlListingLine(std::string_view line, long long& number, std::string& uidl) {
  std::string_view numberWord, listed;
  if (!SplitUidlLine(line, numberWord, listed) || !tarn::ParseWholeNumber(numberWord, number)) return false;
  uidl = MailUidlOf(listed);
  return true;
}

ReadStatus LoadSeenMailList(const std::string& path, TSeenMailList& list) {
  list.indexed_ = false;
  return tarn::LoadLines(path, list.lines_);
}

TSeenSaveResult SaveSeenMailList(const std::string& path, const TSeenMailList& list, ReadStatus storedStatus) {
  // An empty list returns before the read status is checked, so even an unreadable file reports
  // Unchanged.
  if (list.Lines().empty()) return TSeenSaveResult::Unchanged;
  if (storedStatus == ReadStatus::Error) return TSeenSaveResult::Refused;
  // A check that found nothing new and nothing gone builds the list it read: the file is kept.
  return tarn::RewriteIfChanged(path, tarn::JoinLines(list.Lines())) ? TSeenSaveResult::Written
                                                                     : TSeenSaveResult::Failed;
}

bool WriteEmptySeenMailList(const std::string& path) { return tarn::WriteFileAtomic(path, ""); }

bool DropRequestedSeenRecords(const std::string& path, std::string_view requestText) {
  std::vector<std::string> lines;
  ReadStatus st = tarn::LoadLines(path, lines);
  if (st == ReadStatus::Missing) return true;
  if (st == ReadStatus::Error) return false;
  if (lines.empty()) return true;
  std::vector<std::string> kept;
  // Pairs are read while both lines exist, so an unpaired last line is not written back.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (tarn::IsPartnerRequested(requestText, lines[i + 1])) continue;
    kept.push_back(lines[i]);
    kept.push_back(lines[i + 1]);
  }
  return tarn::SaveLines(path, kept);
}
