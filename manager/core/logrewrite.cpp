/*
 * Writes a general log back from the rows of its view. WriteGeneralLog first checks that the file
 * is still the one shown, then saves the lines from GeneralLogLines. That function sorts the rows
 * by number and turns each into a record whose key line RewrittenKeyLine builds, taking the marks
 * from MarksOf. The remaining functions give the texts and the row order the screen uses around a
 * rewrite.
 */
#include "manager/core/logrewrite.h"

#include <algorithm>
#include <numeric>

#include "check/generallog.h"
#include "manager/core/viewlist.h"
#include "platform/cp932.h"
#include "platform/fileio.h"

namespace {

// The marks of a row's allow label. "許可 no" is "##" alone or "##%%" (a mail neither kept by a rule
// nor notified); only the key line as read tells them apart.
std::string MarksOf(const TLogRow& row) {
  const std::string_view label = row.Cells[10];
  // Cell 10 holds the allow label, and a label not listed here gives no marks.
  if (label == "許可 yes %%") return "$$%%";
  if (label == "許可 yes") return "$$";
  if (label == "%%") return "%%";
  if (label != "許可 no") return "";
  TGeneralLogKey key;
  // "許可 no" needs the row's key line parsed again: it gives "##%%" only when the parse succeeds
  // and both NewMark and Silent are set.
  return ParseGeneralLogKeyLine(row.KeyLine(), key) && key.NewMark && key.Silent ? "##%%" : "##";
}

}  // namespace

std::string RewrittenKeyLine(const TLogRow& row) {
  std::string head(row.Cells[3]);
  std::erase(head, ' ');
  // Example: "12KB" becomes " 12KB", while "*12KB" stays without a leading blank.
  if (head.find('*') == std::string::npos) head.insert(0, " ");
  const std::string_view identifier = row.Cells[11];
  return ComposeGeneralLogKeyLine(head, MarksOf(row), row.Cells[13], identifier == "-" ? "" : identifier);
}

std::vector<std::string> GeneralLogLines(std::vector<TLogRow> rows, bool newestLast) {
  // rows is taken by value, so this sort leaves the caller's rows in their order.
  std::stable_sort(rows.begin(), rows.end(), [newestLast](const TLogRow& a, const TLogRow& b) {
    return CompareByNumber(a, b, newestLast ? -1 : 1) < 0;
  });
  std::vector<std::string> lines;
  // Each record is eight lines.
  lines.reserve(rows.size() * 8);
  for (const TLogRow& row : rows) {
    TGeneralLogRecord r;
    r.ReturnPath = row.Cells[8];
    r.Date = row.Cells[2];
    r.From = row.Cells[4];
    r.ReplyTo = row.Cells[7];
    r.To = row.Cells[6];
    r.Subject = row.Cells[5];
    r.HostName = row.Cells[9];
    r.KeyLine = RewrittenKeyLine(row);
    for (std::string& line : r.Lines()) lines.push_back(std::move(line));
  }
  return lines;
}

TLogRewrite WriteGeneralLog(const TAppPaths& paths, int view, const std::vector<TLogRow>& rows, bool newestLast,
                            TViewerState& state) {
  const std::string path = view == kViewNewMailLog ? paths.Log02() : paths.Log01();
  // Both the path and its age must match what was loaded; a file another writer changed is left
  // alone.
  if (state.ShownFile != path || tarn::FileAge(path) != state.ShownFileAge) return TLogRewrite::ChangedOnDisk;
  if (!tarn::SaveLines(path, GeneralLogLines(rows, newestLast))) return TLogRewrite::WriteFailed;
  // Storing the new age lets the screen's change check see the rewritten file as the one it shows.
  state.ShownFileAge = tarn::FileAge(path);
  return TLogRewrite::Written;
}

std::string LogChangedOnDiskText(const std::string& path) {
  return "ログが他のプログラムによって変更されているため、保存できませんでした。\n" + tarn::PathText(path);
}

bool GeneralLogViewCutShort(std::string_view statusText) {
  return tarn::FindDbcs(statusText, "以上") != std::string_view::npos &&
         tarn::FindDbcs(statusText, "記録") != std::string_view::npos;
}

std::string CutShortDeleteQuestion(size_t rows) {
  return "ログ表示が " + std::to_string(rows) + " 件以下に制限されています。\n選択中のログと非表示のログを削除しても宜しいですか？";
}

std::string CutShortColourQuestion(size_t rows) {
  return "ログ表示が " + std::to_string(rows) +
         " 件以下に制限されています。\n背景色を変更すると非表示のログは削除されますが変更しても宜しいですか？";
}

std::string GeneralLogCountText(size_t rows) { return "記録数 ： " + std::to_string(rows) + " 件"; }

std::vector<size_t> GeneralLogDisplayOrder(const std::vector<TLogRow>& rows, const TViewerState& state) {
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Two stable sorts: number order first, so rows that the column sort holds equal keep their
  // number order. SortColumn 0 keeps the number order alone.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareByNumber(rows[a], rows[b], 1) < 0; });
  if (state.SortColumn != 0)
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return CompareByColumn(rows[a], rows[b], state.SortColumn, state.SortDirection) < 0;
    });
  return order;
}
