// The tray menu PopupMenu1 as data: every item with its designer name, caption, tag, marks, image
// and submenu, built and changed by the main form without any window, and turned into a real menu
// by the window (tray/menuadapter.h) each time it is shown or changed.
//
// Captions are CP932 bytes in the class library's convention: "&" marks the accelerator letter,
// "&&" shows one "&", and "-" alone is a separator.
//
// Also here: the one caption form of the menu lines that list a mail (account menus, mail-log
// menus, notified-mail menu and pop-up lines). The individual-log lookup (FindIndividualLog) reads
// such a caption back: the first "yyyy/mm/dd hh:nn:ss" names the log, the text after "KB　" is the
// sender, "　" and the subject with every "&" doubled and tabs as blanks, possibly cut with " ...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TAccountSettings;

struct TMenuItem {
  std::string Name;       // designer name: "N3", "AC17", "DelMail1" ...
  std::string Caption;    // CP932; "-" a separator
  std::string Hint;       // the identifier (UIDL or PseudoUidl) of a listed mail
  std::string OnClick;    // the handler's name ("N10Click" ...); empty: none (a submenu, a separator)
  int Tag = 0;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  int ImageIndex = -1;    // picture of the image list lvico; -1 none
  std::string IconSource; // tool items: the file whose type gives the icon ("*.htm" for addresses)
  std::string ShortCut;   // key text of a short-cut; the tray menu has none, only accelerators
  std::vector<TMenuItem> Items;  // the submenu, top to bottom

  bool IsSeparator() const { return Caption == "-"; }
};

class TTrayMenu {
 public:
  // The menu as the designer made it: every item in order with its caption, tag, image and the
  // states at creation (account, record and per-account check items hidden, ER1 disabled, N32
  // hidden, NN7 hidden for good).
  TTrayMenu();

  TMenuItem Root;              // the menu itself; its Items are the top level
  bool UseImages = false;      // lvico is the menu's image list (OTHER MENU_ICO)
  bool AnimationOff = false;   // DEBUG MENU_ANIM: the menu opens without animation

  // The item of that name anywhere in the menu; nullptr when there is none.
  TMenuItem* Find(std::string_view name);
  const TMenuItem* Find(std::string_view name) const;
  // The item of that name; the names used by the program all exist (a wrong name is a programming
  // error and fails loudly rather than touching some other item).
  TMenuItem& operator[](std::string_view name);
};

// Label of account or tool slot 0..9: "1" .. "9", "a".
std::string SlotLabel(int slot);
// Designer name of a per-slot item, slot 0..9: ("AC", "") -> "AC1" .. "ACA"; ("AC", "7") ->
// "AC17" .. "ACA7"; ("NC", "") -> "NC1" .. "NCA".
std::string SlotItemName(std::string_view prefix, int slot, std::string_view suffix = "");
// The tool item of slot 0..9: N10 .. N14, N51 .. N55.
std::string ToolItemName(int slot);

// An account that can be checked: host, user and password all set. Only such accounts get menu
// items of their own (the check items, the account menus, the management screen's trace items).
bool IsComplete(const TAccountSettings& a);
// The account's name in its menu captions: the display name (with the host's "=" or "＝" in front
// of it for a switched-off account), or the host alone.
std::string AccountMenuName(const TAccountSettings& a);

// The length limit of mail captions in CP932 bytes: 112 when the work area's right edge lies
// beyond x = 800, else 84.
size_t MailCaptionLimit(int workAreaRight);
// Every "&" doubled, so that the menu shows it once.
std::string DoubleAmpersands(std::string_view text);
// The last steps of every mail caption: a caption of limit bytes or more is cut to limit - 5 bytes,
// one less when that would split a double-byte character, and gets " ..."; then every tab becomes a
// blank.
std::string FinishMailCaption(std::string caption, size_t limit);
