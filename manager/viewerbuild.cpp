// Ttrnviewer: building the screen - its panes, menus and tool bar with the commands and enabling
// rules of their items - and completing it from the program folder and tarnwk.ini.
#include "manager/trnviewer.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "manager/core/displaylimit.h"
#include "manager/core/listfile.h"
#include "manager/core/viewersetup.h"
#include "manager/toolcommands.h"
#include "tray/menuadapter.h"
#include "tray/notifybar.h"
#include "tray/owner.h"
#include "tray/reportview.h"
#include "tray/textfit.h"

#include "manager/viewerparts.h"

using namespace viewerparts;

namespace {

// The widths the user never saved, from the metrics of the screen's font: the designed ones were
// made for ＭＳ Ｐゴシック and cut texts off in the fonts of this desktop. A saved width stays.
// The log columns hold at least their caption (and the dates a whole date), the view list its
// longest fixed view with its icon, the window its whole tool bar (within the work area).
void FitUnsavedWidths(const tarn::IniFile& ini, const QFont& font, const QToolBar& toolBar,
                      const QListWidget& viewList, const QTreeWidget& logList, TViewerOptions& o) {
  // Every width below is measured in the font passed in, which ReadSavedState has just set as the
  // window font.
  const QFontMetrics metrics(font);
  // A width counts as unsaved when its key is absent from the [FORM] section; only those widths
  // are raised, and a width the user saved is used as read.
  auto unsaved = [&ini](const std::string& key) { return !ini.ValueExists("FORM", key); };
  // A header section's and an item's margins around their text.
  const int headerPad = HeaderTextPadding(logList), cellPad = CellTextPadding(logList) + 6;
  // A full date-time in the font's digits plus the cell's margins. For example, a 130 px text with
  // a 12 px cellPad gives 142 px.
  const int dateWidth = metrics.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + cellPad;
  // Columns 1 to 12 only: column 0 is hidden and column 13 (背景色) keeps its width from the options.
  for (int c = 1; c <= 12; ++c) {
    char key[8];
    // The key's number is in hex, so columns 10 to 12 are COL_a, COL_b and COL_c; the eight-byte
    // buffer holds the longest key with its terminator.
    std::snprintf(key, sizeof key, "COL_%x", c);
    if (!unsaved(key)) continue;
    // A fitted width never drops below the width in the options and always holds the header
    // caption with its padding.
    int width = std::max(o.ColumnWidths[c], metrics.horizontalAdvance(logList.headerItem()->text(c)) + headerPad);
    // The comment column is the mails' identifier in the views of the general logs.
    if (c == 11) width = std::max(width, metrics.horizontalAdvance(QString::fromLatin1(kIdentifierColumnCaption)) + headerPad);
    if (c == 2 || c == 12) width = std::max(width, dateWidth);  // 日付, 記録日時
    o.ColumnWidths[c] = width;
  }
  // The view list gets at least what its entries and icon need in this font.
  if (unsaved("LST_W")) o.ViewListWidth = std::max(o.ViewListWidth, ViewListNeed(viewList, font));
  // The window is widened to hold the tool bar plus 16, but no wider than the work area less 16; a
  // saved or wider width stays. For example, a 900 px hint on a 1920 px area gives at least 916.
  if (unsaved("WIN_W")) {
    // The tool bar's own screen is preferred; before it is placed, the primary screen is used.
    const QScreen* screen = toolBar.screen() ? toolBar.screen() : QGuiApplication::primaryScreen();
    // With no screen at all, room is o.Width, so the max below leaves the width unchanged.
    const int room = screen ? screen->availableGeometry().width() - 16 : o.Width;
    o.Width = std::max(o.Width, std::min(toolBar.sizeHint().width() + 16, room));
  }
}

// A plain item of a menu as a row of its table: designer name, caption, the screen's own command
// (none: a command file or a window above binds it), whether its rule enables it at first, its
// data (the tag its command reads; -1 none) and whether it shows at first. A row without a name
// is a separator.
struct TMenuRow {
  // A default-built row has no Name, which addRows reads as a separator; the braces {} in the
  // tables make one.
  TMenuRow() = default;
  // Not explicit, so the brace lists in BuildMenus convert to rows; a row with no command is left
  // for a command file or window to bind.
  TMenuRow(const char* name, std::string caption, std::function<void()> command = nullptr, bool enabled = true,
           int data = -1, bool visible = true)
      : Name(name), Caption(std::move(caption)), Command(std::move(command)), Enabled(enabled), Data(data), Visible(visible) {}

  const char* Name = nullptr;
  std::string Caption;
  std::function<void()> Command;
  bool Enabled = true;
  // Written to the item's data only when it is 0 or more.
  int Data = -1;
  bool Visible = true;
};

}  // namespace

// BuildMenus needs RichEdit1 and ListView1 to exist, because it binds editor commands and context
// menus to them. BuildToolBar needs PopupMenu1, PopupMenu3 and PopupMenu4 from BuildMenus, so the
// order of the calls at the end matters.
void Ttrnviewer::BuildForm() {
  setObjectName(QStringLiteral("Ttrnviewer"));
  // An empty application title falls back to "Tarnwick".
  setWindowTitle(Q(Form.ApplicationTitle.empty() ? std::string("Tarnwick") : Form.ApplicationTitle));
  setMinimumSize(566, 400);
  // The menu font FontDialog1 becomes the window font; the editor gets the text font FontDialog2
  // separately.
  setFont(QtFontOf(FontDialog1));

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  addToolBar(ToolBar1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  setStatusBar(StatusBar1);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  // Panes cannot be dragged to zero width; each splitter stops at its children's minimum sizes.
  Splitter1->setChildrenCollapsible(false);
  ListBox1 = new QListWidget(Splitter1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setMinimumWidth(kMinViewListWidth);
  ListBox1->setUniformItemSizes(true);
  // The delegate draws ListBox1's rows over the screen's state; the pointer is kept in
  // viewListDelegate_.
  viewListDelegate_ = new TViewListDelegate(*this);
  ListBox1->setItemDelegate(viewListDelegate_);
  Panel1 = new QFrame(Splitter1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new QSplitter(Qt::Vertical, Panel1);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->setChildrenCollapsible(false);
  panel1Layout->addWidget(Splitter2);

  ListView1 = NewReportView(Splitter2, QStringLiteral("ListView1"));
  ListView1->setColumnCount(kViewerColumnCount);
  const char* captions[kViewerColumnCount] = {"",         "No.",      "日付",     "サイズ",   "差出人",
                                              "件名",     "受取人",   "返信先",   "エラー返信先", "アカウント",
                                              "削除理由", "コメント", "記録日時", "背景色"};
  QStringList headers;
  for (const char* c : captions) headers << Q(c);
  ListView1->setHeaderLabels(headers);
  // No. and サイズ hold numbers, so their captions align right.
  ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight);
  ListView1->headerItem()->setTextAlignment(3, Qt::AlignRight);
  // Column 0 has an empty caption and stays hidden; ReadSavedState and FitUnsavedWidths also start
  // at column 1.
  ListView1->setColumnHidden(0, true);
  // Both halves of Splitter2 keep at least 78 px, so neither the log list nor the text pane can
  // vanish.
  ListView1->setMinimumHeight(78);

  Panel2 = new QFrame(Splitter2);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setMinimumHeight(78);
  auto* panel2Layout = new QVBoxLayout(Panel2);
  panel2Layout->setContentsMargins(0, 0, 0, 0);
  panel2Layout->setSpacing(0);
  Panel3 = new QFrame(Panel2);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  auto* panel3Layout = new QVBoxLayout(Panel3);
  // Label2 stands the label's height plus 6 below Panel3's top, Panel3 is twice that plus 9 high.
  panel3Layout->setContentsMargins(4, 3, 4, 3);
  panel3Layout->setSpacing(3);
  Label1 = new TGivingWayLabel(Q("削除理由 ： "), Panel3);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Plain text, so a reason or comment containing < or & shows literally instead of as markup.
  Label1->setTextFormat(Qt::PlainText);
  Label2 = new TGivingWayLabel(Q("コメント ： "), Panel3);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  panel3Layout->addWidget(Label1);
  panel3Layout->addWidget(Label2);
  RichEdit1 = new QTextEdit(Panel2);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);
  // The editor starts read-only, as for a log's text.
  RichEdit1->setReadOnly(true);
  // No wrapping, so each editor line is one line of the file or log, which the list count in
  // EditorLines relies on.
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  RichEdit1->setFont(QtFontOf(FontDialog2));
  panel2Layout->addWidget(Panel3);
  // The text takes all height that Panel3's two labels leave.
  panel2Layout->addWidget(RichEdit1, 1);
  // Extra height goes to Panel2, the text pane, rather than to the log list.
  Splitter2->setStretchFactor(1, 1);

  // Extra width goes to Panel1, so the view list keeps its width when the window grows.
  Splitter1->setStretchFactor(1, 1);
  setCentralWidget(Splitter1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(250);
  // Each 250 ms tick runs the close-watch.
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  BuildMenus();
  BuildToolBar();
  // ListBox1Click: a new selection (by mouse or keys) loads; a click on the loaded view reloads it
  // only while Shift is held (SelectView decides).
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int) {
    // While the screen is built hidden, row changes load nothing; ReadSavedState also blocks the
    // signal when it sets the first row.
    if (isVisible()) SelectView(false);
  });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] {
    // A click on the row already current does not change the row, so only this path reaches
    // SelectView then; SelectView reloads it only with Shift held.
    if (ListBox1->currentRow() == ListBox1Tag) SelectView(false);
  });
  // ListView1Click: the selected log and the row-dependent buttons.
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Each change of the log selection refreshes both the detail text and the row-dependent
    // buttons.
    ShowIndividualLog();
    UpdateToolbarState();
  });
  // RichEdit1Change: the count of a list follows the user's typing.
  connect(RichEdit1, &QTextEdit::textChanged, this, [this] {
    // The count is shown only once the document is marked modified, as typing marks it, and only
    // while the current view is a list.
    if (RichEdit1->document()->isModified() && IsListView(ListBox1->currentRow()))
      SetStatus(ListCountText(EditorLines().size()));
  });
  // Both splitters share one handler, which keeps the limits and remembers the sizes.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  connect(Splitter2, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
}

// Every item is made through here, so every one is named and found by name in items_.
QAction* Ttrnviewer::AddItem(QMenu* menu, const std::string& name, const std::string& caption, bool enabled) {
  QAction* action = NamedAction(this, name, caption);
  // The enabling rule's wish is kept in the "wanted" property, apart from the real enabled state.
  action->setProperty("wanted", enabled);
  // Disabled until Bind gives a command, whatever wanted says.
  action->setEnabled(false);  // until a command is bound
  // With a null menu, the item exists only in items_ and in no menu.
  if (menu) menu->addAction(action);
  // A repeated name replaces the earlier entry in items_.
  items_[name] = action;
  return action;
}

// The submenu's own entry action is registered under the name, so enabling and binding by name act
// on the entry that opens the submenu.
QMenu* Ttrnviewer::AddSubmenu(QMenu* menu, const std::string& name, const std::string& caption) {
  QMenu* sub = menu->addMenu(Q(caption));
  sub->setObjectName(QString::fromStdString(name));
  sub->menuAction()->setObjectName(QString::fromStdString(name));
  items_[name] = sub->menuAction();
  return sub;
}

void Ttrnviewer::BuildMenus() {
  auto sep = [](QMenu* m) { m->addSeparator(); };
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  // Each top-level menu refreshes the enabling of all items through MenuItem30Click as it drops
  // down.
  auto top = [&](const char* name, const char* caption) {
    QMenu* m = MainMenu1->addMenu(Q(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    connect(m, &QMenu::aboutToShow, this, [this] { MenuItem30Click(); });
    return m;
  };
  // Parented to the screen, so each popup is deleted with it.
  auto popup = [this](const char* name) {
    auto* m = new QMenu(this);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  auto addRows = [&](QMenu* menu, std::initializer_list<TMenuRow> rows) {
    for (const TMenuRow& row : rows) {
      // A row without a name only adds a separator.
      if (!row.Name) {
        sep(menu);
        continue;
      }
      QAction* item = AddItem(menu, row.Name, row.Caption, row.Enabled);
      if (row.Data >= 0) item->setData(row.Data);
      if (!row.Visible) item->setVisible(false);
      // Rows with no command stay disabled until a command file or window binds them.
      if (row.Command) Bind(item, row.Command);
    }
  };

  // Report formats 1..9, a: the popup's items are NewRep1 .. NewRep5 and NewRepS1 .. NewRepS5, the
  // File menu's go on with 6 to A, the button's with B to F (each item's data is its format
  // number; BindMailCommands binds them to the composer).
  auto reportName = [](int first, int n) {
    // The letter index runs from 0 to 14, within the 15 letters.
    static const char kLetters[] = "123456789ABCDEF";
    // Formats 1 to 5 give NewRep, 6 to 10 give NewRepS. For example, first 6 and n 7 give index 5
    // + 2, so "NewRepS8"; first 11 and n 4 give "NewRepF".
    return std::string(n < 5 ? "NewRep" : "NewRepS") + kLetters[first - 1 + n % 5];
  };

  // ファイル(&F)
  // The log commands of "ファイル(&F)" and of the log list's menu PopupMenu2, under their two sets
  // of names: open, delete, properties, regular expression, quick test, the two .eml copies and the
  // reports submenu.
  auto logCommands = [&](QMenu* menu, const std::array<const char*, 8>& names) {
    // Items built with false wait for the row-dependent rule; the regular-expression tester is
    // wanted from the start.
    AddItem(menu, names[0], "エディタで開く(&O)", false);
    AddItem(menu, names[1], "選択ログを削除(&D)", false);
    AddItem(menu, names[2], "プロパティ(&R)...", false);
    sep(menu);
    AddItem(menu, names[3], "正規表現の登録支援(&G)...");
    AddItem(menu, names[4], "メールチェックの簡易テスト(&T)", false);
    sep(menu);
    AddItem(menu, names[5], "救急フォルダに拡張子 .eml で保存(&Q)", false);
    AddItem(menu, names[6], "デスクトップに拡張子 .eml で保存(&S)", false);
    // The reports submenu is returned, so the format items can be added at the end of BuildMenus.
    return AddSubmenu(menu, names[7], "報告書の作成支援(&H)");
  };
  MenuItem30 = top("MenuItem30", "ファイル(&F)");
  QMenu* reports = logCommands(
      MenuItem30, {"MenuItem31", "MenuItem33", "MenuItem35", "PerlCheck1", "T1", "MenuItem36", "MenuItem36S", "MenuItem38"});
  // Kept so that CompleteFromProgramFolder can hide it when SYS_MODE is off.
  MenuItem36S = Item("MenuItem36S");
  sep(MenuItem30);
  // 終了 goes through close(), so the close's saving and the writing of the window state run as for
  // any other close.
  Bind(AddItem(MenuItem30, "MenuItem100", "終了(&X)"), [this] { close(); });

  // 編集(&E) and the editor's menu PopupMenu1: the same items under their two sets of names.
  MenuItem40 = top("MenuItem40", "編集(&E)");
  PopupMenu1 = popup("PopupMenu1");
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
  // The same six captions serve both menus; commands and names are matched by index.
  const char* const editCaptions[6] = {"元に戻す(&U)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "削除(&D)", "すべて選択(&A)"};
  const std::function<void()> editCommands[6] = {
      [this] { RichEdit1->undo(); },  [this] { RichEdit1->cut(); },
      [this] { RichEdit1->copy(); },  [this] { RichEdit1->paste(); },
      [this] { RichEdit1->textCursor().removeSelectedText(); }, [this] { RichEdit1->selectAll(); }};
  static const char* const kMainEdit[6] = {"MenuItem41", "MenuItem43", "MenuItem44", "MenuItem45", "MenuItem46", "MenuItem48"};
  static const char* const kPopupEdit[6] = {"MenuItem1", "MenuItem3", "MenuItem4", "MenuItem5", "MenuItem6", "MenuItem8"};
  struct TListTarget {
    const char* popupName;
    int tag;
    const char* caption;
  };
  // The data tag is the list kind and does not follow the menu order: N6, second in the menu,
  // carries 7, and L7 (件名) carries 3.
  static const TListTarget kTargets[] = {
      {"L1", 0, "許可リストに登録"},          {"N6", 7, "許可リストに登録 （%% 指定）"},
      {"L2", 1, "禁止リスト@差出人に登録"},   {"L3", 2, "禁止リスト@受取人に登録"},
      {"L7", 3, "禁止リスト@件名に登録"},     {"L4", 4, "禁止リスト@ヘッダーに登録"},
      {"L5", 5, "禁止リスト@本文に登録"},     {"L6", 6, "禁止リスト@正規表現に登録"}};
  static const char* const kCopyCaptions[6] = {
      "クリップボードへコピー （&Header）",         "クリップボードへコピー （Header + &Body）",
      "クリップボードへコピー （Header + Body - &File）", "クリップボードへ置換コピー （Header）",
      "クリップボードへ置換コピー （Header + Body）", "クリップボードへ置換コピー （Header + Body - File）"};
  // Tags 0 to 2 are the plain copies; 10 to 12 are the same three as replacement copies.
  static const int kCopyTags[6] = {0, 1, 2, 10, 11, 12};
  // Pass 0 fills 編集 and pass 1 fills PopupMenu1 with identical items under the two sets of names.
  for (int pass = 0; pass < 2; ++pass) {
    QMenu* menu = pass == 0 ? MenuItem40 : PopupMenu1;
    const char* const* names = pass == 0 ? kMainEdit : kPopupEdit;
    for (int i = 0; i < 6; ++i) {
      // Separators go before 切り取り and before すべて選択.
      if (i == 1 || i == 5) sep(menu);
      // Bound at once to the editor, but not wanted, so the edit rule decides when they enable.
      Bind(AddItem(menu, names[i], editCaptions[i], false), editCommands[i]);
    }
    sep(menu);
    QMenu* direct = AddSubmenu(menu, pass == 0 ? "MenuItem50" : "MenuItem10", "リストに直接登録(&L)");
    for (const TListTarget& t : kTargets) {
      // The main menu's twins have no names of their own in the design: "MenuItem50Tag<n>".
      QAction* a = AddItem(direct, pass == 0 ? "MenuItem50Tag" + std::to_string(t.tag) : t.popupName, t.caption);
      a->setData(t.tag);
    }
    AddItem(menu, pass == 0 ? "MenuItem51" : "MenuItem11", "リストに編集登録(&E)...");
    sep(menu);
    for (int i = 0; i < 6; ++i) {
      // The names are MenuItem53 to MenuItem58 in 編集 and MenuItem13 to MenuItem18 in PopupMenu1.
      QAction* a = AddItem(menu, "MenuItem" + std::to_string((pass == 0 ? 53 : 13) + i), kCopyCaptions[i]);
      a->setData(kCopyTags[i]);
    }
  }
  // The editor's own context menu is replaced by PopupMenu1; the position comes in viewport
  // coordinates, hence the viewport's mapping.
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(at)); });

  // ツール(&T)
  MenuItem200 = top("MenuItem200", "ツール(&T)");
  // Only the manual deletion item gets its command here. The three address-extraction items start
  // unwanted, with tags 0, 1 and 2.
  addRows(MenuItem200, {{"MenuItem213", "メールの手動削除(&D)...", [this] { MenuItem213Click(); }},
                        {"MenuItem215", "禁止リスト@複数要素の管理(&L)..."},
                        {},
                        {"MBSP", "掲示板公開リスト登録アシスタント(&S)..."},
                        {"VCSP", "ウィルス対策リスト作成アシスタント(&V)..."},
                        {},
                        {"MenuItem217", "クリップボードのメアドを抽出＆登録(&P)", nullptr, false, 0},
                        {"MenuItem218", "メアドを抽出＆ワイルドカードで登録(&Q)", nullptr, false, 1},
                        {"P1", "メアドを抽出＆%% 指定で登録(&C)", nullptr, false, 2},
                        {}});
  MenuItem213 = Item("MenuItem213");
  // Eleven add-on slots: ten named "addon" plus SlotLabel, captioned as an .exe, then emaildec.
  // All start hidden until CompleteFromProgramFolder shows those present.
  for (int n = 0; n < 11; ++n) {
    const std::string name = n < 10 ? "addon" + SlotLabel(n) : "emaildec";
    AddonItems.push_back(AddItem(MenuItem200, name, n < 10 ? name + ".exe" : "Vivir Udavazo"));
    AddonItems.back()->setVisible(false);
  }
  sep(MenuItem200);
  AddItem(MenuItem200, "MenuItem201", "ツールの登録(&T)...");
  // Ten tool slots, MenuItem203 to MenuItem212, captioned 未登録 and hidden until the tool commands
  // fill them.
  for (int n = 0; n < 10; ++n) {
    ToolItems.push_back(AddItem(MenuItem200, "MenuItem" + std::to_string(203 + n), "未登録"));
    ToolItems.back()->setVisible(false);
  }

  // 設定(&O)
  MenuItem60 = top("MenuItem60", "設定(&O)");
  // PopupMenu3, ToolButton13's drop-down, repeats this submenu under its own names.
  QMenu* settings = AddSubmenu(MenuItem60, "MenuItem68", "動作環境の設定(&O)");
  PopupMenu3 = popup("PopupMenu3");
  struct TSettingsItem {
    const char* mainName;
    const char* popupName;
    const char* caption;
  };
  static const TSettingsItem kSettings[] = {{"MenuItem300", "MenuItem310", "基本設定(&C)..."},
                                            {"MenuItem301", "MenuItem311", "削除設定(&D)..."},
                                            {"MenuItem302", "MenuItem312", "通知設定(&N)..."},
                                            {"MenuItem307", "H1", "補助設定(&H)..."},
                                            {"MenuItem303", "MenuItem313", "アカウントの登録(&U)..."},
                                            {"MenuItem304", "MenuItem314", "ツールの登録(&T)..."}};
  // Separators go before アカウントの登録 and ツールの登録 in both menus.
  for (const TSettingsItem& item : kSettings) {
    if (std::string(item.mainName) == "MenuItem303" || std::string(item.mainName) == "MenuItem304") {
      sep(settings);
      sep(PopupMenu3);
    }
    AddItem(settings, item.mainName, item.caption);
    AddItem(PopupMenu3, item.popupName, item.caption);
  }
  addRows(MenuItem60, {{"N9", "簡易設定ウィザード(&S)..."},
                       {},
                       {"MenuItem73", "特殊記号 !! の無効化＆置換文字列(&E)..."},
                       {"MenuItem64", "置換コピーの置換文字列(&J)..."},
                       {}});
  Debug0 = AddSubmenu(MenuItem60, "Debug0", "交信データの表示(&D)");
  // Ten account items with tags 0 to 9, then a separator and Debugb with tag 98. Captions stay
  // empty until ShowTraceItems sets them.
  for (int n = 0; n < 11; ++n) {
    if (n == 10) sep(Debug0);
    const int tag = n < 10 ? n : 98;
    DebugItems.push_back(AddItem(Debug0, n < 10 ? "Debug" + SlotLabel(n) : "Debugb", ""));
    Bind(DebugItems.back(), [this, tag] { Debug1Click(tag); });
  }
  addRows(MenuItem60, {{"ER2", "異常メールの情報(&U)"},
                       {},
                       {"MenuItem66", "確認メッセージ(&Q)", [this] { MenuItem66Click(); }},
                       {},
                       {"MenuItem61", "メニュー表示のフォント(&M)...", [this] { MenuItem61Click(); }},
                       {"MenuItem62", "テキスト表示のフォント(&T)...", [this] { MenuItem62Click(); }},
                       {"MenuItem69", "ヘッダー表示のフォント色(&C)...", [this] { MenuItem69Click(); }},
                       {}});
  ER2 = Item("ER2");
  MenuItem66 = Item("MenuItem66");
  MenuItem66->setCheckable(true);
  // Checked until ReadSavedState applies the saved switch.
  MenuItem66->setChecked(true);
  MenuItem67 = AddSubmenu(MenuItem60, "MenuItem67", "ログ表示数の制限");
  // MenuItem93's caption for 7500 holds only until ReadSavedState sets the saved one.
  addRows(MenuItem67, {{"MenuItem90", "2500 件"},
                       {"MenuItem91", "5000 件"},
                       {"MenuItem92", "無制限"},
                       {"MenuItem93", OwnLimitCaption(7500)},
                       {},
                       {"LogOldAge", LogAgeCaption(0), [this] { LogOldAgeClick(); }},
                       {"LogMonAge", LogMonthsCaption(0), [this] { LogMonAgeClick(); }}});
  MenuItem90 = Item("MenuItem90");
  MenuItem91 = Item("MenuItem91");
  MenuItem92 = Item("MenuItem92");
  MenuItem93 = Item("MenuItem93");
  // The four limits share one handler, which is told which item was chosen; they are not grouped
  // here, so their checks follow the options.
  for (QAction* a : {MenuItem90, MenuItem91, MenuItem92, MenuItem93}) {
    a->setCheckable(true);
    Bind(a, [this, a] { MenuItem90Click(a); });
  }
  // 無制限 is checked before the options are read.
  MenuItem92->setChecked(true);
  LogOldAge = Item("LogOldAge");
  LogMonAge = Item("LogMonAge");

  // ヘルプ(&H)
  MenuItem70 = top("MenuItem70", "ヘルプ(&H)");
  addRows(MenuItem70, {{"MenuItem71", "ヘルプ(&H)", [this] { MenuItem71Click(); }},
                       {"MenuItem72", "バージョン情報(&A)", [this] { MenuItem72Click(); }}});

  // PopupMenu2, the log list's menu.
  PopupMenu2 = popup("PopupMenu2");
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { PopupMenu2Popup(); });
  QMenu* popupReports = logCommands(
      PopupMenu2, {"Open31", "MenuItem20", "MenuItem22", "PerlCheck2", "T2", "MenuItem23", "MenuItem23S", "MenuItem25"});
  MenuItem23S = Item("MenuItem23S");
  // address4, address2 and domain2 start hidden.
  addRows(PopupMenu2, {{},
                       {"N13", "背景色の設定(&C)..."},
                       {"N15", "背景色の解除(&N)"},
                       {"E1", "コメントの編集(&E)..."},
                       {},
                       {"address3", "<address> を許可リストに登録"},
                       {"address4", "%%<address> を許可リストに登録", nullptr, true, -1, false},
                       {"address1", "<address> を禁止リスト@差出人に登録"},
                       {"address2", "<address> を禁止リスト@差出人に登録", nullptr, true, -1, false},
                       {"domain1", "<domain> を禁止リスト@差出人に登録"},
                       {"domain2", "<domain> を禁止リスト@差出人に登録", nullptr, true, -1, false},
                       {},
                       {"MenuItem27", "すべて選択(&A)", [this] {
                          // Selecting all changes the selection, and the buttons are refreshed
                          // after it.
                          ListView1->selectAll();
                          UpdateToolbarState();
                        }}});
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });

  // PopupMenu4 and the two report submenus.
  PopupMenu4 = popup("PopupMenu4");
  // Ten formats in three places: the popup's submenu, the File menu's submenu and ToolButton16's
  // PopupMenu4. Each item's data, n + 1, is its format number, 1 to 10.
  for (int n = 0; n < 10; ++n) {
    const std::string caption = SlotLabel(n) + ". 新規書式";
    ReportPopupItems.push_back(AddItem(popupReports, reportName(1, n), caption));
    ReportMenuItems.push_back(AddItem(reports, reportName(6, n), caption));
    ReportButtonItems.push_back(AddItem(PopupMenu4, reportName(11, n), caption));
    for (QAction* a : {ReportPopupItems.back(), ReportMenuItems.back(), ReportButtonItems.back()}) a->setData(n + 1);
  }
}

void Ttrnviewer::BuildToolBar() {
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(16, 16));
  auto button = [this](const char* name, const char* caption, const char* hint, QStyle::StandardPixmap image,
                       bool enabled, bool separatorAfter) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(Q(caption));
    // With no hint given, the tooltip repeats the caption.
    b->setToolTip(Q(hint ? hint : caption));
    b->setIcon(style()->standardIcon(image));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);  // flat
    // As with menu items, the rule's wish is kept apart, and the button stays disabled until
    // bound.
    b->setProperty("wanted", enabled);
    b->setEnabled(false);  // until a command is bound
    ToolBar1->addWidget(b);
    if (separatorAfter) ToolBar1->addSeparator();
    // Buttons share items_ with menu items, so enabling and binding by name reach both.
    items_[name] = b;
    return b;
  };
  auto dropDown = [this](QToolButton* b, QMenu* menu) {
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    // Both halves of a split button open the menu, the main part at the cursor.
    Bind(b, [menu] { menu->popup(QCursor::pos()); });
  };
  ToolButton1 = button("ToolButton1", "終了", nullptr, QStyle::SP_DialogCloseButton, true, true);
  ToolButton5 = button("ToolButton5", "エディタ", "エディタで開く", QStyle::SP_FileDialogDetailedView, false, false);
  ToolButton7 = button("ToolButton7", "編集", nullptr, QStyle::SP_FileDialogContentsView, false, true);
  ToolButton3 = button("ToolButton3", "削除", "選択ログを削除", QStyle::SP_TrashIcon, false, true);
  ToolButton4 = button("ToolButton4", "プロパティ", nullptr, QStyle::SP_FileDialogInfoView, false, false);
  ToolButton8 = button("ToolButton8", "正規表現の登録支援", nullptr, QStyle::SP_FileDialogListView, true, false);
  ToolButton19 = button("ToolButton19", "メールチェックの簡易テスト", nullptr, QStyle::SP_MediaPlay, false, false);
  ToolButton9 = button("ToolButton9", "救急フォルダに保存", nullptr, QStyle::SP_DialogSaveButton, false, true);
  ToolButton16 = button("ToolButton16", "報告書の作成支援", nullptr, QStyle::SP_FileIcon, true, true);
  // Wanted at first, but UpdateManualDeleteItems keeps it off in the first-run mode and when no
  // account allows manual deletion.
  ToolButton10 = button("ToolButton10", "メールの手動削除", nullptr, QStyle::SP_DialogDiscardButton, true, false);
  ToolButton12 = button("ToolButton12", "禁止リスト@複数要素の管理", nullptr, QStyle::SP_FileDialogNewFolder, true, true);
  ToolButton13 = button("ToolButton13", "動作環境の設定", nullptr, QStyle::SP_ComputerIcon, true, true);
  Bind(ToolButton1, [this] { close(); });
  dropDown(ToolButton7, PopupMenu1);
  dropDown(ToolButton16, PopupMenu4);
  dropDown(ToolButton13, PopupMenu3);
  Bind(ToolButton10, [this] { MenuItem213Click(); });
  // ToolButton7 ("編集") follows the editor's focus.
  RichEdit1->installEventFilter(this);
}

// ReadSavedState calls tools_, so the command objects must exist before this runs. The fonts are
// loaded before ReadSavedState sets the window font and measures widths in it.
void Ttrnviewer::CompleteFromProgramFolder() {
  const TAppPaths& paths = Form.Paths;
  const TSettings& s = Settings();
  TViewerState& state = ViewerState();
  // A fresh screen starts without a pending forced reload.
  state.ForceReload = false;
  tarn::ForceDirectories(paths.At("TEMP"));

  const std::vector<TMenuItem> addons = AddonMenuItems(paths);
  // AddonItems is indexed directly, so the list may hold at most the 11 slots built.
  for (size_t i = 0; i < addons.size(); ++i) {
    AddonItems[i]->setVisible(addons[i].Visible);
    AddonItems[i]->setText(Q(addons[i].Caption));
    if (addons[i].Visible) {
      AddonItems[i]->setIcon(TTrayMenuAdapter::ToolIcon(addons[i].IconSource));
      // Each add-on shown raises ToolIconBase by one.
      ++state.ToolIconBase;
    }
  }
  // The trace submenu is wanted only when some account has an item.
  SetWanted(Debug0->menuAction(), ShowTraceItems(DebugItems.size()));
  // 異常メールの情報 is wanted only when a crash record exists.
  SetWanted(ER2, AnyCrashRecord(paths));

  // The font and colour files, each optional.
  LoadFontFile(paths.At("tarnwk.fsm"), FontDialog1);
  // Only the text font is applied here; the menu font reaches the window through ReadSavedState
  // and ApplyMenuFont.
  if (LoadFontFile(paths.At("tarnwk.fst"), FontDialog2)) RichEdit1->setFont(QtFontOf(FontDialog2));
  LoadColorFile(paths.At("tarnwk.fsc"), ColorDialog1);
  LoadColorFile(paths.At("tarnwk.fsb"), ColorDialog2);

  ReadSavedState();
  ApplyMenuFont();
  FitLogFolderListWidth();

  // The wizard runs only for a stored version "0.0" and only once one is installed; the version
  // becomes the program's either way.
  if (Form.StoredVersion == "0.0" && QuickSetupWizard()) QuickSetupWizard()(*this);
  Form.StoredVersion = kProgramVersion;
  // With SYS_MODE off, the S copies to the desktop are hidden in both menus.
  if (!s.Tarnwick.SYS_MODE) {
    MenuItem23S->setVisible(false);
    MenuItem36S->setVisible(false);
  }
}

bool Ttrnviewer::ShowTraceItems(size_t count) {
  bool anyAccount = false;
  const std::vector<TMenuItem> trace = TraceMenuItems(Form.Paths, Settings(), anyAccount);
  // Only the first count items are touched, and no more than TraceMenuItems returns.
  for (size_t i = 0; i < std::min(count, trace.size()); ++i) {
    // An empty caption keeps the item's earlier text.
    if (!trace[i].Caption.empty()) DebugItems[i]->setText(Q(trace[i].Caption));
    DebugItems[i]->setVisible(trace[i].Visible);
    SetWanted(DebugItems[i], trace[i].Enabled);
  }
  // anyAccount is filled by TraceMenuItems, not derived from the loop.
  return anyAccount;
}

void Ttrnviewer::RebuildTraceItems() {
  // The accounts' ten items only; the forced end's trace (Debugb) keeps its state.
  if (!ShowTraceItems(10)) SetWanted(Debug0->menuAction(), false);
}

// The window size, position, pane sizes, column widths, menu captions and checks all come from
// tarnwk.ini through ReadViewerOptions.
void Ttrnviewer::ReadSavedState() {
  TViewerState& state = ViewerState();
  tarn::IniFile ini = SettingsIni(Form.Paths);
  TViewerOptions o = ReadViewerOptions(ini);
  // The font is set before the fitting, because the tool bar's size hint is measured in it.
  setFont(QtFontOf(FontDialog1));  // the tool bar measures its buttons in it
  FitUnsavedWidths(ini, font(), *ToolBar1, *ListBox1, *ListView1, o);
  resize(o.Width, o.Height);
  MoveFrameOnScreen(*this, {o.Left, o.Top});
  state.ViewListWidth = o.ViewListWidth;
  state.LogListHeight = o.LogListHeight;
  // A copy of the widths is kept apart from the list view's own.
  columnWidths_.assign(o.ColumnWidths.begin(), o.ColumnWidths.end());
  // Starts at column 1; the hidden column 0 keeps its width.
  for (int c = 1; c < kViewerColumnCount; ++c) ListView1->setColumnWidth(c, o.ColumnWidths[c]);
  // The ten saved captions go to the same format in all three report places.
  for (int n = 0; n < 10; ++n)
    for (auto* list : {&ReportPopupItems, &ReportMenuItems, &ReportButtonItems}) (*list)[n]->setText(Q(o.ReportCaptions[n]));

  MenuItem66->setChecked(o.ConfirmMessages);
  QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  for (int i = 0; i < 4; ++i) limits[i]->setChecked(o.LimitChecks[i]);
  state.DisplayLimit = o.DisplayLimit;
  MenuItem93->setText(Q(o.OwnLimitCaption));
  state.LogAgeDays = o.LogAgeDays;
  LogOldAge->setText(Q(o.LogAgeCaption));
  state.LogMonths = o.LogMonths;
  LogMonAge->setText(Q(o.LogMonthsCaption));

  MigrateToolSection(ini);
  tools_->ShowToolItems();
  tools_->BuildToolMenu();

  // Sorting starts at column 0, ascending code 0, whatever was used before.
  state.SortColumn = state.SortDirection = 0;
  // The second pane gets the rest of the window width, at least 1. For example, width 800 and list
  // 180 give {180, 620}.
  Splitter1->setSizes({state.ViewListWidth, std::max(1, o.Width - state.ViewListWidth)});
  BuildLogFolderList();
  {
    // Blocked so that choosing the first row here loads nothing; the view loads once the screen is
    // shown.
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(InitialViewIndex(o.ViewIndex, ListBox1->count()));
  }
  // No file counts as shown yet, so the first SelectView loads its view.
  state.ShownFileAge = -1;
  state.ShownFile.clear();
}
