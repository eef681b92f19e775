/*
 * Builds the tray menu as a tree of plain TMenuItem values in the designer's top-to-bottom order,
 * and provides the naming and caption helpers that the rest of the program uses to address and
 * fill that tree. Small factories (Item, Separator, Hidden, Submenu) compose items by value, and
 * the per-slot families are generated in loops that run from slot 9 down to slot 0. Find and
 * operator[] locate any item by its designer name with a depth-first walk. The remaining free
 * functions derive slot labels and names, account captions and the length limit and final form of
 * mail captions.
 */
#include "app/traymenu.h"

#include <cstdio>
#include <stdexcept>

#include "platform/cp932.h"
#include "platform/strutil.h"
#include "settings/settings.h"

namespace {

TMenuItem Item(std::string name, std::string caption, std::string onClick = {}, int tag = 0, int image = -1) {
  TMenuItem item;
  item.Name = std::move(name);
  item.Caption = std::move(caption);
  item.OnClick = std::move(onClick);
  item.Tag = tag;
  item.ImageIndex = image;
  return item;
}

// The caption "-" alone is what TMenuItem::IsSeparator tests for, so separators carry no handler,
// tag or image.
TMenuItem Separator(std::string name) { return Item(std::move(name), "-"); }

// Takes and returns by value, so it can wrap a factory call inline while the item is being pushed.
TMenuItem Hidden(TMenuItem item) {
  item.Visible = false;
  return item;
}

TMenuItem Submenu(std::string name, std::string caption, std::vector<TMenuItem> items, int image = -1) {
  TMenuItem item = Item(std::move(name), std::move(caption), {}, 0, image);
  item.Items = std::move(items);
  return item;
}

// "（a）" style: the label between full-width parentheses.
std::string Paren(int slot) { return "（" + SlotLabel(slot) + "）"; }

// Slot 9 comes first, so the submenu lists the tool labelled "a" at the top and "1" at the bottom.
// The tag carries the slot so that one handler, N10Click, serves all ten items.
std::vector<TMenuItem> ToolItems() {
  std::vector<TMenuItem> items;
  for (int slot = 9; slot >= 0; --slot)
    items.push_back(Item(ToolItemName(slot), "ツール" + Paren(slot) + "を実行", "N10Click", slot));
  return items;
}

// ACA .. AC1, each with its five record items and the count line.
std::vector<TMenuItem> AccountInfoMenus() {
  std::vector<TMenuItem> menus;
  for (int slot = 9; slot >= 0; --slot) {
    std::vector<TMenuItem> records;
    // Slot 0 gives AC11 .. AC16 and slot 9 gives ACA1 .. ACA6. Only the sixth item, the count
    // line, is visible at creation.
    for (int j = 1; j <= 6; ++j) {
      const std::string name = SlotItemName("AC", slot, std::to_string(j));
      TMenuItem record = Item(name, name, "N25Click");
      record.Visible = j == 6;
      records.push_back(std::move(record));
    }
    menus.push_back(Hidden(Submenu(SlotItemName("AC", slot), "アカウント" + Paren(slot) + "の情報", std::move(records))));
  }
  return menus;
}

// Ten records named prefix1 .. prefix10 are followed by prefix11, which holds the count caption.
// For example, "DelMail" gives DelMail1 .. DelMail11. The count line stays visible even when
// recordsHidden hides the ten records.
std::vector<TMenuItem> MailRecordItems(const std::string& prefix, const std::string& countCaption,
                                       const std::string& onClick, bool recordsHidden) {
  std::vector<TMenuItem> items;
  for (int r = 1; r <= 10; ++r) {
    const std::string name = prefix + std::to_string(r);
    TMenuItem item = Item(name, name, onClick);
    item.Visible = !recordsHidden;
    items.push_back(std::move(item));
  }
  items.push_back(Item(prefix + "11", countCaption, onClick));
  return items;
}

std::vector<TMenuItem> AccountCheckItems() {
  std::vector<TMenuItem> items;
  // The tag is the slot, 0..9, which separates these items from the top-level NC0 (tag 10) that
  // shares the handler NC0Click.
  for (int slot = 9; slot >= 0; --slot)
    items.push_back(Hidden(Item(SlotItemName("NC", slot), "アカウント" + Paren(slot) + "をチェック", "NC0Click", slot)));
  return items;
}

std::vector<TMenuItem> AccountPauseItems() {
  std::vector<TMenuItem> items;
  for (int slot = 9; slot >= 0; --slot)
    items.push_back(Item(SlotItemName("AC", slot, "7"), SlotLabel(slot) + ".", "AC17Click", slot));
  return items;
}

// Templated on the item type so that one body serves both the const and the non-const Find. Each
// child's name is compared before the walk descends into it, so the first match in pre-order wins.
// The parent itself is never compared, so "PopupMenu1" is not found.
template <typename Item>
Item* FindIn(Item& parent, std::string_view name) {
  for (auto& child : parent.Items) {
    if (child.Name == name) return &child;
    if (auto* found = FindIn(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

TTrayMenu::TTrayMenu() {
  Root.Name = "PopupMenu1";
  TMenuItem er1 = Item("ER1", "異常メールの情報", "ER1Click", 0, 35);
  // ER1 starts disabled; it has an image (35) and a handler but cannot be clicked until it is
  // enabled.
  er1.Enabled = false;

  std::vector<TMenuItem> top;
  top.push_back(Submenu("N18", "ツールの実行(&T)", ToolItems()));
  top.push_back(Separator("NN5"));
  top.push_back(Item("N27", "物理メモリの最適化", "N27Click", 0, 6));
  top.push_back(Item("N28", "Free ： ???.? MB ( ??.?% )", "MenuClick"));
  top.push_back(Separator("NN9"));
  top.push_back(Item("N26", "システム時刻の補正", "N26Click", 0, 7));
  top.push_back(Item("N56", "補正日 ： ?\?\?\?/\?\?/\?\?"));
  top.push_back(Separator("N34"));
  top.push_back(Item("N25", "メールの手動削除(&D)...", "N25Click", 0, 8));
  top.push_back(Separator("NN6"));
  // The vector returned by AccountInfoMenus lives for the whole loop, and each submenu is moved
  // out of it.
  for (TMenuItem& menu : AccountInfoMenus()) top.push_back(std::move(menu));
  top.push_back(Hidden(Separator("NN7")));
  top.push_back(Submenu("N29", "削除メールの情報",
                        MailRecordItems("DelMail", "《 削除メールの記録は 0 件です 》", "N6Click", false), 15));
  top.push_back(Submenu("N33", "新着メールの情報",
                        MailRecordItems("NonMail", "《 新着メールの記録は 0 件です 》", "N5Click", false), 14));
  top.push_back(Submenu("N22", "通知メールの情報",
                        MailRecordItems("NewMail", "《 通知メールの記録は 0 件です 》", "N4Click", true), 13));
  top.push_back(std::move(er1));
  top.push_back(Separator("NN8"));
  top.push_back(Item("NC0", "メールの手動チェック(&C)", "NC0Click", 10, 9));
  top.push_back(Submenu("N9", "メールの手動チェック/No.(&R)", AccountCheckItems()));
  top.push_back(Separator("NN2"));
  top.push_back(Item("N3", "自動チェックの停止(&P)", "N3Click"));
  top.push_back(Submenu("N31", "自動チェックの停止/No.(&Q)", AccountPauseItems()));
  top.push_back(Separator("NN4"));
  top.push_back(Submenu("N20", "ログファイルの確認",
                        {Item("N6", "削除ログを開く", "N6Click"), Item("N5", "新着ログを開く", "N5Click"),
                         Item("N4", "通知ログを開く", "N4Click"), Separator("N35"),
                         Item("N30", "ログフォルダを開く", "N30Click")}));
  top.push_back(Submenu("N19", "リストファイルの確認",
                        {Item("N24", "許可リストを開く", "N24Click"), Separator("N36"),
                         Item("N8", "禁止リスト@差出人を開く", "N8Click"), Item("N7", "禁止リスト@受取人を開く", "N7Click"),
                         Separator("N37"), Item("N49", "禁止リスト@件名を開く", "N49Click"),
                         Item("N15", "禁止リスト@ヘッダーを開く", "N15Click"), Item("N23", "禁止リスト@本文を開く", "N23Click"),
                         Separator("N39"), Hidden(Item("N32", "禁止リスト@正規表現を開く", "N32Click")),
                         Separator("N38"), Item("N40", "リストフォルダを開く", "N30Click")}));
  top.push_back(Separator("NN3"));
  top.push_back(Item("N2", "Tarnwick の管理(&S)...", "N2Click", 0, 10));
  // All six settings items share N42Click, and tags 1..6 tell the handler which page to open.
  top.push_back(Submenu("N41", "Tarnwick の設定(&O)",
                        {Item("N42", "基本設定(&C)...", "N42Click", 1), Item("N43", "削除設定(&D)...", "N42Click", 2),
                         Item("N44", "通知設定(&N)...", "N42Click", 3), Item("N50", "補助設定(&H)...", "N42Click", 6),
                         Separator("N46"), Item("N45", "アカウントの登録(&U)...", "N42Click", 4), Separator("N47"),
                         Item("N48", "ツールの登録(&T)...", "N42Click", 5)},
                        16));
  top.push_back(Separator("NN1"));
  top.push_back(Submenu("N21", "Tarnwick の情報(&H)",
                        {Item("N17", "ヘルプ(&H)", "N17Click", 0, 11), Item("N16", "バージョン情報(&A)", "N16Click")}));
  top.push_back(Item("N1", "Tarnwick の終了(&X)", "N1Click", 0, 12));
  Root.Items = std::move(top);
}

TMenuItem* TTrayMenu::Find(std::string_view name) { return FindIn(Root, name); }
const TMenuItem* TTrayMenu::Find(std::string_view name) const { return FindIn(Root, name); }

TMenuItem& TTrayMenu::operator[](std::string_view name) {
  TMenuItem* item = Find(name);
  // The error message includes the requested name, so a misspelled item is reported instead of
  // returning a null reference.
  if (!item) throw std::logic_error("tray menu has no item " + std::string(name));
  return *item;
}

std::string SlotLabel(int slot) {
  char buf[8];
  // Prints the value in hexadecimal, so slot 0 gives "1", slot 8 gives "9" and slot 9 gives "a".
  std::snprintf(buf, sizeof buf, "%x", slot + 1);
  return buf;
}

std::string SlotItemName(std::string_view prefix, int slot, std::string_view suffix) {
  std::string label = SlotLabel(slot);
  // Only the item names use the upper-case "A" (ACA, NCA); captions keep SlotLabel's "a".
  if (label == "a") label = "A";
  return std::string(prefix) + label + std::string(suffix);
}

std::string ToolItemName(int slot) {
  static const char* const kNames[10] = {"N10", "N11", "N12", "N13", "N14", "N51", "N52", "N53", "N54", "N55"};
  // A slot outside 0..9 yields an empty name, which Find never matches.
  return slot >= 0 && slot < 10 ? kNames[slot] : "";
}

size_t MailCaptionLimit(int workAreaRight) { return workAreaRight > 800 ? 112 : 84; }

std::string DoubleAmpersands(std::string_view text) {
  std::string out(text);
  StrReplaceEachOnce(out, "&", "&&");
  return out;
}

std::string FinishMailCaption(std::string caption, size_t limit) {
  // With a limit of 84, a caption of 90 bytes is cut to at most 79 bytes, and the added " ..."
  // brings it to at most 83. A caption of exactly 84 bytes is cut as well. A limit of 5 or less
  // leaves every caption at full length.
  if (limit > 5 && caption.size() >= limit) {
    caption.resize(tarn::CutBytes(caption, limit - 5).size());
    caption += " ...";
  }
  // The tabs are replaced after the cut; since a tab and a blank are each one byte, the length
  // reached above does not change.
  StrReplaceEachOnce(caption, "\t", " ");
  return caption;
}

bool IsComplete(const TAccountSettings& a) {
  return !a.POP3HostName.empty() && !a.POP3UserName.empty() && !a.POP3Password.empty();
}

std::string AccountMenuName(const TAccountSettings& a) {
  static constexpr std::string_view kFullWidthEquals = "＝";
  const std::string_view host = a.POP3HostName;
  // Without a display name, the host is returned as it stands, including any leading "=".
  if (a.POP3Display.empty()) return a.POP3HostName;
  if (host.starts_with("=")) return "=" + a.POP3Display;
  if (host.starts_with(kFullWidthEquals)) return std::string(kFullWidthEquals) + a.POP3Display;
  return a.POP3Display;
}
