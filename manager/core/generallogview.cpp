#include "manager/core/generallogview.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/lines.h"
#include "platform/strutil.h"

namespace {

// The field lines of a record and the pending cell each fills; HostName goes to cell 9.
constexpr struct {
  std::string_view Name;
  int Cell;
} kFields[] = {{"Return-Path:", 8}, {"Date:", 2}, {"From:", 4}, {"Reply-To:", 7}, {"To:", 6}, {"Subject:", 5}, {"HostName:", 9}};

std::string_view ValueOf(std::string_view line) {
  const size_t sep = line.find(": ");
  return sep == std::string_view::npos ? std::string_view() : line.substr(sep + 2);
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

// The cells a record's field lines left pending, as views into the log's text (the account and the
// size, which the loader rewrites, in strings of their own).
struct TPendingCells {
  std::array<std::string_view, kLogColumns> Cells{};
  std::string Account, Size;
};

TLogRow KeyLineRow(std::string_view line, int number, const TPendingCells& pending) {
  std::array<std::string_view, kLogColumns> cells = pending.Cells;
  const std::string numberText = std::to_string(number);
  const std::string label = AllowMarkLabel(line);
  cells[1] = numberText;
  cells[3] = pending.Size;
  cells[9] = pending.Account;
  cells[10] = label;
  cells[11] = line.size() > 40 ? line.substr(40) : "-";
  cells[12] = "-";
  const std::string_view colour = line.size() > 30 ? line.substr(30, 8) : std::string_view();
  cells[13] = colour == "--------" ? std::string_view() : colour;
  return TLogRow(cells, line);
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

  // The rows are cut from the file's text as it is walked: no copy of its lines is made.
  std::string text;
  if (tarn::ReadFileBytes(path, text) != tarn::ReadStatus::Ok) text.clear();
  std::replace(text.begin(), text.end(), '\0', ' ');  // as the string list reads a NUL
  TPendingCells pending;
  int number = 1;
  // The Ctrl key costs a round trip to the window system: it is asked at most every
  // kStopQuestionIntervalMs (a clock reading costs next to nothing).
  uint64_t lastAsked = 0;
  bool asked = false;
  tarn::ForEachLine(text, [&](std::string_view line) {
    if (out.Rows.size() >= 10 && stopRequested) {
      const uint64_t now = tarn::NowMs();
      if (!asked || now - lastAsked >= kStopQuestionIntervalMs) {
        asked = true;
        lastAsked = now;
        if (stopRequested()) {
          out.Cut = true;
          return false;
        }
      }
    }
    for (const auto& f : kFields) {
      if (!line.starts_with(f.Name)) continue;
      if (f.Cell == 9)
        pending.Account = AccountInAngleBrackets(std::string(ValueOf(line)));
      else
        pending.Cells[f.Cell] = ValueOf(line);
      return true;
    }
    if (!IsGeneralLogKeyLine(line)) return true;
    if (std::string size = SizeTextOf(line); !size.empty()) pending.Size = std::move(size);
    if (state.DisplayLimit > 0 && number > state.DisplayLimit) {
      out.Cut = true;
      return false;
    }
    out.Rows.push_back(KeyLineRow(line, number++, pending));
    pending = {};
    return true;
  });
  out.Rows.shrink_to_fit();
  if (newestLast) {
    // Rows stand in file order, numbered 1, 2, ...: the last record first is their reverse.
    std::reverse(out.Rows.begin(), out.Rows.end());
    for (size_t i = 0; i < out.Rows.size(); ++i) out.Rows[i].Cells.Set(1, std::to_string(i + 1));
  }
  out.StatusText = "記録数 ： " + std::to_string(out.Rows.size()) + (out.Cut ? " 件以上" : " 件");
  return out;
}
