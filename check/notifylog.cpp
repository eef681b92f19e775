#include "check/notifylog.h"

#include "check/logtext.h"
#include "platform/fileio.h"
#include "platform/lines.h"

using tarn::ReadStatus;

std::vector<std::string> TNotifyLogRecord::Lines() const {
  return {"Date: " + tarn::OneLine(Date), "From: " + tarn::OneLine(From), "Subject: " + tarn::OneLine(Subject),
          "HostName: " + tarn::OneLine(HostName), tarn::OneLine(KeyLine)};
}

TNotifyLogRecord NotifyLogRecordFromRow(const TStatusGridRow& row) {
  TGeneralLogRecord g = GeneralLogRecordFromRow(row, true);
  return {g.Date, g.From, g.Subject, g.HostName, g.KeyLine};
}

std::vector<TNotifyLogRecord> ParseNotifyLog(const std::vector<std::string>& lines) {
  auto after = [](const std::string& line, std::string_view name) {
    return line.compare(0, name.size(), name) == 0 ? line.substr(name.size()) : line;
  };
  std::vector<TNotifyLogRecord> records;
  for (size_t i = 0; i + 5 <= lines.size(); i += 5)
    records.push_back({after(lines[i], "Date: "), after(lines[i + 1], "From: "), after(lines[i + 2], "Subject: "),
                       after(lines[i + 3], "HostName: "), lines[i + 4]});
  return records;
}

namespace {

// The lines of a file as LoadLines reads them, each followed by CR LF: the text SaveLines writes
// back of them, and how many they are. The caller keeps the bytes only.
ReadStatus ReadLinesText(const std::string& path, std::string& text, size_t& lineCount) {
  std::string bytes;
  const ReadStatus st = tarn::ReadFileBytes(path, bytes);
  if (st != ReadStatus::Ok) return st;
  for (char& c : bytes)
    if (c == '\0') c = ' ';
  text.reserve(bytes.size() + 2);
  tarn::ForEachLine(bytes, [&](std::string_view line) {
    text += line;
    text += "\r\n";
    ++lineCount;
    return true;
  });
  return st;
}

void AppendLines(std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
}

// The records of rows 1..count (rowAt(i) gives row i) on top of LOG02 and LOG99, the first row on
// top, each file written as one text: a large mailbox's first check has a record for most of its
// mails, and a string for each of their lines would take several times their bytes.
template <class RowAt>
TNewMailLogResult WriteRecords(const TAppPaths& paths, int count, RowAt rowAt,
                               const TNewMailLogSaveHook& beforeSave) {
  bool anyKept = false;
  for (int i = 1; i <= count && !anyKept; ++i)
    if (MailMarkFromText(rowAt(i)[kColMark]) != TMailMark::Delete) anyKept = true;
  if (!anyKept) return TNewMailLogResult::NothingToDo;

  std::string old02, old99;
  size_t stored02 = 0, stored99 = 0;
  if (ReadLinesText(paths.Log02(), old02, stored02) == ReadStatus::Error ||
      ReadLinesText(paths.Log99(), old99, stored99) == ReadStatus::Error)
    return TNewMailLogResult::Unreadable;

  // One file after the other: LOG99's records are made once LOG02's text is written and gone.
  auto write = [&](const std::string& path, std::string& old, size_t oldLines, bool newMailLog) {
    // Measured first, so that the text is made in one piece of its own size.
    std::string text;
    size_t size = 0, callLines = 0;
    for (bool measuring : {true, false}) {
      if (!measuring) text.reserve(size + old.size());
      for (int i = 1; i <= count; ++i) {
        const TStatusGridRow row = rowAt(i);
        const TMailMark mark = MailMarkFromText(row[kColMark]);
        if (mark == TMailMark::Delete || (!newMailLog && !IsNotified(mark))) continue;
        const std::vector<std::string> lines =
            newMailLog ? GeneralLogRecordFromRow(row, true).Lines() : NotifyLogRecordFromRow(row).Lines();
        if (measuring) {
          for (const std::string& line : lines) size += line.size() + 2;
          callLines += lines.size();
        } else {
          AppendLines(text, lines);
        }
      }
    }
    if (newMailLog && beforeSave) beforeSave(text, callLines, callLines + oldLines);
    text += old;
    std::string().swap(old);
    return tarn::WriteFileAtomic(path, text);
  };
  bool ok = write(paths.Log02(), old02, stored02, true);
  ok = write(paths.Log99(), old99, stored99, false) && ok;
  return ok ? TNewMailLogResult::Written : TNewMailLogResult::SaveFailed;
}

}  // namespace

TNewMailLogResult WriteNewMailRecords(const TAppPaths& paths, const std::vector<TStatusGridRow>& rows,
                                      const TNewMailLogSaveHook& beforeSave) {
  return WriteRecords(
      paths, static_cast<int>(rows.size()),
      [&rows](int i) -> const TStatusGridRow& { return rows[static_cast<size_t>(i - 1)]; }, beforeSave);
}

TNewMailLogResult WriteNewMailRecords(const TAppPaths& paths, const TStringGrid& grid, int handledCount,
                                      const TNewMailLogSaveHook& beforeSave) {
  return WriteRecords(
      paths, handledCount, [&grid](int i) { return StatusGridRow(grid, i); }, beforeSave);
}

bool PublishNotifyLog(const TAppPaths& paths, bool anyNotified) {
  bool ok = true;
  if (anyNotified) ok = tarn::CopyFileBytes(paths.Log99(), paths.Log03(), false);
  tarn::RemoveFile(paths.Log99());
  return ok;
}
