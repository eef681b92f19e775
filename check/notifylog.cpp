#include "check/notifylog.h"

#include "check/logtext.h"
#include "platform/fileio.h"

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

TNewMailLogResult WriteNewMailRecords(const TAppPaths& paths, const std::vector<TStatusGridRow>& rows,
                                      const TNewMailLogSaveHook& beforeSave) {
  bool anyKept = false;
  for (const auto& row : rows)
    if (MailMarkFromText(row[kColMark]) != TMailMark::Delete) anyKept = true;
  if (!anyKept) return TNewMailLogResult::NothingToDo;

  std::vector<std::string> log02, log99;
  if (tarn::LoadLines(paths.Log02(), log02) == ReadStatus::Error ||
      tarn::LoadLines(paths.Log99(), log99) == ReadStatus::Error)
    return TNewMailLogResult::Unreadable;
  const size_t stored02 = log02.size();

  {
    TLogTopInserter top02(log02), top99(log99);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      TMailMark mark = MailMarkFromText((*it)[kColMark]);
      if (mark == TMailMark::Delete) continue;
      top02.Insert(GeneralLogRecordFromRow(*it, true).Lines());
      if (IsNotified(mark)) top99.Insert(NotifyLogRecordFromRow(*it).Lines());
    }
  }
  if (beforeSave) beforeSave(log02, log02.size() - stored02);
  bool ok = tarn::SaveLines(paths.Log02(), log02);
  ok = tarn::SaveLines(paths.Log99(), log99) && ok;
  return ok ? TNewMailLogResult::Written : TNewMailLogResult::SaveFailed;
}

bool PublishNotifyLog(const TAppPaths& paths, bool anyNotified) {
  bool ok = true;
  if (anyNotified) ok = tarn::CopyFileBytes(paths.Log99(), paths.Log03(), false);
  tarn::RemoveFile(paths.Log99());
  return ok;
}
