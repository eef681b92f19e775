#include "manager/core/generallogview.h"

#include <algorithm>

#include "platform/fileio.h"
#include "platform/strutil.h"

namespace {

// The field lines of a record and the pending cell each fills; HostName goes to cell 9.
constexpr struct {
  std::string_view Name;
  int Cell;
} kFields[] = {{"Return-Path:", 8}, {"Date:", 2}, {"From:", 4}, {"Reply-To:", 7}, {"To:", 6}, {"Subject:", 5}, {"HostName:", 9}};

std::string ValueOf(std::string_view line) {
  const size_t sep = line.find(": ");
  return sep == std::string_view::npos ? std::string() : std::string(line.substr(sep + 2));
}

// The size text: the line up to and including its first "KB" (found at column 3 or later), without
// dashes, blanks and "%", a multipart "*" written "* ". "" when there is none.
std::string SizeTextOf(std::string_view line) {
  const size_t kb = line.find("KB");
  if (kb == std::string_view::npos || kb < 2) return "";
  std::string size;
  for (char c : line.substr(0, kb + 2)) {
    if (c == '-' || c == ' ' || c == '%') continue;
    size += c;
    if (c == '*') size += ' ';
  }
  return size;
}

// The allow marks of the new-mail log, tested in this order at positions 3 to 39.
std::string AllowMarkLabel(std::string_view line) {
  constexpr struct {
    std::string_view Mark, Label;
  } kMarks[] = {{"KB$$%%", "許可 yes %%"}, {"KB$$", "許可 yes"}, {"KB##", "許可 no"}, {"KB%%", "%%"}};
  for (const auto& m : kMarks) {
    const size_t at = line.find(m.Mark);
    if (at != std::string_view::npos && at >= 2 && at < 39) return std::string(m.Label);
  }
  return "-";
}

TLogRow KeyLineRow(std::string_view line, int number, std::array<std::string, kLogColumns>& pending) {
  TLogRow row;
  row.Cells = pending;
  row.Cells[1] = std::to_string(number);
  row.Cells[10] = AllowMarkLabel(line);
  row.Cells[11] = line.size() > 40 ? std::string(line.substr(40)) : "-";
  row.Cells[12] = "-";
  const std::string_view colour = line.size() > 30 ? line.substr(30, 8) : std::string_view();
  row.Cells[13] = colour == "--------" ? "" : std::string(colour);
  row.KeyLine = std::string(line);
  return row;
}

}  // namespace

bool IsGeneralLogKeyLine(std::string_view line) {
  return line.find("------------------") != std::string_view::npos && line.substr(0, 40).find(": ") == std::string_view::npos;
}

TGeneralLogView LoadGeneralLog(const TAppPaths& paths, int view, TViewerState& state, bool newestLast,
                               const std::function<bool()>& stopRequested) {
  TGeneralLogView out;
  const std::string path = view == kViewNewMailLog ? paths.Log02() : paths.Log01();
  out.ReasonCaption = view == kViewNewMailLog ? "新着理由" : "削除理由";
  state.ShownFileAge = tarn::FileAge(path);
  state.ShownFile = path;

  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  std::array<std::string, kLogColumns> pending;
  int number = 1;
  for (const std::string& line : lines) {
    if (out.Rows.size() >= 10 && stopRequested && stopRequested()) {
      out.Cut = true;
      break;
    }
    bool field = false;
    for (const auto& f : kFields) {
      if (!line.starts_with(f.Name)) continue;
      pending[f.Cell] = f.Cell == 9 ? AccountInAngleBrackets(ValueOf(line)) : ValueOf(line);
      field = true;
      break;
    }
    if (field || !IsGeneralLogKeyLine(line)) continue;
    if (std::string size = SizeTextOf(line); !size.empty()) pending[3] = std::move(size);
    if (state.DisplayLimit > 0 && number > state.DisplayLimit) {
      out.Cut = true;
      break;
    }
    out.Rows.push_back(KeyLineRow(line, number++, pending));
    pending = {};
  }
  if (newestLast) {
    std::stable_sort(out.Rows.begin(), out.Rows.end(),
                     [](const TLogRow& a, const TLogRow& b) { return CompareByNumber(a, b, -1) < 0; });
    for (size_t i = 0; i < out.Rows.size(); ++i) out.Rows[i].Cells[1] = std::to_string(i + 1);
  }
  out.StatusText = "記録数 ： " + std::to_string(out.Rows.size()) + (out.Cut ? " 件以上" : " 件");
  return out;
}
