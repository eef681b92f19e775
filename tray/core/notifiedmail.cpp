// Ttrnmain::BuildNotifiedMailMenu and what the notified-mail menu and the pop-up show.
#include "tray/core/notifiedmail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/traymenu.h"
#include "app/trnmain.h"
#include "check/indivlog.h"
#include "check/opener.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "tray/core/trayhost.h"

namespace {

constexpr const char kWideSpace[] = "　";

// The line without its first n bytes ("Date: " is 6, "From: " 6, "Subject: " 9): whatever the line
// holds after them, nothing when it is shorter.
std::string After(const std::string& line, size_t n) { return line.size() > n ? line.substr(n) : std::string(); }

// Trailing blanks and control characters removed. They are all below 0x40, so no trail byte of a
// double-byte character is ever taken for one.
std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
  return text;
}

// The account numbers ("1.", "a.") of every account whose host text is the record's HostName line,
// in any of the three forms the logs have written over the versions.
std::string AccountPrefix(const std::string& hostLine, const TSettings& settings) {
  std::string prefix;
  for (int j = 0; j < 10; ++j) {
    const TAccountSettings& a = settings.Host[j];
    if (hostLine == "HostName: " + a.POP3Display + " (" + a.POP3HostName + ")" ||
        hostLine == "HostName: " + a.POP3HostName ||
        hostLine == "HostName: " + a.POP3Display + " <" + a.POP3HostName + ">")
      prefix += SlotLabel(j) + ".";
  }
  return prefix;
}

// Appends a piece while the text is still short enough to take one.
void AppendPiece(std::string& text, const std::string& piece) {
  if (text.size() < kNotifiedMailPieceLimit) text += piece;
}

bool ParseHex(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

THeadlessPopUpWindow g_headlessPopUp;
TPopUpWindow* g_popUp = nullptr;

}  // namespace

std::string NotifiedMailLineText(const std::vector<std::string>& lines, size_t first, const TSettings& settings,
                                 size_t captionLimit) {
  static const std::string kEmpty;
  auto line = [&](size_t k) -> const std::string& { return first + k < lines.size() ? lines[first + k] : kEmpty; };
  const std::string& dateLine = line(0);
  const std::string& fromLine = line(1);
  const std::string& subjectLine = line(2);
  const std::string& hostLine = line(3);
  const std::string& keyLine = line(4);

  std::string text = AccountPrefix(hostLine, settings);
  if (!text.empty()) text += kWideSpace;
  AppendPiece(text, After(dateLine, 6) + kWideSpace);
  // The key line: "*" for a multipart mail, then the size text up to its "KB".
  const size_t kb = keyLine.find("KB");
  if (kb != std::string::npos && kb >= 1)
    AppendPiece(text, (keyLine[0] == '*' ? "* " : "") + keyLine.substr(1, kb + 1) + kWideSpace);
  AppendPiece(text, DoubleAmpersands(TrimRight(After(fromLine, 6))) + kWideSpace);
  AppendPiece(text, DoubleAmpersands(TrimRight(After(subjectLine, 9))));
  text = std::string(tarn::CutBytes(text, kNotifiedMailTextMax));
  return FinishMailCaption(std::move(text), captionLimit);
}

TNotifiedMailContent BuildNotifiedMailContent(const std::vector<std::string>& log03, const TSettings& settings,
                                              int newCount, size_t captionLimit, const TMailPreviewLookup& preview) {
  TNotifiedMailContent content;
  content.Records = static_cast<int>(log03.size() / 5);
  std::string endMark = "_";
  for (int i = 0; i < content.Records; ++i) {
    const size_t first = static_cast<size_t>(i) * 5;
    // Records past the ten lines but below a hand-raised NEW_CNT have no place: they are skipped.
    if (i < newCount) {
      if (i >= kNotifiedMailLines) continue;
      TNotifiedMailLine line;
      line.Text = NotifiedMailLineText(log03, first, settings, captionLimit);
      line.Identifier = After(log03[first + 4], 40);
      if (preview) {
        std::string details = preview(line.Text, line.Identifier);
        if (!details.empty()) line.Details = std::move(details);
      }
      content.Lines.push_back(std::move(line));
    } else if (i >= newCount + kNotifiedMailOverflowLines) {
      endMark = "...";
      break;
    } else {
      std::string text = NotifiedMailLineText(log03, first, settings, captionLimit);
      if (!content.CountDetails.empty()) content.CountDetails += "\n";
      content.CountDetails += text;
      content.OverflowTexts.push_back(std::move(text));
    }
  }
  if (!content.CountDetails.empty()) content.CountDetails += "\n";
  content.CountDetails += endMark;

  char buf[96];
  std::snprintf(buf, sizeof buf, "《 通知メールの記録は %d 件です 》", content.Records);
  content.CountItemCaption = buf;
  std::snprintf(buf, sizeof buf, "%d message(s).", content.Records);
  content.CountLineCaption = buf;
  return content;
}

TPopUpLook ReadPopUpLook(const TAppPaths& paths) {
  tarn::IniFile ini = SettingsIni(paths);
  TPopUpLook look;
  look.FontSize = ini.ReadInteger("DEBUG", "POPUP_FONT_SIZE", 0);
  look.TextColour = ParsePopUpColour(ini.ReadString("DEBUG", "POPUP_FONT_COLOR", "0xC0C0C0"), 0xC0C0C0);
  look.BackColour = ParsePopUpColour(ini.ReadString("DEBUG", "POPUP_BACK_COLOR", "0x000000"), 0x000000);
  return look;
}

TColor ParsePopUpColour(const std::string& text, TColor fallback) {
  uint32_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (!ParseHex(std::string_view(text).substr(2), value)) return fallback;
    return static_cast<TColor>(value);
  }
  if (text.size() == 7 && text[0] == '#') {
    uint32_t red, green, blue;
    const std::string_view t(text);
    if (!ParseHex(t.substr(1, 2), red) || !ParseHex(t.substr(3, 2), green) || !ParseHex(t.substr(5, 2), blue))
      return fallback;
    return static_cast<TColor>(red + green * 256 + blue * 65536);
  }
  return fallback;
}

std::string PopUpDetailFace(const std::string& currentFace) {
  for (const char* style : {"明朝", "楷書", "行書"})
    if (tarn::FindDbcs(currentFace, style) != std::string::npos) return "ＭＳ 明朝";
  return "ＭＳ ゴシック";
}

bool CursorOutsidePopUp(int left, int top, int width, int height, int x, int y) {
  return x < left || y < top || x > left + width || y > top + height;
}

TPopUpLayout ComputePopUpLayout(int label1Height, int label11Height, int label12Height, int linesShown,
                                int widestMeasured) {
  TPopUpLayout l;
  l.LineSpacing = label1Height + 4;
  for (int k = 0; k < 11; ++k) l.LabelTop[k] = kPopUpMargin + k * l.LineSpacing;
  linesShown = std::clamp(linesShown, 0, kNotifiedMailLines);
  // The count line follows the last mail line shown; with none it keeps its place below the ten.
  if (linesShown > 0) l.LabelTop[10] = l.LabelTop[linesShown - 1] + l.LineSpacing;
  l.Widest = std::max(widestMeasured, kPopUpMinWidest);
  l.LinesClientHeight = l.LabelTop[10] + label11Height + kPopUpMargin;
  l.Panel1Top = l.LabelTop[10] + label11Height + kPopUpMargin;
  l.Memo1Top = l.Panel1Top + 1 + kPopUpMargin;
  l.Memo1Height = 11 * std::max(label12Height, label11Height);
  l.ClientHeight = l.Memo1Top + l.Memo1Height + kPopUpMargin;
  l.ClientWidth = l.Widest + 2 * kPopUpMargin;
  return l;
}

void SetPopUpWindow(TPopUpWindow* window) { g_popUp = window; }
TPopUpWindow& PopUpWindow() { return g_popUp ? *g_popUp : g_headlessPopUp; }
THeadlessPopUpWindow& HeadlessPopUpWindow() { return g_headlessPopUp; }

void Ttrnmain::BuildNotifiedMailMenu(bool withPreview) {
  const TSettings& settings = Settings();
  // The caption limit follows the screen width; the right edge is kept so that an acknowledgement
  // can tell when the screen changed and the captions need cutting anew.
  const TRect area = View().DesktopWorkArea();
  const size_t limit = MailCaptionLimit(area.Right);
  Tray.WorkArea.Right = area.Right;

  for (int n = 1; n <= 11; ++n) PopupMenu1["NewMail" + std::to_string(n)].Visible = false;
  TPopUpWindow& popUp = PopUpWindow();
  if (popUp.Shown()) popUp.Hide();

  // A notification log that cannot be read lists nothing: the count shows 0.
  std::vector<std::string> log03;
  if (tarn::FileExists(Paths.Log03()) && tarn::LoadLines(Paths.Log03(), log03) != tarn::ReadStatus::Ok) log03.clear();

  TMailPreviewLookup preview;
  THeadlessFileOpener noOpener;  // previews only read the logs
  TTrayCheckHost host(*this);
  if (withPreview) {
    preview = [this, &noOpener, &host](const std::string& text, const std::string& identifier) -> std::string {
      if (!FindIndividualLog(*this, text, true, identifier, false, noOpener, host)) return {};
      return MailPreviewText();
    };
  }
  const TNotifiedMailContent content = BuildNotifiedMailContent(log03, settings, settings.Debug.NEW_CNT, limit, preview);

  for (size_t i = 0; i < content.Lines.size(); ++i) {
    TMenuItem& item = PopupMenu1["NewMail" + std::to_string(i + 1)];
    if (item.Caption != content.Lines[i].Text) item.Caption = content.Lines[i].Text;
    item.Visible = true;
    item.Hint = content.Lines[i].Identifier;
  }
  TMenuItem& count = PopupMenu1["NewMail11"];
  count.Caption = content.CountItemCaption;
  count.Visible = true;

  popUp.Fill(content);
  View().BuildNotifiedMailMenu(withPreview);
}
