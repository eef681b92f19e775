/*
 * Derives the enabled and visible states of the management screen's toolbar, main menu, edit menu
 * and log context menu from a TMenuContext snapshot. MainMenuState relies on c.Toolbar already
 * filled by UpdateToolbarState and on EditMenuState for its edit part. LogMenuState builds the
 * sender-registration captions from the first address and domain of the sender text. The file also
 * decides whether a file shown in the viewer changed on disk and deserves a reload offer, picks a
 * view-list icon from an entry's words and the CHK_DEL switches, and names the trace file of a
 * tag.
 */
#include "manager/core/framerules.h"

#include <cstdio>

#include "manager/core/viewlist.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/mailaddr.h"

namespace {

// The chosen entry for which Rescue, MenuItem36, MenuItem23 and the N13, N15 and E1 items stay
// off.
constexpr std::string_view kKeptMailsEntry = "@999999";

// Searched on character boundaries: "@" is also the trail byte of some double-byte characters.
bool Contains(std::string_view text, std::string_view word) { return tarn::FindDbcs(text, word) != std::string_view::npos; }

// Views 0 to kListViewCount-1 are the lists.
bool IsList(int view) { return view >= 0 && view < kListViewCount; }

}  // namespace

// b is changed in place. Editor is switched on only for one selected row in a folder view and off
// in a list view; otherwise it keeps the value b already held.
void UpdateToolbarState(TToolbarState& b, int shownView, int selectedRows, std::string_view chosenEntry) {
  const bool folderView = shownView >= kViewAllLogs;
  b.Properties = selectedRows == 1;
  b.Delete = selectedRows > 0;
  if (folderView && selectedRows == 1) b.Editor = true;
  if (IsList(shownView)) b.Editor = false;
  b.Rescue = folderView && selectedRows > 0 && chosenEntry != kKeptMailsEntry;
  b.QuickTest = folderView && selectedRows == 1;
}

// One line only: no CRLF, or a single CRLF at the very end. "a@b\r\n" passes, while "a\r\nb" and
// "x\r\n\r\n" fail, since only the first CRLF is checked.
bool IsRegistrableSelection(std::string_view selected) {
  if (selected.empty()) return false;
  const size_t lineBreak = selected.find("\r\n");
  return lineBreak == std::string_view::npos || lineBreak == selected.size() - 2;
}

// Register and ClipboardCopy are made visible even without focus; every Enabled flag stays default
// until the editor has focus, and the cutting items also need a writable editor.
TEditMenuState EditMenuState(const TMenuContext& c, bool focused) {
  TEditMenuState e;
  const bool logView = c.ShownView > 8;
  e.Register.Visible = logView;
  e.ClipboardCopy.Visible = logView;
  if (!focused) return e;
  const bool selection = !c.SelectedText.empty();
  if (!c.EditorReadOnly) {
    e.Undo = c.CanUndo;
    e.Cut = selection;
    e.Delete = selection;
    e.Paste = c.ClipboardHasText;
  }
  e.Copy = selection;
  e.SelectAll = c.EditorLines > 0;
  e.Register.Enabled = IsRegistrableSelection(c.SelectedText);
  e.ClipboardCopy.Enabled = c.EditorLines > 0 && c.SelectedRows == 1;
  return e;
}

// MenuItem36 adds a selection and ChosenView check to the toolbar's Rescue, which was judged on
// the shown view. The paste-address items need views 0 to 2 and an "@" of either width on the
// clipboard.
TMainMenuState MainMenuState(const TMenuContext& c) {
  TMainMenuState m;
  m.MenuItem31 = c.Toolbar.Editor;
  m.MenuItem33 = c.Toolbar.Delete;
  m.MenuItem35 = c.Toolbar.Properties;
  m.MenuItem36 = c.SelectedRows >= 1 && c.ChosenEntry != kKeptMailsEntry && c.ChosenView > 8 && c.Toolbar.Rescue;
  m.MenuItem36S = m.MenuItem36;
  m.T1 = c.SelectedRows == 1 && c.ChosenView > 8;
  if (c.ChosenView >= 0 && c.ChosenView <= 2 && c.ClipboardHasText &&
      (Contains(c.ClipboardText, "@") || Contains(c.ClipboardText, "＠"))) {
    m.MenuItem217 = m.MenuItem218 = true;
    m.P1 = c.ChosenView == 0;
  }
  m.Edit = EditMenuState(c, c.EditorFocused);
  return m;
}

std::string DigitWildcard(std::string text) {
  // Digits are never trail bytes of a double-byte character, so bytes can be replaced as they come.
  for (char& ch : text)
    if (ch >= '0' && ch <= '9') ch = '?';
  return text;
}

// Without exactly one row and an address, the captions keep their "<address>" and "<domain>"
// placeholders. The wildcard items appear only when the text held digits.
TLogMenuState LogMenuState(const TMenuContext& c, std::string_view senderText) {
  TLogMenuState m;
  const int v = c.ChosenView, s = c.SelectedRows;
  const bool kept = c.ChosenEntry == kKeptMailsEntry;
  if (c.Rows > 0) {
    m.MenuItem20 = s > 0;
    m.MenuItem27 = true;
    m.MenuItem22 = s == 1;
    m.MenuItem23 = s >= 1 && !kept && v > 8;
    m.MenuItem23S = m.MenuItem23;
    m.Open31 = s == 1 && v > 6;
  }
  m.Address3Caption = "<address> を許可リストに登録";
  m.Address1Caption = "<address> を禁止リスト@差出人に登録";
  m.Domain1Caption = "<domain> を禁止リスト@差出人に登録";
  m.Address4.Visible = m.Address2.Visible = m.Domain2.Visible = false;
  std::string address;
  if (s == 1 && ExtractFirstAddress(senderText, address)) {
    m.Address3Caption = address + " を許可リストに登録";
    m.Address3.Enabled = true;
    m.Address4Caption = "%%" + m.Address3Caption;
    m.Address4 = TItemState{true, true};
    m.Address1Caption = address + " を禁止リスト@差出人に登録";
    m.Address1.Enabled = true;
    const std::string wild = DigitWildcard(address);
    if (wild != address) {
      m.Address2Caption = wild + " を禁止リスト@差出人に登録";
      m.Address2 = TItemState{true, true};
    }
    std::string domain;
    if (ExtractFirstDomain(address, domain)) {
      m.Domain1Caption = domain + " を禁止リスト@差出人に登録";
      m.Domain1.Enabled = true;
      const std::string wildDomain = DigitWildcard(domain);
      if (wildDomain != domain) {
        m.Domain2Caption = wildDomain + " を禁止リスト@差出人に登録";
        m.Domain2 = TItemState{true, true};
      }
    }
  }
  m.T1 = s == 1 && v > 8;
  m.N13 = m.N15 = s >= 1 && !kept && v > 6;
  m.E1 = s == 1 && !kept && v > 8;
  return m;
}

// An offer needs the chosen view to be the shown one, the file to exist and be the viewer's file,
// and its age to differ from the recorded one. An individual log with no single row path gets the
// default offer.
TReloadOffer ChangedShownFile(const TAppPaths& paths, int chosenView, int shownView,
                              const std::string& oneSelectedRowPath, const TViewerState& state) {
  TReloadOffer offer;
  if (chosenView != shownView || chosenView < 0) return offer;
  TReloadKind kind;
  std::string path;
  if (IsList(chosenView)) {
    kind = TReloadKind::List;
    path = ListFilePath(paths, chosenView);
  } else if (chosenView == kViewNewMailLog || chosenView == kViewDeleteLog) {
    kind = TReloadKind::GeneralLog;
    path = chosenView == kViewNewMailLog ? paths.Log02() : paths.Log01();
  } else {
    kind = TReloadKind::IndividualLog;
    path = oneSelectedRowPath;
  }
  if (path.empty() || !tarn::FileExists(path) || path != state.ShownFile) return offer;
  const long long age = tarn::FileAge(path);
  if (age == state.ShownFileAge) return offer;
  offer.Kind = kind;
  offer.Path = path;
  offer.Age = age;
  return offer;
}

std::string ReloadQuestion(TReloadKind kind) {
  switch (kind) {
    case TReloadKind::List:
      return "表示中のリストは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？";
    case TReloadKind::GeneralLog:
      return "表示中の一般ログは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？";
    case TReloadKind::IndividualLog:
      return "表示中の個別ログは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？";
    case TReloadKind::None:
      break;
  }
  return "";
}

// The first word found wins, so an entry naming both "許可" and "差出人" gets the allow icon.
TViewIcon ViewListIcon(std::string_view entry, const TSettings& settings) {
  const auto& d = settings.Mail.CHK_DEL;
  auto deny = [](bool on) { return on ? TViewIcon::DenyOn : TViewIcon::DenyOff; };
  if (Contains(entry, "許可")) return d[7] ? TViewIcon::AllowOn : TViewIcon::AllowOff;
  if (Contains(entry, "差出人")) return deny(d[1] || d[2] || d[3]);
  if (Contains(entry, "受取人")) return deny(d[4] || d[23]);
  if (Contains(entry, "件名")) return deny(d[24]);
  if (Contains(entry, "ヘッダー")) return deny(d[5]);
  if (Contains(entry, "本文")) return deny(d[6]);
  if (Contains(entry, "正規表現")) return deny(d[19]);
  if (Contains(entry, "新着")) return TViewIcon::NewMailLog;
  if (Contains(entry, "削除")) return TViewIcon::DeleteLog;
  if (Contains(entry, "個別")) return TViewIcon::IndividualLog;
  return TViewIcon::Folder;
}

// Tag 98 gives DEBUG99.TXT, any other tag its successor: tag 4 gives "LOG\DEBUG\DEBUG05.TXT".
std::string TraceFilePath(const TAppPaths& paths, int tag) {
  char name[40];
  std::snprintf(name, sizeof name, "LOG\\DEBUG\\DEBUG%02d.TXT", tag == 98 ? 99 : tag + 1);
  return paths.At(name);
}
