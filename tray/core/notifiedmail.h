// The notified mails of the last check run that notified any, as the user sees them: the tray
// submenu "通知メールの情報" (items NewMail1 .. NewMail11 of PopupMenu1) and the pop-up window
// TFormPopUp, both filled by Ttrnmain::BuildNotifiedMailMenu from the notification log LOG\LOG03.TXT.
//
// The core builds what they show (line texts, identifiers, detail texts, the count line) and the
// pop-up's layout from the sizes the window measured; the window (tray/popup.h) draws it. The pop-up
// reaches the core through TPopUpWindow; without a window (tests, the command-line modes) a
// recording one stands in.
//
// Line text of a mail (at most 1023 bytes, then cut for the menu width):
//   [account numbers "1." .. "a." and "　"] date "　" [["* "]size "KB" "　"] sender "　" subject
// The account prefix names every account whose host text matches the record's HostName line, so
// two accounts on the same host give "1.2.". Each "&" of sender and subject is doubled, so that the
// menu and the label show it once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/popupplace.h"
#include "settings/fontfile.h"
#include "settings/settings.h"

class Ttrnmain;

// Lines the pop-up and the menu can show (Label1 .. Label10, NewMail1 .. NewMail10); DEBUG NEW_CNT
// chooses how many of them are used.
inline constexpr int kNotifiedMailLines = 10;
// The count line's details list at most this many further records, then "...".
inline constexpr int kNotifiedMailOverflowLines = 10;
// The longest line text before the caption cut (the form's 1024-byte buffer with its NUL).
inline constexpr size_t kNotifiedMailTextMax = 1023;
// Pieces after the account prefix are appended only while the text is shorter than this.
inline constexpr size_t kNotifiedMailPieceLimit = 1000;

struct TNotifiedMailLine {
  std::string Text;        // menu item and label caption
  std::string Identifier;  // the mail's UIDL or PseudoUidl: the menu item's hint
  std::string Details = "_";  // the label's hint: the preview of the mail's individual log, or "_"
};

struct TNotifiedMailContent {
  int Records = 0;                          // whole five-line records in LOG03
  std::vector<TNotifiedMailLine> Lines;     // line n (1 .. 10) is Lines[n - 1]
  std::vector<std::string> OverflowTexts;   // records listed in the count line's details
  std::string CountDetails;                 // Label11's hint: those records, one per line, then
                                            // "_", or "..." when still more records exist
  std::string CountItemCaption;             // NewMail11: "《 通知メールの記録は %d 件です 》"
  std::string CountLineCaption;             // Label11: "%d message(s)."
};

// The line text of the record at lines[first] .. lines[first + 4] (the five lines of LOG03:
// "Date: ", "From: ", "Subject: ", "HostName: ", the key line), for a caption limit (112 or 84).
std::string NotifiedMailLineText(const std::vector<std::string>& lines, size_t first, const TSettings& settings,
                                 size_t captionLimit);

// The preview of a line's mail: its detail text, or "" when its individual log was not found.
using TMailPreviewLookup = std::function<std::string(const std::string& lineText, const std::string& identifier)>;

// Everything the menu and the pop-up show for the lines of LOG03. newCount is DEBUG NEW_CNT; preview
// may be empty (no details are looked up).
TNotifiedMailContent BuildNotifiedMailContent(const std::vector<std::string>& log03, const TSettings& settings,
                                              int newCount, size_t captionLimit, const TMailPreviewLookup& preview);

// ---- The pop-up window ----

// The pop-up's font and colours from the keys its constructor reads (DEBUG POPUP_FONT_SIZE,
// POPUP_FONT_COLOR, POPUP_BACK_COLOR; never written by the program).
struct TPopUpLook {
  int FontSize = 0;                 // points; 0 (or anything up to 7): the system font's size
  TColor TextColour = 0xC0C0C0;     // silver
  TColor BackColour = 0x000000;     // black
};
TPopUpLook ReadPopUpLook(const TAppPaths& paths);

// A colour setting: "0x" and hexadecimal digits is the colour value itself (blue in the high
// byte, as Windows orders it); "#RRGGBB" is red, green, blue; anything else, or digits that do not
// parse, gives the fallback.
TColor ParsePopUpColour(const std::string& text, TColor fallback);

// The detail font of a mail line: "ＭＳ 明朝" when the detail area's face is a Mincho, Kaisho or
// Gyosho face (its name holds 明朝, 楷書 or 行書), else "ＭＳ ゴシック".
std::string PopUpDetailFace(const std::string& currentFace);

// The mouse watch: outside the window's rectangle (left of left, above top, right of left + width
// or below top + height).
bool CursorOutsidePopUp(int left, int top, int width, int height, int x, int y);

// The pop-up's layout from what the window measured: labels at left 8, Label1 at top 8, each line
// one spacing (Label1's height + 4) below the one before, Label11 one spacing below the last line
// shown (below the ten line places when none is shown); Panel1 (one pixel high) and Memo1 as wide
// as the widest line (at least 497), 8 pixels apart; Memo1 11 times as high as the taller of Label12
// and Label11.
struct TPopUpLayout {
  int LineSpacing = 0;
  int LabelTop[12] = {};  // Label1 .. Label11 at [0] .. [10]; [11] unused
  int Widest = 0;
  int Panel1Top = 0;
  int Memo1Top = 0, Memo1Height = 0;
  int ClientWidth = 0, ClientHeight = 0;     // with the details
  int LinesClientHeight = 0;                 // lines only: Label11's bottom + 8
};
inline constexpr int kPopUpMargin = 8;
inline constexpr int kPopUpMinWidest = 497;
TPopUpLayout ComputePopUpLayout(int label1Height, int label11Height, int label12Height, int linesShown,
                                int widestMeasured);

// The pop-up as the core uses it. Shown() is its Tag: 1 while shown.
class TPopUpWindow {
 public:
  virtual ~TPopUpWindow() = default;
  virtual bool Shown() = 0;
  // Hidden without activating anything and not topmost; Tag 0; Timer1 and Timer2 stopped.
  virtual void Hide() = 0;
  // The lines, details and count line of a build, laid out (the window measures its labels).
  virtual void Fill(const TNotifiedMailContent& content) = 0;
};

class THeadlessPopUpWindow : public TPopUpWindow {
 public:
  bool Shown() override { return IsShown; }
  void Hide() override {
    IsShown = false;
    Calls.push_back("Hide");
  }
  void Fill(const TNotifiedMailContent& content) override {
    Content = content;
    Calls.push_back("Fill");
  }
  bool IsShown = false;
  TNotifiedMailContent Content;
  std::vector<std::string> Calls;
};

// The program's pop-up (set by WinMain when it creates TFormPopUp; nullptr restores the recording
// one).
void SetPopUpWindow(TPopUpWindow* window);
TPopUpWindow& PopUpWindow();
THeadlessPopUpWindow& HeadlessPopUpWindow();
