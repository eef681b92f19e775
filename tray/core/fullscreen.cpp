/*
 * Decides whether a full-screen program is in front, from a snapshot of the foreground window and
 * its parent. The user's trnfull.txt lines are kept as raw text and parsed again on every call.
 * Each rule is tried against up to four window texts. When no rule decides, the window system's
 * full-screen flag and then the window rectangles decide. The Ttrnmain member only fetches the
 * snapshot from the view and hands it to the free function.
 */
#include "tray/core/fullscreen.h"

#include "platform/cp932.h"
#include "platform/fileio.h"

namespace {

// Window texts were read into buffers of 1024 bytes.
constexpr size_t kWindowTextMax = 1023;

// An optional sign and then at least one digit; anything else, or a magnitude above 2147483647,
// refuses the rule. "+1280" gives 1280, "-5" gives -5 (a width no desktop has), and "", "+" or
// "12a" give false.
bool ParseWidth(std::string_view text, int& width) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483647LL) return false;
  }
  width = static_cast<int>(negative ? -value : value);
  return true;
}

// The decision of one rule on one window text: 1 full-screen, 0 not, -1 the rule does not decide.
int RuleDecides(const TFullScreenRule& rule, char field, std::string_view text) {
  // An empty window text never matches, so a rule with an empty text cannot match an absent parent
  // either; a match compares the whole text with ASCII case ignored.
  if (text.empty() || rule.Field != field || !tarn::EqualsNoCase(text, rule.Text)) return -1;
  return rule.Answer == 'A' ? 1 : 0;
}

// Whether the client area, taken from the window's rectangles as the geometric test always did,
// covers the desktop. `parent` selects the parent's form of the client area, which leaves out the
// window's screen position (the parent's rectangle was read relative to itself).
bool CoversDesktop(const TWindowSnapshot& w, const TRect& desktop, bool parent) {
  const long long wl = w.WindowRect.Left, wt = w.WindowRect.Top;
  const long long wr = w.WindowRect.Right, wb = w.WindowRect.Bottom;
  const long long cw = w.ClientWidth, ch = w.ClientHeight;
  // The border is half of what the window's width exceeds the client's. Example: window 0..1928,
  // client width 1920 gives b = 4.
  const long long b = (wr - wl - cw) / 2;  // the side border, rounded toward zero
  long long left, top, right, bottom;
  if (!parent) {
    left = wl + b;
    top = wt + (wb - wt - ch - b);
    right = wr - b;
    bottom = ch - b;
  } else {
    left = b;
    top = wb - wt - ch - b;
    right = cw - b;
    bottom = ch - b;
  }
  // Each edge must reach or pass the matching desktop edge; equal edges count as covering.
  return left <= desktop.Left && top <= desktop.Top && right >= desktop.Right && bottom >= desktop.Bottom;
}

}  // namespace

bool ParseFullScreenRule(std::string_view line, TFullScreenRule& rule) {
  if (line.size() < 2) return false;
  const char answer = line[0], field = line[1];
  if ((answer != 'A' && answer != 'D') || (field != 'T' && field != 'C')) return false;
  TFullScreenRule parsed;
  parsed.Answer = answer;
  parsed.Field = field;
  const size_t colon = line.find(':');
  // Example: "AT:Editor" has its colon at index 2 and gives width 0 and text "Editor"; "ATxEditor"
  // has no colon, so its text starts at index 3: "Editor".
  if (colon == std::string_view::npos || colon == 2) {
    parsed.Width = 0;
    parsed.Text.assign(line.size() > 3 ? line.substr(3) : std::string_view());
  } else {
    // A colon at index 0 or 1 lies inside the kind, so the line is refused. "AT1280:Editor" reads
    // "1280" as the width and "Editor" as the text.
    if (colon < 2 || !ParseWidth(line.substr(2, colon - 2), parsed.Width)) return false;
    parsed.Text.assign(line.substr(colon + 1));
  }
  // `rule` is only overwritten once the line has parsed, so a refused line leaves the caller's
  // rule as it was.
  rule = std::move(parsed);
  return true;
}

std::vector<std::string> LoadFullScreenExceptions(const TAppPaths& paths) {
  std::vector<std::string> lines;
  // A read that is not Ok clears whatever was loaded, so a partly read file adds no rules.
  if (tarn::LoadLines(paths.At("trnfull.txt"), lines) != tarn::ReadStatus::Ok) lines.clear();
  return lines;
}

bool IsFullScreenAppInFront(const std::vector<std::string>& exceptions, const TForegroundWindows& windows) {
  const TWindowSnapshot& fg = windows.Foreground;
  const std::string_view title = tarn::CutBytes(fg.Title, kWindowTextMax);
  const std::string_view cls = tarn::CutBytes(fg.ClassName, kWindowTextMax);
  std::string_view parentTitle, parentClass;
  if (windows.HasParent) {
    parentTitle = tarn::CutBytes(windows.Parent.Title, kWindowTextMax);
    parentClass = tarn::CutBytes(windows.Parent.ClassName, kWindowTextMax);
  }

  // The desktop itself and dialog boxes (message boxes included) never count as full-screen.
  if (tarn::EqualsNoCase(title, "Program Manager") || tarn::EqualsNoCase(parentTitle, "Program Manager") ||
      tarn::EqualsNoCase(cls, "#32770")) {
    return false;
  }

  // When all four texts are empty, no rule can match, so the rule scan is skipped.
  if (!title.empty() || !cls.empty() || !parentTitle.empty() || !parentClass.empty()) {
    const int desktopWidth = windows.Desktop.Right - windows.Desktop.Left;
    TFullScreenRule rule;
    for (const std::string& line : exceptions) {
      if (!ParseFullScreenRule(line, rule)) continue;
      // A width limit is compared with the desktop's width only; 0 means the rule holds at any
      // width.
      if (rule.Width != 0 && rule.Width != desktopWidth) continue;
      for (auto [field, text] : {std::pair<char, std::string_view>{'T', title}, {'C', cls},
                                 {'T', parentTitle}, {'C', parentClass}}) {
        const int decided = RuleDecides(rule, field, text);
        // The first rule that decides on any of the four texts ends the whole decision, whether
        // full-screen or not.
        if (decided >= 0) return decided == 1;
      }
    }
  }

  // The rectangles are only consulted when the window system does not report a full-screen state.
  // They are never consulted for a window whose rectangles are unknown.
  if (fg.FullScreenState) return true;
  if (!fg.RectsKnown) return false;
  if (CoversDesktop(fg, windows.Desktop, false)) return true;
  return windows.HasParent && windows.Parent.RectsKnown && CoversDesktop(windows.Parent, windows.Desktop, true);
}

int CloseAntiVirNotifier() { return 1; }

bool Ttrnmain::IsFullScreenAppInFront() {
  TForegroundWindows windows;
  // A view that cannot supply a snapshot, such as the headless one, always answers "not
  // full-screen".
  if (!view_->QueryForegroundWindows(windows)) return false;
  return ::IsFullScreenAppInFront(FullScreenExceptions, windows);
}
