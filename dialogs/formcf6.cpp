/*
 * Builds and runs the rule-file manager window: a vertical splitter holds the file list above and
 * the hand-placed edit area below, with main menus, context menus and tool buttons each routed to
 * one shared handler per command. Selecting a file row reads that file through the rule-file layer
 * and fills the edit area. New, overwrite and delete hand the edit area's contents to the
 * rule-manager core, then patch the affected row in place rather than refilling the list.
 * UpdateCommandStates recomputes the enabled state of every command from both lists' selections
 * and is rerun after the handlers change either list. The element dialog is attached after
 * construction and held by a guarded pointer, so each use checks it first.
 */
#include "dialogs/formcf6.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalBlocker>
#include <QLayout>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

#include "app/help.h"
#include "dialogs/core/rulemanager.h"
#include "dialogs/formcf7.h"
#include "judge/rulefile.h"
#include "platform/cp932.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "tray/core/texteditor.h"
#include "tray/aboutbox.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/owner.h"
#include "tray/qtext.h"
#include "tray/reportview.h"
#include "tray/screenfit.h"
#include "tray/textfit.h"

// Set at the end of the constructor; the destructor clears it only while it still points to that
// instance.
TFormCF6* FormCF6 = nullptr;

namespace {

constexpr int kEditableRole = Qt::UserRole;  // the row's file was read whole (a bool)
// The TYPE column; its text "B" is what turns a row grey under LIST_DRAW.
constexpr int kStageColumn = 3;
// Rows of deny lists and templates of the body stage under [DEBUG] LIST_DRAW (a Windows colour
// value 0x00BBGGRR; this one is grey on every channel).
constexpr QRgb kBodyStageRowColor = qRgb(0xF0, 0xF0, 0xF0);
// Also the least height ApplySavedGeometry asks for the edit area, whatever list height was
// stored.
constexpr int kEditAreaMinHeight = 176;
// FitFileListLeast lowers this only when the window is too short to give the list this much.
constexpr int kFileListMinHeight = 74;
// The designed edit area: the fields' left edge and height, the element list's top, its least
// height and its margin to the bottom.
constexpr int kFieldLeft = 112;
constexpr int kFieldHeight = 22;
constexpr int kListTop = 114;
constexpr int kListBottomMargin = 10;
// 176 - 114 - 10 = 52 pixels: the element list's least height while the rows have not grown with
// the font.
constexpr int kListMinHeight = kEditAreaMinHeight - kListTop - kListBottomMargin;
// The elements the element list has room for at its least, where the font has grown the rows.
constexpr int kLeastElements = 5;

// Runs fn with the widget's signals blocked: the handlers of user changes stay quiet while the
// window fills or rearranges a list itself.
template <typename Fn>
void Quietly(QObject* widget, Fn fn) {
  // The blocker restores the widget's earlier blocked state when it goes out of scope, so nested
  // calls keep signals off until the outermost one ends.
  const QSignalBlocker block(widget);
  fn();
}

// The hourglass while the block runs.
struct TWaitCursor {
  // Override cursors stack, so each constructor's push is undone by its own destructor, even on an
  // early return.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The object name is the same as the member the action is stored in; the caption is converted from
// CP932.
QAction* MenuItem(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(FromCp932(caption));
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

// Order matters here: ImageList1 must be filled before BuildToolBar indexes it, and Splitter1 must
// exist before BuildEditArea parents Panel1 to it.
TFormCF6::TFormCF6(const TAppPaths& paths, TFileOpener& opener, QWidget* owner)
    : QMainWindow(owner, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint), paths_(paths),
      opener_(opener) {
  setObjectName(QStringLiteral("TFormCF6"));
  SetHelpContext(this, kHelpRuleManager);
  setWindowTitle(FromCp932("禁止リスト@複数要素の管理"));
  setMinimumSize(503, 355);
  resize(560, 420);
  QStyle* s = style();
  // Eight icons, indexed 0 to 7 by the tool buttons in order; 5 and 6 are reused as the element
  // dialog's add and edit icons.
  ImageList1 = {s->standardIcon(QStyle::SP_DialogCloseButton),    s->standardIcon(QStyle::SP_FileIcon),
                s->standardIcon(QStyle::SP_FileDialogNewFolder), s->standardIcon(QStyle::SP_DialogSaveButton),
                s->standardIcon(QStyle::SP_TrashIcon),           s->standardIcon(QStyle::SP_FileDialogStart),
                s->standardIcon(QStyle::SP_FileDialogDetailedView), s->standardIcon(QStyle::SP_DialogDiscardButton)};
  BuildMenus();
  BuildToolBar();

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  ListView1 = NewReportView(Splitter1, QStringLiteral("ListView1"));
  ListView1->setMinimumHeight(kFileListMinHeight);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->setHeaderLabels({FromCp932("ファイル名"), FromCp932("コメント"), FromCp932("対象アカウント"),
                              QStringLiteral("TYPE")});
  // Designed widths; FitColumns later widens any column narrower than its caption, and
  // ApplySavedGeometry overrides the first three from the settings.
  const int widths[] = {80, 325, 86, 40};
  for (int c = 0; c < 4; ++c) ListView1->setColumnWidth(c, widths[c]);
  // Header clicks reach ListView1ColumnClick, which sorts by taking the rows out and putting them
  // back; the tree's own sorting is not turned on.
  ListView1->header()->setSectionsClickable(true);
  ListView1->header()->setSortIndicatorShown(false);
  BuildEditArea();
  // The explicit adds fix the pane order: file list at index 0 and edit area at index 1, which the
  // stretch factors and setSizes rely on.
  Splitter1->addWidget(ListView1);
  Splitter1->addWidget(Panel1);
  // The list takes every change of the window's height while the edit area keeps its own;
  // UserListHeight depends on this.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  setCentralWidget(Splitter1);
  // Read by UserListHeight when deciding which height to store at closing.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { listMoved_ = true; });
  Splitter1->installEventFilter(this);

  StatusPanel1 = new QLabel(this);
  StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  StatusPanel1->setFixedWidth(150);
  StatusPanel2 = new QLabel(this);
  StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
  StatusPanel2->setFixedWidth(150);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(StatusPanel1);
  statusBar()->addWidget(StatusPanel2);

  // Each change of selection reloads the edit area from disk, so edits not yet saved are dropped
  // when the user picks another row.
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { LoadSelectedList(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { Open1Click(); });
  connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int c) { ListView1ColumnClick(c); });
  // The edit area is reloaded, and through it the command states, before the menu opens, so its
  // items match the current selection.
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    LoadSelectedList();
    PopupMenu1->exec(ListView1->viewport()->mapToGlobal(at));
  });
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
  // Published only after every member has been built.
  FormCF6 = this;
}

TFormCF6::~TFormCF6() {
  if (FormCF6 == this) FormCF6 = nullptr;
}

// elementDialog_ is a QPointer, so this returns null once the dialog has been destroyed.
TFormCF7* TFormCF6::ElementDialog() const { return elementDialog_; }

void TFormCF6::AttachElementDialog(TFormCF7* dialog) { elementDialog_ = dialog; }

// Each command gets a main-menu action and a context-menu twin connected to the same handler;
// UpdateCommandStates enables them together with the matching tool button.
void TFormCF6::BuildMenus() {
  QMenu* file = menuBar()->addMenu(FromCp932("ファイル(&F)"));
  Open1 = MenuItem(file, "Open1", "エディタで開く(&O)");
  file->addSeparator();
  List1 = MenuItem(file, "List1", "新規登録(&N)");
  List2 = MenuItem(file, "List2", "上書き保存(&S)");
  List3 = MenuItem(file, "List3", "リストを削除(&D)");
  file->addSeparator();
  Exit1 = MenuItem(file, "Exit1", "終了(&X)");
  QMenu* edit = menuBar()->addMenu(FromCp932("編集(&E)"));
  Yoso1 = MenuItem(edit, "Yoso1", "要素の追加(&N)...");
  Yoso2 = MenuItem(edit, "Yoso2", "要素の編集(&E)...");
  Yoso3 = MenuItem(edit, "Yoso3", "要素を削除(&D)");
  QMenu* help = menuBar()->addMenu(FromCp932("ヘルプ(&H)"));
  Help2 = MenuItem(help, "Help2", "ヘルプ(&H)");
  About1 = MenuItem(help, "About1", "バージョン情報(&A)");
  menuBar()->setObjectName(QStringLiteral("MainMenu1"));

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  OP1 = MenuItem(PopupMenu1, "OP1", "エディタで開く(&O)");
  PopupMenu1->addSeparator();
  TB3 = MenuItem(PopupMenu1, "TB3", "新規登録(&N)");
  TB4 = MenuItem(PopupMenu1, "TB4", "上書き保存(&S)");
  TB5 = MenuItem(PopupMenu1, "TB5", "リストを削除(&D)");
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  TB6 = MenuItem(PopupMenu2, "TB6", "要素の追加(&N)");
  TB7 = MenuItem(PopupMenu2, "TB7", "要素の編集(&E)");
  TB8 = MenuItem(PopupMenu2, "TB8", "要素を削除(&D)");

  for (QAction* a : {Open1, OP1}) connect(a, &QAction::triggered, this, [this] { Open1Click(); });
  // New and overwrite share List1Click, told apart by the flag; add and edit element likewise
  // share Yoso1Click.
  for (QAction* a : {List1, TB3}) connect(a, &QAction::triggered, this, [this] { List1Click(false); });
  for (QAction* a : {List2, TB4}) connect(a, &QAction::triggered, this, [this] { List1Click(true); });
  for (QAction* a : {List3, TB5}) connect(a, &QAction::triggered, this, [this] { List3Click(); });
  for (QAction* a : {Yoso1, TB6}) connect(a, &QAction::triggered, this, [this] { Yoso1Click(true); });
  for (QAction* a : {Yoso2, TB7}) connect(a, &QAction::triggered, this, [this] { Yoso1Click(false); });
  for (QAction* a : {Yoso3, TB8}) connect(a, &QAction::triggered, this, [this] { Yoso3Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TFormCF6::BuildToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // The handler type is generic so each lambda connects directly; image indexes ImageList1, which
  // the constructor has already filled.
  auto button = [this](const char* name, const char* caption, int image, auto handler) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(FromCp932(caption));
    b->setIcon(ImageList1[image]);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    ToolBar1->addWidget(b);
    connect(b, &QToolButton::clicked, this, handler);
    return b;
  };
  // The exit button is not among the controls UpdateCommandStates switches, so it stays enabled.
  ToolButton1 = button("ToolButton1", "終了", 0, [this] { Exit1Click(); });
  ToolBar1->addSeparator();
  ToolButton2 = button("ToolButton2", "エディタ", 1, [this] { Open1Click(); });
  ToolButton3 = button("ToolButton3", "新規登録", 2, [this] { List1Click(false); });
  ToolButton4 = button("ToolButton4", "上書き保存", 3, [this] { List1Click(true); });
  ToolButton5 = button("ToolButton5", "リスト削除", 4, [this] { List3Click(); });
  // The hint goes to the status bar, as every "|" hint of the program's dialogs.
  ToolButton5->setStatusTip(FromCp932("選択リストを削除"));
  ToolBar1->addSeparator();
  ToolButton6 = button("ToolButton6", "要素追加", 5, [this] { Yoso1Click(true); });
  ToolButton7 = button("ToolButton7", "要素編集", 6, [this] { Yoso1Click(false); });
  ToolButton8 = button("ToolButton8", "要素削除", 7, [this] { Yoso3Click(); });
}

// The edit area has no layout: controls are created here with provisional positions, and
// Panel1Resize sets every geometry from the panel's size.
void TFormCF6::BuildEditArea() {
  Panel1 = new QFrame(Splitter1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setMinimumHeight(kEditAreaMinHeight);
  auto label = [this](const char* name, const char* caption, int y) {
    auto* l = new QLabel(FromCp932(caption), Panel1);
    l->setObjectName(QString::fromLatin1(name));
    l->move(8, y);
    return l;
  };
  Label1 = label("Label1", "コメント", 10);
  EditF1 = new QLineEdit(Panel1);
  EditF1->setObjectName(QStringLiteral("EditF1"));
  EditF1->setMaxLength(1000);
  Label2 = label("Label2", "対象アカウント", 38);
  ComboBoxF1 = new QComboBox(Panel1);
  ComboBoxF1->setObjectName(QStringLiteral("ComboBoxF1"));
  ComboBoxF1->setMaxVisibleItems(20);
  ComboBoxF1->addItem(FromCp932("全アカウントを対象"));
  // Index 0 is all accounts and 1 to 10 the slots; List1Click sends the index as AccountChoice,
  // and LoadSelectedList sets it through RuleAccountChoice.
  for (const char* slot : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "a"})
    ComboBoxF1->addItem(FromCp932(std::string("アカウント No.") + slot));
  Label3 = label("Label3", "成立要素数", 66);
  EditF3 = new QLineEdit(QStringLiteral("0"), Panel1);
  EditF3->setObjectName(QStringLiteral("EditF3"));
  EditF3->setMaxLength(10);
  Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Label4 = label("Label4", "要素一覧", 96);
  ListBoxF2 = new QListWidget(Panel1);
  ListBoxF2->setObjectName(QStringLiteral("ListBoxF2"));
  ListBoxF2->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBoxF2->setContextMenuPolicy(Qt::CustomContextMenu);
  // Ctrl+A in EditF1 and EditF3 selects the whole text: the line edits' own key.
  ListBoxF2->installEventFilter(this);
  Panel1->installEventFilter(this);

  // Refreshes the command states, then pushes the selected element (or an empty entry) into the
  // element dialog.
  auto elementClick = [this] {
    UpdateCommandStates();
    LoadElementIntoEditor();
  };
  connect(ListBoxF2, &QListWidget::itemSelectionChanged, this, elementClick);
  connect(ListBoxF2, &QListWidget::itemDoubleClicked, this, [this] { Yoso1Click(false); });
  connect(ListBoxF2, &QWidget::customContextMenuRequested, this, [this, elementClick](const QPoint& at) {
    elementClick();
    PopupMenu2->exec(ListBoxF2->viewport()->mapToGlobal(at));
  });
}

// Panel1Resize runs first so ListBoxF2->y() reflects the current rows. The panel's least height is
// set next, because FitFileListLeast reads it.
void TFormCF6::LayoutForFont() {
  Panel1Resize();
  // At the designed font the rows end at 90 and the list starts at 114, so 114 + 52 + 10 = 176 and
  // the least stays 176.
  Panel1->setMinimumHeight(std::max(kEditAreaMinHeight, ListBoxF2->y() + ElementListLeast() + kListBottomMargin));
  FitFileListLeast();
  FitColumns();
}

int TFormCF6::FieldHeight() const {
  // Any font whose line edit or combo box hints exceed 22 pixels makes every row that tall.
  return std::max({kFieldHeight, EditF1->sizeHint().height(), ComboBoxF1->sizeHint().height()});
}

int TFormCF6::ElementListLeast() const {
  // Equal to the designed height means the rows have not grown, and the designed 52 pixels hold.
  if (FieldHeight() == kFieldHeight) return kListMinHeight;
  const int row = std::max(ListBoxF2->sizeHintForRow(0), ListBoxF2->fontMetrics().height());
  // For example, rows of 20 pixels and a frame of 1 give 5 * 20 + 2 = 102, above the designed 52.
  return std::max(kListMinHeight, kLeastElements * row + 2 * ListBoxF2->frameWidth());
}

void TFormCF6::FitFileListLeast() {
  const int row = std::max(ListView1->sizeHintForRow(0), ListView1->fontMetrics().height());
  const int headerAndRow = ListView1->header()->sizeHint().height() + row + 2 * ListView1->frameWidth();
  const int room = Splitter1->height() - Splitter1->handleWidth() - Panel1->minimumHeight();
  // The min keeps std::clamp's lower bound at or below 74. Worked case, header 24, row 18, frame 1
  // (floor 44): splitter 300, handle 4 and panel 176 leave room 120, giving 74; room 50 gives 50;
  // room 20 gives 44.
  ListView1->setMinimumHeight(std::clamp(room, std::min(headerAndRow, kFileListMinHeight), kFileListMinHeight));
}

// Only widens: a column already wide enough keeps the width the user or the settings gave it.
void TFormCF6::FitColumns() {
  const QFontMetrics header(ListView1->header()->font()), rows(ListView1->font());
  const int headerPad = HeaderTextPadding(*ListView1), cellPad = CellTextPadding(*ListView1) + 6;
  for (int c = 0; c < ListView1->columnCount(); ++c) {
    int whole = header.horizontalAdvance(ListView1->headerItem()->text(c)) + headerPad;
    // The first column must also fit the new-file row's text, with the cell padding and six pixels
    // more.
    if (c == 0) whole = std::max(whole, rows.horizontalAdvance(FromCp932(kNewRuleRow)) + cellPad);
    if (ListView1->columnWidth(c) < whole) ListView1->setColumnWidth(c, whole);
  }
}

void TFormCF6::Panel1Resize() {
  const int w = Panel1->width(), h = Panel1->height();
  // The designed rows (fields 22 high, 28 apart, from 112 pixels in) grow with the font.
  int fieldLeft = kFieldLeft;
  // The fields start at 112 or further right: 8 pixels of margin, the widest caption, then a
  // 4-pixel gap.
  for (const QLabel* l : {Label1, Label2, Label3}) fieldLeft = std::max(fieldLeft, 8 + WholeTextWidth(*l) + 4);
  const int fieldHeight = FieldHeight();
  const bool grown = fieldHeight > kFieldHeight;
  // When grown, Label4 moves into the captions' column, so its width counts too.
  if (grown) fieldLeft = std::max(fieldLeft, 8 + WholeTextWidth(*Label4) + 4);
  auto row = [&](QLabel* label, QWidget* field, int top, int fieldWidth) {
    field->setGeometry(fieldLeft, top, fieldWidth, fieldHeight);
    const int labelHeight = label->sizeHint().height();
    // The caption is centred on its field, rounding half up: a field of 22 and a label of 15 give
    // an offset of (22 - 15 + 1) / 2 = 4.
    label->setGeometry(8, top + (fieldHeight - labelHeight + 1) / 2, WholeTextWidth(*label), labelHeight);
    // Each row advances by its field height plus a 6-pixel gap: 6, 34, 62, then 90 for the line at
    // the designed height.
    return top + fieldHeight + 6;
  };
  int top = row(Label1, EditF1, 6, w - fieldLeft - 17);
  top = row(Label2, ComboBoxF1, top, w - fieldLeft - 17);
  top = row(Label3, EditF3, top, 64);
  Bevel1->setGeometry(8, top, w - 17, 2);
  const int labelHeight = Label4->sizeHint().height();
  if (grown) {
    // Rows grown with the font leave the list less height: its caption stands in the captions'
    // column beside it, as the fields' captions do, and the list starts under the line.
    const int listTop = top + 6;
    Label4->setGeometry(8, listTop + 2, WholeTextWidth(*Label4), labelHeight);
    ListBoxF2->setGeometry(fieldLeft, listTop, w - fieldLeft - 17, h - listTop - kListBottomMargin);
    return;
  }
  Label4->setGeometry(8, top + 6, WholeTextWidth(*Label4), labelHeight);
  // At the designed height top is 90, so 90 + 114 - 90 = 114; a caption taller than the font
  // allowed for pushes the list below it.
  const int listTop = std::max(top + kListTop - 90, Label4->geometry().bottom() + 4);
  ListBoxF2->setGeometry(8, listTop, w - 17, h - listTop - kListBottomMargin);
}

// Only the Shift+Up/Down press is consumed; every other event also goes on to the base filter.
bool TFormCF6::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) Panel1Resize();
  if (watched == Splitter1 && event->type() == QEvent::Resize) FitFileListLeast();
  // The text font the launcher gives the element list sets the rows its least holds.
  if (watched == ListBoxF2 && event->type() == QEvent::FontChange) LayoutForFont();
  if (watched == ListBoxF2 && event->type() == QEvent::KeyPress) {
    // Shift+Up and Shift+Down move the selected element; the list's own handling of the key then
    // moves the selection with it.
    auto* key = static_cast<QKeyEvent*>(event);
    const int delta = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1 : 0;
    if (delta != 0 && (key->modifiers() & Qt::ShiftModifier)) {
      const int from = SelectedElement();
      const int to = ElementMoveTarget(from, ListBoxF2->count(), delta);
      // A negative target leaves the texts as they are, but the plain key below is still sent.
      if (to >= 0) {
        const QString moved = ListBoxF2->item(from)->text();
        // Texts are swapped rather than items, with signals blocked, so no selection handler runs
        // between the two writes.
        Quietly(ListBoxF2, [&] {
          ListBoxF2->item(from)->setText(ListBoxF2->item(to)->text());
          ListBoxF2->item(to)->setText(moved);
        });
      }
      // Without the Shift the list moves only the selection.
      QKeyEvent plain(QEvent::KeyPress, key->key(), Qt::NoModifier);
      QApplication::sendEvent(ListBoxF2, &plain);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- The file list ----

void TFormCF6::SetRowColumns(QTreeWidgetItem* row, bool editable, const std::string& comment,
                             const std::string& account, const std::string& stage) {
  // The editable flag is what UpdateCommandStates reads for the selected row.
  row->setData(0, kEditableRole, editable);
  row->setText(1, FromCp932(editable ? comment : "-"));
  row->setText(2, FromCp932(editable ? account : "-"));
  row->setText(3, FromCp932(editable ? stage : "-"));
  // Checked after the TYPE text is set, so a row showing "-" is never grey.
  const bool grey = Settings().Debug.LIST_DRAW && row->text(kStageColumn) == QStringLiteral("B");
  // The empty brush clears a grey left from an earlier stage.
  for (int c = 0; c < 4; ++c) row->setBackground(c, grey ? QBrush(QColor(kBodyStageRowColor)) : QBrush());
}

QTreeWidgetItem* TFormCF6::AddFileRow(const std::string& name, bool editable, const std::string& comment,
                                      const std::string& account, const std::string& stage) {
  auto* row = new QTreeWidgetItem(ListView1);
  row->setText(0, FromCp932(name));
  SetRowColumns(row, editable, comment, account, stage);
  return row;
}

void TFormCF6::FillFileList() {
  // Signals stay blocked, so clearing and refilling does not reach LoadSelectedList.
  Quietly(ListView1, [this] {
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    // The new-file row always comes first after a fill, and it counts as editable.
    AddFileRow(kNewRuleRow, true, "-", "-", "-");
    for (const TRuleFileListing& f : ListRuleFiles(paths_.ProgramDir, Settings().Tarnwick.SYS_MODE != 0)) {
      // Only a file read whole gets its columns and the editable flag; other results list with
      // "-".
      const bool whole = f.Read == TRuleFileRead::Ok;
      AddFileRow(f.Name, whole, f.File.Comment, f.File.Account, f.File.Stage);
    }
    ListView1->setUpdatesEnabled(true);
  });
}

QTreeWidgetItem* TFormCF6::SelectedFileRow() const {
  const QList<QTreeWidgetItem*> rows = ListView1->selectedItems();
  // The new-file row is recognised by its text, not its position, so sorting may move it freely.
  if (rows.size() != 1 || rows[0]->text(0) == FromCp932(kNewRuleRow)) return nullptr;
  return rows[0];
}

std::string TFormCF6::PathOfRow(const QTreeWidgetItem* row) const {
  return RuleFilePathOfName(paths_.ProgramDir, ToCp932(row->text(0)));
}

int TFormCF6::Ask(const TMessageBoxRequest& box) { return TMessageService::Show(box, this); }

void TFormCF6::ListView1ColumnClick(int column) {
  if (column < 0 || column > 3) return;
  // Each of the four columns keeps its own direction, advanced on every click of that column.
  const int direction = NextSortDirection(sortDirections_[column]);
  Quietly(ListView1, [&] {
    QList<QTreeWidgetItem*> rows;
    while (ListView1->topLevelItemCount() > 0) rows.push_back(ListView1->takeTopLevelItem(0));
    // Stable sort: rows that compare equal keep their previous order. Comparison is on the CP932
    // text, and the new-file row is sorted with the rest.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      return CompareRuleRows(ToCp932(a->text(column)), ToCp932(b->text(column)), direction) < 0;
    });
    ListView1->addTopLevelItems(rows);
  });
}

// ---- Launch, loading and command states ----

void TFormCF6::ApplySavedGeometry() {
  tarn::IniFile ini = SettingsIni(paths_);
  // Each setting falls back to the current value when absent.
  resize(ini.ReadInteger("FORM_FGL", "WIN_W", width()), ini.ReadInteger("FORM_FGL", "WIN_H", height()));
  PlaceWindow(*this, ini, "FORM_FGL", parentWidget());
  listHeight_ = ini.ReadInteger("FORM_FGL", "LST_H", ListView1->height());
  // A fresh opening: the splitter has not been moved since the stored height was read.
  listMoved_ = false;
  // The sizes add up to the splitter's height at the window's size: sizes of another sum are
  // scaled to it, and the list would open at another height than the one stored. (Before the
  // window is shown the splitter's sizes() are all 0, its panes being hidden.)
  if (layout()) layout()->activate();
  const int total = Splitter1->height() - Splitter1->handleWidth();
  // A stored list height that leaves the edit area less than 176 still asks for 176 below it.
  Splitter1->setSizes({listHeight_, std::max(kEditAreaMinHeight, total - listHeight_)});
  // Only the first three widths are stored and restored; TYPE keeps its width.
  for (int c = 0; c < 3; ++c)
    ListView1->setColumnWidth(c, ini.ReadInteger("FORM_FGL", "COL_" + std::to_string(c), ListView1->columnWidth(c)));
}

void TFormCF6::FitCommentColumn() {
  const QFontMetrics header(ListView1->header()->font());
  const int headerPad = HeaderTextPadding(*ListView1);
  // The columns right of the comment at their widths, the last one at its caption's.
  int right = 0;
  for (int c = 2; c < ListView1->columnCount(); ++c)
    right += c + 1 < ListView1->columnCount() ? ListView1->columnWidth(c)
                                              : header.horizontalAdvance(ListView1->headerItem()->text(c)) + headerPad;
  const int room = ListView1->viewport()->width() - ListView1->columnWidth(0) - right;
  const int least = header.horizontalAdvance(ListView1->headerItem()->text(1)) + headerPad;
  // Only shrinks. For example: viewport 500, column 0 at 80, right-hand columns 136, so room is
  // 284; a comment column of 325 drops to 284, never below its caption's width.
  if (room < ListView1->columnWidth(1)) ListView1->setColumnWidth(1, std::max(least, room));
}

void TFormCF6::Launch(const QFont& menuFont, const QFont& textFont) {
  // The fonts are applied at every launch; the rest of the set-up runs only while the window is
  // hidden.
  setFont(menuFont);
  ListBoxF2->setFont(textFont);
  if (!isVisible()) {
    TWaitCursor wait;
    ApplySavedGeometry();
    FitColumns();
    FillFileList();
    show();
    // After show, because the viewport's width is only real once the window is laid out and
    // visible.
    FitCommentColumn();
  }
  // Selection signals are live here, so selecting the first row loads it into the edit area.
  if (ListView1->selectedItems().isEmpty() && ListView1->topLevelItemCount() > 0)
    ListView1->setCurrentItem(ListView1->topLevelItem(0));
  // The element dialog comes forward first, so the manager ends up on top of it.
  if (elementDialog_ && elementDialog_->isVisible()) {
    elementDialog_->raise();
    elementDialog_->activateWindow();
  }
  raise();
  activateWindow();
  ListView1->setFocus();
  UpdateCommandStates();
}

void TFormCF6::LoadSelectedList() {
  // The reset comes first, so a failed read, no selection or the new-file row all leave an empty
  // edit area.
  EditF1->clear();
  ComboBoxF1->setCurrentIndex(0);
  EditF3->setText(QStringLiteral("0"));
  Quietly(ListBoxF2, [this] { ListBoxF2->clear(); });
  QTreeWidgetItem* row = SelectedFileRow();
  TRuleFile file;
  // With no file row nothing is read, and the result counts as Missing.
  const TRuleFileRead read = row ? ReadRuleFile(PathOfRow(row), file) : TRuleFileRead::Missing;
  if (read == TRuleFileRead::Ok) {
    EditF1->setText(FromCp932(file.Comment));
    ComboBoxF1->setCurrentIndex(RuleAccountChoice(file.Account));
    EditF3->setText(FromCp932(file.Needed));
    Quietly(ListBoxF2, [&] {
      for (const std::string& line : file.ElementLines) ListBoxF2->addItem(FromCp932(line));
    });
    // The row is rewritten from what was just read, and a row that had been listed with "-"
    // becomes editable again.
    SetRowColumns(row, true, file.Comment, file.Account, file.Stage);
  } else if (auto refusal = RuleFileReadRefusal(ToCp932(row ? row->text(0) : QString()), read)) {
    // The row is marked not editable and the commands are updated before the modal box opens, so
    // they are already right while it is up.
    SetRowColumns(row, false, "", "", "");
    UpdateCommandStates();
    Ask(*refusal);
    return;
  }
  UpdateCommandStates();
}

int TFormCF6::SelectedElement() const {
  const int row = ListBoxF2->currentRow();
  // The current row can remain set after its selection has been cleared, so the selected state is
  // checked as well.
  return row >= 0 && ListBoxF2->item(row)->isSelected() ? row : -1;
}

void TFormCF6::UpdateCommandStates() {
  const QList<QTreeWidgetItem*> rows = ListView1->selectedItems();
  TRuleManagerSelection s;
  s.SelectedRows = static_cast<int>(rows.size());
  s.NewRowSelected = rows.size() == 1 && rows[0]->text(0) == FromCp932(kNewRuleRow);
  s.SelectedFileEditable = rows.size() == 1 && rows[0]->data(0, kEditableRole).toBool();
  // The new-file row is not counted; max keeps the count at 0 for an empty list.
  s.FileRows = std::max(0, ListView1->topLevelItemCount() - 1);
  s.Elements = ListBoxF2->count();
  s.ElementSelected = SelectedElement() >= 0;
  const TRuleManagerCommands c = RuleManagerCommands(s);
  auto set = [](bool on, std::initializer_list<QObject*> controls) {
    for (QObject* o : controls) {
      if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(on);
      else if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(on);
    }
  };
  set(c.Open, {Open1, ToolButton2, OP1});
  set(c.DeleteFile, {List3, ToolButton5, TB5});
  set(c.New, {List1, ToolButton3, TB3});
  set(c.Overwrite, {List2, ToolButton4, TB4});
  set(c.AddElement, {Yoso1, ToolButton6, TB6});
  set(c.EditElement, {Yoso2, ToolButton7, TB7});
  set(c.DeleteElement, {Yoso3, ToolButton8, TB8});
  // Tag 1 is edit mode. When editing is no longer possible, the dialog gets back the add title,
  // icon 5 and Tag 0.
  if (elementDialog_ && elementDialog_->Tag == 1 && !c.EditElement) {
    elementDialog_->setWindowTitle(FromCp932("要素追加"));
    elementDialog_->setWindowIcon(ImageList1[5]);
    elementDialog_->Tag = 0;
  }
  StatusPanel1->setText(FromCp932(c.ListCount));
  StatusPanel2->setText(FromCp932(c.ElementCount));
}

void TFormCF6::LoadElementIntoEditor() {
  if (!elementDialog_) return;
  const int selected = SelectedElement();
  if (selected < 0) {
    // With nothing selected, the dialog returns to add mode with empty controls.
    elementDialog_->Tag = 0;
    elementDialog_->ShowEntry({});
    return;
  }
  elementDialog_->ShowEntry(ElementEntryFromLine(ToCp932(ListBoxF2->item(selected)->text())));
}

// ---- Commands ----

void TFormCF6::Open1Click() {
  QTreeWidgetItem* row = SelectedFileRow();
  // Only a single real file row that still exists on disk is opened; otherwise nothing happens.
  if (!row) return;
  const std::string path = PathOfRow(row);
  if (!tarn::FileExists(path)) return;
  // The wait cursor covers only the call that starts the opener, not the callbacks that follow.
  TWaitCursor wait;
  // The answer comes once the desktop's opener has ended; the manager may have closed by then.
  opener_.OpenWithAssociationThen(path, [self = QPointer<TFormCF6>(this), path](bool opened) {
    // The window is guarded by a QPointer, and the path is captured by value; without an
    // association and with the user's Yes, the file goes to the text editor instead.
    if (opened || !self || self->Ask(NoAssociationQuestion(path)) != kMrYes) return;
    self->opener_.OpenInTextEditorThen(path, [self, path](bool edited) {
      // The error is shown only while the manager still exists.
      if (!edited && self)
        TMessageService::ShowTarnwick(self, tarn::OpenFailureText(tarn::PathText(tarn::BaseName(path)), path),
                                      TMessageIcon::Error);
    });
  });
}

void TFormCF6::List1Click(bool overwrite) {
  QTreeWidgetItem* row = SelectedFileRow();
  // Overwrite needs a real file row; New ignores the selection and sends an empty name.
  if (overwrite && !row) return;
  TRuleDraft draft;
  draft.Comment = ToCp932(EditF1->text());
  // An empty combo box reports -1, which is raised to 0 here.
  draft.AccountChoice = std::max(0, ComboBoxF1->currentIndex());
  draft.Needed = ToCp932(EditF3->text());
  for (int i = 0; i < ListBoxF2->count(); ++i) draft.ElementLines.push_back(ToCp932(ListBoxF2->item(i)->text()));
  const TRuleSaveResult saved = SaveRuleDraft(paths_.ProgramDir, draft, overwrite ? ToCp932(row->text(0)) : "",
                                              [this](const TMessageBoxRequest& box) { return Ask(box); });
  // The core may return the needed count as it is to be shown; it is displayed even when nothing
  // was written.
  if (!saved.NeededShown.empty()) EditF3->setText(FromCp932(saved.NeededShown));
  if (!saved.Written) return;
  if (overwrite)
    SetRowColumns(row, true, saved.File.Comment, saved.File.Account, saved.File.Stage);
  else
    Quietly(ListView1, [&] { AddFileRow(saved.Name, true, saved.File.Comment, saved.File.Account, saved.File.Stage); });
  UpdateCommandStates();
}

void TFormCF6::List3Click() {
  QTreeWidgetItem* row = SelectedFileRow();
  if (!row) return;
  const TRuleDeletion done = DeleteRuleFile(paths_.ProgramDir, ToCp932(row->text(0)),
                                            [this](const TMessageBoxRequest& box) { return Ask(box); });
  // Any result other than Deleted keeps the row, since the file still applies.
  if (done != TRuleDeletion::Deleted) return;
  delete row;
  // Selection signals are live, so selecting the current item reloads the edit area for it.
  if (QTreeWidgetItem* focused = ListView1->currentItem()) focused->setSelected(true);
  UpdateCommandStates();
}

void TFormCF6::Yoso1Click(bool addMode) {
  if (!elementDialog_) return;
  // The dialog takes the manager's fonts at each opening and lays itself out for them.
  elementDialog_->setFont(font());
  elementDialog_->EditF2->setFont(ListBoxF2->font());
  elementDialog_->LayoutForFont();
  elementDialog_->setWindowTitle(FromCp932(addMode ? "要素追加" : "要素編集"));
  elementDialog_->setWindowIcon(ImageList1[addMode ? 5 : 6]);
  // The tag is set before loading, but LoadElementIntoEditor sets it back to 0 when no element is
  // selected.
  elementDialog_->Tag = addMode ? 0 : 1;
  LoadElementIntoEditor();
  if (!elementDialog_->isVisible()) {
    tarn::IniFile ini = SettingsIni(paths_);
    // Placed from [FORM_FGY] only when the dialog is not yet visible; a dialog already shown keeps
    // its position.
    PlaceWindow(*elementDialog_, ini, "FORM_FGY", this);
    elementDialog_->show();
  }
  elementDialog_->raise();
  elementDialog_->activateWindow();
  elementDialog_->ComboBoxF2->setFocus();
}

void TFormCF6::Yoso3Click() {
  const int selected = SelectedElement();
  if (selected < 0) return;
  if (Ask(TarnwickBox("選択要素を削除しても宜しいですか？", TMessageIcon::Question, TMessageButtons::OkCancel)) != kMrOk)
    return;
  Quietly(ListBoxF2, [&] {
    // With signals blocked, UpdateCommandStates is called explicitly after the removal.
    delete ListBoxF2->takeItem(selected);
    // SelectionAfterDelete picks the row to select next; -1 clears the selection because no
    // element remains.
    const int next = SelectionAfterDelete(selected, ListBoxF2->count());
    ListBoxF2->setCurrentRow(next);
    if (next < 0) ListBoxF2->clearSelection();
  });
  UpdateCommandStates();
}

void TFormCF6::Help2Click() { OpenHelp(kHelpContents, this); }

void TFormCF6::About1Click() {
  // The box is centred on the manager's frame.
  const QPoint centre = frameGeometry().center();
  // Tag 3: the window order brings the element dialog and the manager up under the box.
  TAboutBoxTrn::ShowModalAt(std::string("Tarnwick Version ") + kProgramVersion, centre.x(), centre.y(), paths_, this, 3);
}

// Goes through closeEvent, which stores the geometry.
void TFormCF6::Exit1Click() { close(); }

int TFormCF6::UserListHeight() const {
  // The list takes every change of the window's height (the edit area keeps its own), so the height
  // the screen cut off the window came off the list.
  const int cut = UserSize(*this).height() - height();
  if (cut == 0) return ListView1->height();
  // If the splitter was moved, the list's height plus the cut is stored; otherwise the height read
  // at opening is kept.
  return listMoved_ ? ListView1->height() + cut : listHeight_;
}

void TFormCF6::closeEvent(QCloseEvent* event) {
  // A minimized or maximized window stores nothing, so the last normal geometry survives.
  if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
    tarn::IniFile ini = SettingsIni(paths_);
    ini.WriteInteger("FORM_FGL", "POS_X", x());
    ini.WriteInteger("FORM_FGL", "POS_Y", y());
    ini.WriteInteger("FORM_FGL", "WIN_W", UserSize(*this).width());
    ini.WriteInteger("FORM_FGL", "WIN_H", UserSize(*this).height());
    ini.WriteInteger("FORM_FGL", "LST_H", UserListHeight());
    for (int c = 0; c < 3; ++c) ini.WriteInteger("FORM_FGL", "COL_" + std::to_string(c), ListView1->columnWidth(c));
  }
  // The element dialog is closed only after the settings have been written.
  if (elementDialog_ && elementDialog_->isVisible()) elementDialog_->close();
  QMainWindow::closeEvent(event);
}
