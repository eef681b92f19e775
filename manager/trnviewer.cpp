#include "manager/trnviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>

#include "manager/core/automes.h"
#include "manager/core/displaylimit.h"
#include "manager/core/generallogview.h"
#include "manager/core/listfile.h"
#include "manager/core/logfolder.h"
#include "manager/core/viewersetup.h"
#include "manager/core/viewlist.h"
#include "tray/core/windoworder.h"
#include "manager/formv5.h"
#include "manager/trndelete.h"
#include "manager/trnautomes.h"
#include "app/checkstate.h"
#include "app/help.h"
#include "check/logtext.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/aboutbox.h"
#include "tray/core/trayopener.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/reportview.h"
#include "tray/windoworder.h"

namespace {

constexpr TColor kClTeal = 0x808000;
constexpr TColor kClYellow = 0x00FFFF;
constexpr int kMinViewListWidth = 80, kMaxViewListWidth = 240;

QString Q(const std::string& cp932) { return FromCp932(cp932); }

QAction* NamedAction(QObject* parent, const char* name, const std::string& caption) {
  auto* action = new QAction(Q(caption), parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

QAction* NamedAction(QObject* parent, const std::string& name, const std::string& caption) {
  return NamedAction(parent, name.c_str(), caption);
}

bool IsListView(int view) { return view >= 0 && view < kListViewCount; }

QColor LabelColour(TLogFolderLabels::TColour colour, const QColor& formColour) {
  switch (colour) {
    case TLogFolderLabels::Blue:
      return Qt::blue;
    case TLogFolderLabels::Red:
      return Qt::red;
    default:
      return formColour;
  }
}

void SetLabelColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// The widths the user never saved, from the metrics of the screen's font: the designed ones were
// made for ＭＳ Ｐゴシック and cut texts off in the fonts of this desktop. A saved width stays.
// The log columns hold at least their caption (and the dates a whole date), the view list its
// longest fixed view with its icon, the window its whole tool bar (within the work area).
void FitUnsavedWidths(const tarn::IniFile& ini, const QFont& font, const QToolBar& toolBar,
                      const QListWidget& viewList, const QTreeWidget& logList, TViewerOptions& o) {
  const QFontMetrics metrics(font);
  auto unsaved = [&ini](const std::string& key) { return !ini.ValueExists("FORM", key); };
  // A header section's and an item's margins around their text.
  const int headerPad = 2 * logList.style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
  const int cellPad = 2 * (logList.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 6;
  const int dateWidth = metrics.horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + cellPad;
  for (int c = 1; c <= 12; ++c) {
    char key[8];
    std::snprintf(key, sizeof key, "COL_%x", c);
    if (!unsaved(key)) continue;
    int width = std::max(o.ColumnWidths[c], metrics.horizontalAdvance(logList.headerItem()->text(c)) + headerPad);
    if (c == 2 || c == 12) width = std::max(width, dateWidth);  // 日付, 記録日時
    o.ColumnWidths[c] = width;
  }
  if (unsaved("LST_W")) {
    int widest = 0;
    for (const std::string& entry : FixedViewEntries()) widest = std::max(widest, metrics.horizontalAdvance(FromCp932(entry)));
    const int scrollBar = viewList.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    o.ViewListWidth = std::clamp(std::max(o.ViewListWidth, widest + 20 + 2 * viewList.frameWidth() + scrollBar + 8),
                                 kMinViewListWidth, kMaxViewListWidth);
  }
  if (unsaved("WIN_W")) {
    const QScreen* screen = toolBar.screen() ? toolBar.screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 16 : o.Width;
    o.Width = std::max(o.Width, std::min(toolBar.sizeHint().width() + 16, room));
  }
}

}  // namespace

// ListBox1DrawItem: each view with the icon of its kind (the lists "on" or "off" by the deletion
// switches that use them), its text 20 pixels in, at the item height of the menu font.
class TViewListDelegate : public QStyledItemDelegate {
 public:
  explicit TViewListDelegate(Ttrnviewer& screen) : QStyledItemDelegate(&screen), screen_(screen) {}

  int ItemHeight = 18;
  int LabelHeight = 12;
  int Extent = 0;  // FitLogFolderListWidth: the widest text plus 20

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(Extent, ItemHeight); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* list = option.widget;
    QStyle* style = list ? list->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, list);

    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(r);
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : QtColourOf(screen_.FontDialog1.Color));
    const int textTop = std::max(0, (r.height() - LabelHeight) / 2);
    painter->drawText(r.adjusted(20, textTop, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    const int iconTop = std::max(0, (r.height() - 16) / 2);
    painter->drawPixmap(r.left() + 2, r.top() + iconTop, ViewIconPixmap(ViewListIcon(ToCp932(text), Settings()), style));
    painter->restore();
  }

  // The pictures of the view list: the lists as coloured tiles (blue allow, red deny; grey when
  // their deletion rule is off) with a mark, the logs and folders as the style's file and folder.
  static QPixmap ViewIconPixmap(TViewIcon icon, QStyle* style) {
    switch (icon) {
      case TViewIcon::IndividualLog:
        return style->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16);
      case TViewIcon::Folder:
        return style->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16);
      default:
        break;
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QColor fill = kViewIconOff;
    if (icon == TViewIcon::AllowOn) fill = QColor(0x20, 0x60, 0xD0);
    if (icon == TViewIcon::DenyOn) fill = QColor(0xD0, 0x30, 0x30);
    if (icon == TViewIcon::NewMailLog) fill = QColor(0x30, 0x90, 0x40);
    if (icon == TViewIcon::DeleteLog) fill = QColor(0x90, 0x40, 0x20);
    p.fillRect(1, 1, 14, 14, fill);
    p.setPen(QPen(Qt::white, 2));
    if (icon == TViewIcon::AllowOn || icon == TViewIcon::AllowOff) {
      p.drawLine(5, 8, 7, 11);
      p.drawLine(7, 11, 11, 5);
    } else if (icon == TViewIcon::DenyOn || icon == TViewIcon::DenyOff) {
      p.drawLine(5, 5, 11, 11);
      p.drawLine(5, 11, 11, 5);
    } else {
      p.drawRect(5, 6, 6, 5);  // a letter
    }
    return pixmap;
  }

  // The "off" tiles' colour, for the window tests.
  static inline const QColor kViewIconOff = QColor(0xA0, 0xA0, 0xA0);

 private:
  Ttrnviewer& screen_;
};

std::function<void(Ttrnviewer&)>& Ttrnviewer::QuickSetupWizard() {
  static std::function<void(Ttrnviewer&)> wizard;
  return wizard;
}

Ttrnviewer::Ttrnviewer(Ttrnmain& form, QWidget* parent)
    : QMainWindow(parent), form_(form), trayOpener_(std::make_unique<TTrayFileOpener>(form)), opener_(trayOpener_.get()) {
  ResetViewerState();
  form_.View().SetFormEnabled(false);
  mainFormHeld_ = true;
  CtrlKeyDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };
  FontDialog1 = TFontSpec{"ＭＳ Ｐゴシック", 12};
  FontDialog2 = TFontSpec{"ＭＳ ゴシック", 12};
  ColorDialog1 = kClTeal;
  ColorDialog2 = kClYellow;
  BuildForm();
  SetHelpContext(this, kHelpScreen);
  BindRegistrationCommands();
  BindMailCommands();
  BindToolCommands();
  CompleteFromProgramFolder();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationEvents1Activate();
  });
}

Ttrnviewer::~Ttrnviewer() {
  // The log list's items show rows_ and hold no texts of their own: they go before the rows do.
  ListView1->clear();
  EnableMainForm();
}

void Ttrnviewer::EnableMainForm() {
  if (!mainFormHeld_) return;
  mainFormHeld_ = false;
  form_.View().SetFormEnabled(true);
}

void Ttrnviewer::BuildForm() {
  setObjectName(QStringLiteral("Ttrnviewer"));
  setWindowTitle(Q(form_.ApplicationTitle.empty() ? std::string("Tarnwick") : form_.ApplicationTitle));
  setMinimumSize(566, 400);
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
  Splitter1->setChildrenCollapsible(false);
  ListBox1 = new QListWidget(Splitter1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setMinimumWidth(kMinViewListWidth);
  ListBox1->setUniformItemSizes(true);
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
  ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight);
  ListView1->headerItem()->setTextAlignment(3, Qt::AlignRight);
  ListView1->setColumnHidden(0, true);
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
  Label1 = new QLabel(Q("削除理由 ： "), Panel3);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label2 = new QLabel(Q("コメント ： "), Panel3);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  panel3Layout->addWidget(Label1);
  panel3Layout->addWidget(Label2);
  RichEdit1 = new QTextEdit(Panel2);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  RichEdit1->setFont(QtFontOf(FontDialog2));
  panel2Layout->addWidget(Panel3);
  panel2Layout->addWidget(RichEdit1, 1);
  Splitter2->setStretchFactor(1, 1);

  Splitter1->setStretchFactor(1, 1);
  setCentralWidget(Splitter1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  BuildMenus();
  BuildToolBar();
  // ListBox1Click: a new selection (by mouse or keys) loads; a click on the loaded view reloads it
  // only while Shift is held (SelectView decides).
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int) {
    if (isVisible()) SelectView(false);
  });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] {
    if (ListBox1->currentRow() == ListBox1Tag) SelectView(false);
  });
  // ListView1Click: the selected log and the row-dependent buttons.
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
    ShowIndividualLog();
    UpdateToolbarState();
  });
  // RichEdit1Change: the count of a list follows the user's typing.
  connect(RichEdit1, &QTextEdit::textChanged, this, [this] {
    if (RichEdit1->document()->isModified() && IsListView(ListBox1->currentRow()))
      SetStatus(ListCountText(EditorLines().size()));
  });
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  connect(Splitter2, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  ConnectLogListCommands();
}

QAction* Ttrnviewer::AddItem(QMenu* menu, const std::string& name, const std::string& caption, bool enabled) {
  QAction* action = NamedAction(this, name, caption);
  action->setProperty("wanted", enabled);
  action->setEnabled(false);  // until a command is bound
  if (menu) menu->addAction(action);
  items_[name] = action;
  return action;
}

QMenu* Ttrnviewer::AddSubmenu(QMenu* menu, const std::string& name, const std::string& caption) {
  QMenu* sub = menu->addMenu(Q(caption));
  sub->setObjectName(QString::fromStdString(name));
  sub->menuAction()->setObjectName(QString::fromStdString(name));
  sub->setAttribute(Qt::WA_WindowPropagation);  // takes the screen's menu font
  items_[name] = sub->menuAction();
  return sub;
}

void Ttrnviewer::Bind(QObject* item, std::function<void()> command) {
  item->setProperty("bound", true);
  if (auto* action = qobject_cast<QAction*>(item))
    connect(action, &QAction::triggered, this, [command] { command(); });
  else if (auto* button = qobject_cast<QToolButton*>(item))
    connect(button, &QToolButton::clicked, this, [command] { command(); });
  SetWanted(item, !item->property("wanted").isValid() || item->property("wanted").toBool());
}

void Ttrnviewer::BindCommand(const std::string& name, std::function<void()> command) {
  const auto it = items_.find(name);
  if (it != items_.end()) Bind(it->second, std::move(command));
}

QAction* Ttrnviewer::Item(const std::string& name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : qobject_cast<QAction*>(it->second);
}

void Ttrnviewer::SetWanted(QObject* item, bool enabled) {
  item->setProperty("wanted", enabled);
  const bool on = enabled && item->property("bound").toBool();
  if (auto* action = qobject_cast<QAction*>(item)) {
    // A submenu's own item has no command of its own: it follows its rule.
    if (action->menu()) {
      action->setEnabled(enabled);
    } else if (action->isEnabled() != on) {
      action->setEnabled(on);
    }
  } else if (auto* widget = qobject_cast<QWidget*>(item); widget && widget->isEnabled() != on) {
    widget->setEnabled(on);
  }
}

void Ttrnviewer::SetWanted(const std::string& name, bool enabled) {
  const auto it = items_.find(name);
  if (it != items_.end()) SetWanted(it->second, enabled);
}

void Ttrnviewer::BuildMenus() {
  auto sep = [](QMenu* m) { m->addSeparator(); };
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  auto top = [&](const char* name, const char* caption) {
    QMenu* m = MainMenu1->addMenu(Q(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    m->setAttribute(Qt::WA_WindowPropagation);
    connect(m, &QMenu::aboutToShow, this, [this] { MenuItem30Click(); });
    return m;
  };
  auto popup = [this](const char* name) {
    auto* m = new QMenu(this);
    m->setObjectName(QString::fromLatin1(name));
    m->setAttribute(Qt::WA_WindowPropagation);
    return m;
  };

  // Report formats 1..9, a: the popup's items are NewRep1 .. NewRep5 and NewRepS1 .. NewRepS5, the
  // File menu's go on with 6 to A, the button's with B to F (each item's data is its format
  // number; BindMailCommands binds them to the composer).
  auto reportName = [](int first, int n) {
    static const char kLetters[] = "123456789ABCDEF";
    return std::string(n < 5 ? "NewRep" : "NewRepS") + kLetters[first - 1 + n % 5];
  };

  // ファイル(&F)
  // The log commands of "ファイル(&F)" and of the log list's menu PopupMenu2, under their two sets
  // of names: open, delete, properties, regular expression, quick test, the two .eml copies and the
  // reports submenu.
  auto logCommands = [&](QMenu* menu, const std::array<const char*, 8>& names) {
    AddItem(menu, names[0], "エディタで開く(&O)", false);
    AddItem(menu, names[1], "選択ログを削除(&D)", false);
    AddItem(menu, names[2], "プロパティ(&R)...", false);
    sep(menu);
    AddItem(menu, names[3], "正規表現の登録支援(&G)...");
    AddItem(menu, names[4], "メールチェックの簡易テスト(&T)", false);
    sep(menu);
    AddItem(menu, names[5], "救急フォルダに拡張子 .eml で保存(&Q)", false);
    AddItem(menu, names[6], "デスクトップに拡張子 .eml で保存(&S)", false);
    return AddSubmenu(menu, names[7], "報告書の作成支援(&H)");
  };
  MenuItem30 = top("MenuItem30", "ファイル(&F)");
  QMenu* reports = logCommands(
      MenuItem30, {"MenuItem31", "MenuItem33", "MenuItem35", "PerlCheck1", "T1", "MenuItem36", "MenuItem36S", "MenuItem38"});
  MenuItem36S = Item("MenuItem36S");
  sep(MenuItem30);
  Bind(AddItem(MenuItem30, "MenuItem100", "終了(&X)"), [this] { close(); });

  // 編集(&E) and the editor's menu PopupMenu1: the same items under their two sets of names.
  MenuItem40 = top("MenuItem40", "編集(&E)");
  PopupMenu1 = popup("PopupMenu1");
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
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
  static const TListTarget kTargets[] = {
      {"L1", 0, "許可リストに登録"},          {"N6", 7, "許可リストに登録 （%% 指定）"},
      {"L2", 1, "禁止リスト@差出人に登録"},   {"L3", 2, "禁止リスト@受取人に登録"},
      {"L7", 3, "禁止リスト@件名に登録"},     {"L4", 4, "禁止リスト@ヘッダーに登録"},
      {"L5", 5, "禁止リスト@本文に登録"},     {"L6", 6, "禁止リスト@正規表現に登録"}};
  static const char* const kCopyCaptions[6] = {
      "クリップボードへコピー （&Header）",         "クリップボードへコピー （Header + &Body）",
      "クリップボードへコピー （Header + Body - &File）", "クリップボードへ置換コピー （Header）",
      "クリップボードへ置換コピー （Header + Body）", "クリップボードへ置換コピー （Header + Body - File）"};
  static const int kCopyTags[6] = {0, 1, 2, 10, 11, 12};
  for (int pass = 0; pass < 2; ++pass) {
    QMenu* menu = pass == 0 ? MenuItem40 : PopupMenu1;
    const char* const* names = pass == 0 ? kMainEdit : kPopupEdit;
    for (int i = 0; i < 6; ++i) {
      if (i == 1 || i == 5) sep(menu);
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
      QAction* a = AddItem(menu, "MenuItem" + std::to_string((pass == 0 ? 53 : 13) + i), kCopyCaptions[i]);
      a->setData(kCopyTags[i]);
    }
  }
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(at)); });

  // ツール(&T)
  MenuItem200 = top("MenuItem200", "ツール(&T)");
  MenuItem213 = AddItem(MenuItem200, "MenuItem213", "メールの手動削除(&D)...");
  Bind(MenuItem213, [this] { MenuItem213Click(); });
  AddItem(MenuItem200, "MenuItem215", "禁止リスト@複数要素の管理(&L)...");
  sep(MenuItem200);
  AddItem(MenuItem200, "MBSP", "掲示板公開リスト登録アシスタント(&S)...");
  AddItem(MenuItem200, "VCSP", "ウィルス対策リスト作成アシスタント(&V)...");
  sep(MenuItem200);
  AddItem(MenuItem200, "MenuItem217", "クリップボードのメアドを抽出＆登録(&P)", false)->setData(0);
  AddItem(MenuItem200, "MenuItem218", "メアドを抽出＆ワイルドカードで登録(&Q)", false)->setData(1);
  AddItem(MenuItem200, "P1", "メアドを抽出＆%% 指定で登録(&C)", false)->setData(2);
  sep(MenuItem200);
  for (int n = 0; n < 11; ++n) {
    const std::string name = n < 10 ? "addon" + SlotLabel(n) : "emaildec";
    AddonItems.push_back(AddItem(MenuItem200, name, n < 10 ? name + ".exe" : "Vivir Udavazo"));
    AddonItems.back()->setVisible(false);
  }
  sep(MenuItem200);
  AddItem(MenuItem200, "MenuItem201", "ツールの登録(&T)...");
  for (int n = 0; n < 10; ++n) {
    ToolItems.push_back(AddItem(MenuItem200, "MenuItem" + std::to_string(203 + n), "未登録"));
    ToolItems.back()->setVisible(false);
  }

  // 設定(&O)
  MenuItem60 = top("MenuItem60", "設定(&O)");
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
  for (const TSettingsItem& item : kSettings) {
    if (std::string(item.mainName) == "MenuItem303" || std::string(item.mainName) == "MenuItem304") {
      sep(settings);
      sep(PopupMenu3);
    }
    AddItem(settings, item.mainName, item.caption);
    AddItem(PopupMenu3, item.popupName, item.caption);
  }
  AddItem(MenuItem60, "N9", "簡易設定ウィザード(&S)...");
  sep(MenuItem60);
  AddItem(MenuItem60, "MenuItem73", "特殊記号 !! の無効化＆置換文字列(&E)...");
  AddItem(MenuItem60, "MenuItem64", "置換コピーの置換文字列(&J)...");
  sep(MenuItem60);
  Debug0 = AddSubmenu(MenuItem60, "Debug0", "交信データの表示(&D)");
  for (int n = 0; n < 11; ++n) {
    if (n == 10) sep(Debug0);
    const int tag = n < 10 ? n : 98;
    DebugItems.push_back(AddItem(Debug0, n < 10 ? "Debug" + SlotLabel(n) : "Debugb", ""));
    Bind(DebugItems.back(), [this, tag] { Debug1Click(tag); });
  }
  ER2 = AddItem(MenuItem60, "ER2", "異常メールの情報(&U)");
  Bind(ER2, [this] { ER2Click(); });
  sep(MenuItem60);
  MenuItem66 = AddItem(MenuItem60, "MenuItem66", "確認メッセージ(&Q)");
  MenuItem66->setCheckable(true);
  MenuItem66->setChecked(true);
  Bind(MenuItem66, [this] { MenuItem66Click(); });
  sep(MenuItem60);
  Bind(AddItem(MenuItem60, "MenuItem61", "メニュー表示のフォント(&M)..."), [this] { MenuItem61Click(); });
  Bind(AddItem(MenuItem60, "MenuItem62", "テキスト表示のフォント(&T)..."), [this] { MenuItem62Click(); });
  Bind(AddItem(MenuItem60, "MenuItem69", "ヘッダー表示のフォント色(&C)..."), [this] { MenuItem69Click(); });
  sep(MenuItem60);
  MenuItem67 = AddSubmenu(MenuItem60, "MenuItem67", "ログ表示数の制限");
  MenuItem90 = AddItem(MenuItem67, "MenuItem90", "2500 件");
  MenuItem91 = AddItem(MenuItem67, "MenuItem91", "5000 件");
  MenuItem92 = AddItem(MenuItem67, "MenuItem92", "無制限");
  MenuItem93 = AddItem(MenuItem67, "MenuItem93", OwnLimitCaption(7500));
  for (QAction* a : {MenuItem90, MenuItem91, MenuItem92, MenuItem93}) {
    a->setCheckable(true);
    Bind(a, [this, a] { MenuItem90Click(a); });
  }
  MenuItem92->setChecked(true);
  sep(MenuItem67);
  LogOldAge = AddItem(MenuItem67, "LogOldAge", LogAgeCaption(0));
  Bind(LogOldAge, [this] { LogOldAgeClick(); });
  LogMonAge = AddItem(MenuItem67, "LogMonAge", LogMonthsCaption(0));
  Bind(LogMonAge, [this] { LogMonAgeClick(); });

  // ヘルプ(&H)
  MenuItem70 = top("MenuItem70", "ヘルプ(&H)");
  Bind(AddItem(MenuItem70, "MenuItem71", "ヘルプ(&H)"), [this] { MenuItem71Click(); });
  Bind(AddItem(MenuItem70, "MenuItem72", "バージョン情報(&A)"), [this] { MenuItem72Click(); });

  // PopupMenu2, the log list's menu.
  PopupMenu2 = popup("PopupMenu2");
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { PopupMenu2Popup(); });
  QMenu* popupReports = logCommands(
      PopupMenu2, {"Open31", "MenuItem20", "MenuItem22", "PerlCheck2", "T2", "MenuItem23", "MenuItem23S", "MenuItem25"});
  MenuItem23S = Item("MenuItem23S");
  sep(PopupMenu2);
  AddItem(PopupMenu2, "N13", "背景色の設定(&C)...");
  AddItem(PopupMenu2, "N15", "背景色の解除(&N)");
  AddItem(PopupMenu2, "E1", "コメントの編集(&E)...");
  sep(PopupMenu2);
  AddItem(PopupMenu2, "address3", "<address> を許可リストに登録");
  AddItem(PopupMenu2, "address4", "%%<address> を許可リストに登録")->setVisible(false);
  AddItem(PopupMenu2, "address1", "<address> を禁止リスト@差出人に登録");
  AddItem(PopupMenu2, "address2", "<address> を禁止リスト@差出人に登録")->setVisible(false);
  AddItem(PopupMenu2, "domain1", "<domain> を禁止リスト@差出人に登録");
  AddItem(PopupMenu2, "domain2", "<domain> を禁止リスト@差出人に登録")->setVisible(false);
  sep(PopupMenu2);
  Bind(AddItem(PopupMenu2, "MenuItem27", "すべて選択(&A)"), [this] {
    ListView1->selectAll();
    UpdateToolbarState();
  });
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });

  // PopupMenu4 and the two report submenus.
  PopupMenu4 = popup("PopupMenu4");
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
    b->setToolTip(Q(hint ? hint : caption));
    b->setIcon(style()->standardIcon(image));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);  // flat
    b->setProperty("wanted", enabled);
    b->setEnabled(false);  // until a command is bound
    ToolBar1->addWidget(b);
    if (separatorAfter) ToolBar1->addSeparator();
    items_[name] = b;
    return b;
  };
  auto dropDown = [this](QToolButton* b, QMenu* menu) {
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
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

void Ttrnviewer::CompleteFromProgramFolder() {
  const TAppPaths& paths = form_.Paths;
  const TSettings& s = Settings();
  TViewerState& state = ViewerState();
  state.ForceReload = false;
  tarn::ForceDirectories(paths.At("TEMP"));

  QFileIconProvider icons;
  const std::vector<TMenuItem> addons = AddonMenuItems(paths);
  for (size_t i = 0; i < addons.size(); ++i) {
    AddonItems[i]->setVisible(addons[i].Visible);
    AddonItems[i]->setText(Q(addons[i].Caption));
    if (addons[i].Visible) {
      AddonItems[i]->setIcon(icons.icon(QFileInfo(Q(addons[i].IconSource))));
      ++state.ToolIconBase;
    }
  }
  SetWanted(Debug0->menuAction(), ShowTraceItems(DebugItems.size()));
  SetWanted(ER2, AnyCrashRecord(paths));

  // The font and colour files, each optional.
  LoadFontFile(paths.At("tarnwk.fsm"), FontDialog1);
  if (LoadFontFile(paths.At("tarnwk.fst"), FontDialog2)) RichEdit1->setFont(QtFontOf(FontDialog2));
  LoadColorFile(paths.At("tarnwk.fsc"), ColorDialog1);
  LoadColorFile(paths.At("tarnwk.fsb"), ColorDialog2);

  ReadSavedState();
  ApplyMenuFont();
  FitLogFolderListWidth();

  if (form_.StoredVersion == "0.0" && QuickSetupWizard()) QuickSetupWizard()(*this);
  form_.StoredVersion = kProgramVersion;
  if (!s.Tarnwick.SYS_MODE) {
    MenuItem23S->setVisible(false);
    MenuItem36S->setVisible(false);
  }
}

bool Ttrnviewer::ShowTraceItems(size_t count) {
  bool anyAccount = false;
  const std::vector<TMenuItem> trace = TraceMenuItems(form_.Paths, Settings(), anyAccount);
  for (size_t i = 0; i < std::min(count, trace.size()); ++i) {
    if (!trace[i].Caption.empty()) DebugItems[i]->setText(Q(trace[i].Caption));
    DebugItems[i]->setVisible(trace[i].Visible);
    SetWanted(DebugItems[i], trace[i].Enabled);
  }
  return anyAccount;
}

void Ttrnviewer::RebuildTraceItems() {
  // The accounts' ten items only; the forced end's trace (Debugb) keeps its state.
  if (!ShowTraceItems(10)) SetWanted(Debug0->menuAction(), false);
}

void Ttrnviewer::ReadSavedState() {
  TViewerState& state = ViewerState();
  tarn::IniFile ini = SettingsIni(form_.Paths);
  TViewerOptions o = ReadViewerOptions(ini);
  setFont(QtFontOf(FontDialog1));  // the tool bar measures its buttons in it
  FitUnsavedWidths(ini, font(), *ToolBar1, *ListBox1, *ListView1, o);
  move(o.Left, o.Top);
  resize(o.Width, o.Height);
  state.ViewListWidth = o.ViewListWidth;
  state.LogListHeight = o.LogListHeight;
  columnWidths_.assign(o.ColumnWidths.begin(), o.ColumnWidths.end());
  for (int c = 1; c < kViewerColumnCount; ++c) ListView1->setColumnWidth(c, o.ColumnWidths[c]);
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
  ShowToolItems();
  BuildToolMenu();

  state.SortColumn = state.SortDirection = 0;
  Splitter1->setSizes({state.ViewListWidth, std::max(1, o.Width - state.ViewListWidth)});
  BuildLogFolderList();
  {
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(InitialViewIndex(o.ViewIndex, ListBox1->count()));
  }
  state.ShownFileAge = -1;
  state.ShownFile.clear();
}

void Ttrnviewer::BuildLogFolderList() {
  const QSignalBlocker quiet(ListBox1);
  ListBox1->clear();
  for (const std::string& entry : ::BuildLogFolderList(form_.Paths, ViewerState().LogMonths, tarn::LocalNow()))
    ListBox1->addItem(Q(entry));
  ListBox1->setCurrentRow(0);
}

std::string Ttrnviewer::SelectedEntry() const {
  const QListWidgetItem* item = ListBox1->currentItem();
  return item ? ToCp932(item->text()) : std::string();
}

bool Ttrnviewer::ListShownWithEdits() const {
  return IsListView(ListBox1Tag) && RichEdit1->document()->isModified();
}

std::vector<std::string> Ttrnviewer::EditorLines() const { return tarn::SplitLines(ToCp932(RichEdit1->toPlainText())); }

void Ttrnviewer::SetStatus(const std::string& text) { StatusBar1->showMessage(Q(text)); }

void Ttrnviewer::SetLabels(const std::string& label1, const std::string& label2) {
  Label1->setText(Q(label1));
  Label1->setToolTip(Label1->text());
  Label2->setText(Q(label2));
  Label2->setToolTip(Label2->text());
}

void Ttrnviewer::SelectView(bool force, bool discardEdits) {
  if (HoldWhileCopying([this, force, discardEdits] { SelectView(force, discardEdits); })) return;
  TViewerState& state = ViewerState();
  state.ForceReload = form_.View().IsShiftKeyDown();
  const int selected = ListBox1->currentRow();
  const bool load = selected != ListBox1Tag || force || state.ForceReload;
  // Edits of the shown list are saved before anything is loaded, also before the same list is
  // loaded again; a save that did not happen keeps them, and the list stays the loaded view.
  if (load && !discardEdits && ListShownWithEdits() && !SaveListFile(ListBox1Tag)) {
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(ListBox1Tag);
    return;
  }
  if (load) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusBar1->clearMessage();
    Panel1->hide();
    if (IsListView(selected)) {
      ListView1->hide();
      Panel2->show();
      RichEdit1->setReadOnly(false);
      RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
      Panel1->show();
      LoadListFile(selected);
    } else if (selected == kViewNewMailLog || selected == kViewDeleteLog) {
      Panel2->hide();
      ListView1->show();
      RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
      Panel1->show();
      LoadGeneralLog(selected);
      state.SortColumn = state.SortDirection = 0;
      if (Settings().Debug.LOG_RV) ListView1->scrollToBottom();
    } else {
      state.LogListHeight = std::min(state.LogListHeight, ListBox1->height() - 80);
      ListView1->show();
      Panel2->show();
      Splitter2->setSizes({std::max(78, state.LogListHeight), std::max(78, Splitter2->height() - state.LogListHeight)});
      RichEdit1->setReadOnly(true);
      RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
      Panel1->show();
      LoadLogFolder();
      state.SortColumn = state.SortDirection = 0;
      ListView1->scrollToBottom();
    }
    RichEdit1Tag = 0;
    QApplication::restoreOverrideCursor();
  }
  ListBox1Tag = selected;
  UpdateToolBar();
}

void Ttrnviewer::UpdateToolBar() {
  // The loading's part: the editor for the lists and the general logs, nothing row-dependent in a
  // list; manual deletion by the accounts, never in the first-run mode.
  toolbar_.Editor = static_cast<unsigned>(ListBox1Tag) < kViewAllLogs;
  if (static_cast<unsigned>(ListBox1Tag) < kViewNewMailLog)
    toolbar_.Delete = toolbar_.Properties = toolbar_.Rescue = toolbar_.QuickTest = false;
  ApplyToolbar();
  UpdateManualDeleteItems();
}

void Ttrnviewer::UpdateManualDeleteItems() {
  const bool manualDelete = CanDeleteManually() && ToolButton10Tag != -1;
  SetWanted(ToolButton10, manualDelete);
  SetWanted(MenuItem213, manualDelete);
}

void Ttrnviewer::LoadListFile(int kind) {
  SetStatus("読込中．．．");
  repaint();
  std::vector<std::string> lines;
  const tarn::ReadStatus status = ::LoadListFile(form_.Paths, kind, ViewerState(), lines);
  RichEdit1->setTextColor(QtColourOf(FontDialog2.Color));
  RichEdit1->setPlainText(Q(tarn::JoinLines(lines)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  if (RichEdit1->toPlainText().endsWith(QLatin1Char('\n'))) {
    QTextCursor end(RichEdit1->document());
    end.movePosition(QTextCursor::End);
    end.deletePreviousChar();
  }
  RichEdit1->moveCursor(QTextCursor::Start);
  RichEdit1->document()->setModified(false);
  RichEdit1->document()->clearUndoRedoStacks();
  if (status == tarn::ReadStatus::Error) {
    // Nothing typed into an empty editor may ever replace a list that could not be read.
    RichEdit1->setReadOnly(true);
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = "リストを読み込めませんでした。\n" + tarn::PathText(ViewerState().ShownFile);
    box.Icon = TMessageIcon::Error;
    TMessageService::Show(box, this);
  }
  const TListLegend legend = ListLegend(kind);
  SetLabels(legend.Summary, legend.Marks);
  SetLabelColour(Label1, legend.AllowList ? QColor(Qt::blue) : QColor(Qt::red));
  SetStatus(ListCountText(lines.size()));
}

bool Ttrnviewer::SaveListFile(int kind) {
  std::vector<std::string> lines = EditorLines();
  const std::vector<std::string> typed = lines;
  // A long list takes a while to tidy and write: the status says so and the cursor is busy.
  const QString shown = StatusBar1->currentMessage();
  SetStatus("保存中．．．");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  repaint();
  const TListSave result = ::SaveListFile(form_.Paths, kind, lines, ViewerState());
  QApplication::restoreOverrideCursor();
  if (result == TListSave::Saved) {
    if (lines != typed) {
      RichEdit1->setPlainText(Q(tarn::JoinLines(lines)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(lines.empty() ? 0 : 1));
    }
    RichEdit1->document()->setModified(false);
    SetStatus(ListCountText(lines.size()));
    return true;
  }
  StatusBar1->showMessage(shown);
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = ListSaveErrorText(result, ListFilePath(form_.Paths, kind));
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box, this);
  return false;
}

void Ttrnviewer::LoadGeneralLog(int view) {
  SetStatus("読込中．．．");
  repaint();
  TGeneralLogView v = ::LoadGeneralLog(form_.Paths, view, ViewerState(), Settings().Debug.LOG_RV != 0, CtrlKeyDown);
  ListView1->headerItem()->setText(10, Q(v.ReasonCaption));
  ListView1->headerItem()->setText(11, QStringLiteral("UIDL/CSUM"));
  std::fill_n(ColumnTags.begin(), 12, 0);
  ShowRows(std::move(v.Rows));
  SetStatus(v.StatusText);
}

void Ttrnviewer::LoadLogFolder() {
  const std::string entry = SelectedEntry();
  const TLogFolderLabels labels = LogFolderLabels(entry);
  ListView1->clear();
  RichEdit1->clear();
  SetLabels(labels.Label1, labels.Label2);
  SetLabelColour(Label1, LabelColour(labels.Label1Colour, palette().color(QPalette::WindowText)));
  ListView1->headerItem()->setText(10, Q(labels.Column10));
  ListView1->headerItem()->setText(11, Q("コメント"));
  SetStatus("読込中．．．");
  repaint();
  std::vector<std::string> entries;
  for (int i = 0; i < ListBox1->count(); ++i) entries.push_back(ToCp932(ListBox1->item(i)->text()));
  TLogFolderView v = ::LoadLogFolder(form_.Paths, entries, ListBox1->currentRow(), ViewerState(), tarn::WallClock(), CtrlKeyDown);
  ShowRows(std::move(v.Rows));
  SetStatus(v.StatusText);
}

void Ttrnviewer::ShowIndividualLog() {
  if (static_cast<unsigned>(ListBox1->currentRow()) < kViewAllLogs) {
    RichEdit1Tag = 0;
    return;
  }
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.size() != 1) {
    RichEdit1->clear();
    RichEdit1Tag = 0;
    return;
  }
  const int index = ListView1->indexOfTopLevelItem(selected.front());
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  const TLogRow& row = rows_[static_cast<size_t>(index)];
  const int number = std::atoi(std::string(row.Cells[1]).c_str());
  if (number == RichEdit1Tag) return;
  const std::string path(row.Cells[0]);
  if (!tarn::FileExists(path)) {
    RichEdit1->clear();
    RichEdit1Tag = number;
    return;
  }
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) lines.clear();
  const std::string entry = SelectedEntry();
  const TShownLog shown = ShownLogText(lines, entry, ListBox1->currentRow() == ListBox1->count() - 1, row);
  if (shown.SetLabels) SetLabels(shown.Label1, shown.Label2);
  ShowLogText(shown.Text, shown.HeaderLines);
  RichEdit1Tag = number;
  ViewerState().ShownFileAge = tarn::FileAge(path);
  ViewerState().ShownFile = path;
}

void Ttrnviewer::ShowLogText(const std::string& text, int headerLines) {
  RichEdit1->hide();
  RichEdit1->clear();
  const QStringList lines = Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
  const QString header = lines.mid(0, headerLines).join(QLatin1Char('\n'));
  const QString rest = lines.mid(headerLines).join(QLatin1Char('\n'));
  QTextCursor cursor(RichEdit1->document());
  QTextCharFormat format;
  format.setForeground(QtColourOf(ColorDialog1));
  cursor.insertText(header, format);
  format.setForeground(QtColourOf(FontDialog2.Color));
  cursor.insertText(headerLines > 0 ? QStringLiteral("\n") + rest : rest, format);
  RichEdit1->moveCursor(QTextCursor::Start);
  RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
  RichEdit1->show();
}

void Ttrnviewer::Splitter1Moved() {
  TViewerState& state = ViewerState();
  QList<int> sizes = Splitter1->sizes();
  const int width = std::clamp(sizes[0], kMinViewListWidth, kMaxViewListWidth);
  if (width != sizes[0]) {
    sizes[1] += sizes[0] - width;
    sizes[0] = width;
    Splitter1->setSizes(sizes);
  }
  state.ViewListWidth = width;
  if (static_cast<unsigned>(ListBox1->currentRow()) >= kViewAllLogs && ListBox1->currentRow() >= 0) {
    if (ListView1->height() > ListBox1->height() - 80) {
      QList<int> heights = Splitter2->sizes();
      const int cut = std::max(78, ListBox1->height() - 80);
      heights[1] += heights[0] - cut;
      heights[0] = cut;
      Splitter2->setSizes(heights);
    }
    state.LogListHeight = Splitter2->sizes()[0];
  }
}

void Ttrnviewer::MenuItem213Click() {
  if (IsListView(ListBox1->currentRow())) SelectView(true);
  Ttrndelete* window = findChild<Ttrndelete*>(QString(), Qt::FindDirectChildrenOnly);
  if (!window) {
    window = new Ttrndelete(form_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
  }
  window->setFont(QtFontOf(FontDialog1));
  const std::string summary = tarn::TrimBlanks(CheckRunState().DatedSummary);
  if (!summary.empty()) window->setWindowTitle(FromCp932(window->Run().Caption + " - " + summary));
  if (!window->isVisible()) window->show();
  window->activateWindow();
  if (!Timer1->isActive()) {
    Tag = 0;
    Timer1->start();
  }
}

void Ttrnviewer::Timer1Timer() {
  if (Tag != 222 || findChild<Ttrndelete*>(QString(), Qt::FindDirectChildrenOnly)) return;
  Timer1->stop();
  close();
}

void Ttrnviewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (isVisible()) SelectView(false);
}

void Ttrnviewer::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // FormDeactivate: the shown list's edits are saved when the screen loses activation.
  if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || saving_) return;
  if (ListBox1->currentRow() != ListBox1Tag || !ListShownWithEdits()) return;
  saving_ = true;
  SaveListFile(ListBox1Tag);
  saving_ = false;
}

namespace {

// A top-level window of the class (its objectName or class name) that is shown; nullptr when none.
QWidget* OpenWindow(std::string_view windowClass) {
  const QString name = QString::fromLatin1(windowClass.data(), static_cast<qsizetype>(windowClass.size()));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name))
      return w;
  return nullptr;
}

// The opener a dialog names in its Tag (the about box's own, else the property "Tag").
int TagOf(QWidget* w) {
  if (!w) return 0;
  if (auto* about = qobject_cast<TAboutBoxTrn*>(w)) return about->Tag;
  return w->property("Tag").toInt();
}

// The manual deletion window is deleting mails on the server (its Tag is 1 meanwhile).
bool ManualDeleteBusy() { return TagOf(OpenWindow("Ttrndelete")) == 1; }

void ShowBox(QWidget* parent, const std::string& text, TMessageIcon icon, TMessageButtons buttons, int* answer = nullptr) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = buttons;
  const int chosen = TMessageService::Show(box, parent);
  if (answer) *answer = chosen;
}

}  // namespace

void Ttrnviewer::closeEvent(QCloseEvent* event) {
  const bool visible = isVisible();
  if (visible && ManualDeleteBusy()) {
    ShowBox(this, "削除処理中なので管理画面を終了できません。", TMessageIcon::Warning, TMessageButtons::Ok);
    event->ignore();
    return;
  }
  if (visible && ListShownWithEdits()) {
    saving_ = true;
    const bool saved = SaveListFile(ListBox1Tag);
    saving_ = false;
    if (!saved) {
      int answer = kMrNo;
      ShowBox(this, "リストの変更は保存されていません。変更を破棄して閉じますか？", TMessageIcon::Question,
              TMessageButtons::YesNo, &answer);
      if (answer != kMrYes) {
        event->ignore();
        return;
      }
    }
  }
  const TViewerState& state = ViewerState();
  TViewerCloseState c;
  c.Visible = visible;
  c.NormalState = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  c.Left = x(), c.Top = y(), c.Width = width(), c.Height = height();
  c.ViewListWidth = state.ViewListWidth;
  c.LogListHeight = state.LogListHeight;
  for (int col = 1; col <= 12; ++col)
    c.ColumnWidths[col] = ListView1->columnWidth(col) > 0 ? ListView1->columnWidth(col) : columnWidths_[col];
  c.ConfirmMessages = MenuItem66->isChecked();
  const QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  for (int i = 0; i < 4; ++i) c.LimitChecks[i] = limits[i]->isChecked();
  c.DisplayLimit = state.DisplayLimit;
  c.ViewIndex = ListBox1->currentRow();
  c.LogAgeDays = state.LogAgeDays;
  c.LogMonths = state.LogMonths;
  c.MenuFont = FontDialog1, c.TextFont = FontDialog2;
  c.HeaderColour = ColorDialog1, c.EntryColour = ColorDialog2;
  WriteViewerCloseState(form_.Paths, c);
  if (visible) {
    // The screen's windows close with it, each as far as it is open; one that fails is passed over.
    // The report composer, the tester and the deny-list manager are the screen's children and go
    // with it.
    for (const char* windowClass : {"Ttrndelete", "TFormV4", "TFormV7", "TFormCF6"}) {
      try {
        if (QWidget* w = OpenWindow(windowClass)) w->close();
      } catch (...) {
      }
    }
    Addons.EndAll();
  }
  EnableMainForm();
  event->accept();
}

bool Ttrnviewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RichEdit1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    SetWanted(ToolButton7, event->type() == QEvent::FocusIn);
  return QMainWindow::eventFilter(watched, event);
}

// ---- Enabling ----

bool Ttrnviewer::CanDeleteManually() const { return ::CanDeleteManually(form_.Paths, Settings()); }

void Ttrnviewer::ApplyToolbar() {
  SetWanted(ToolButton4, toolbar_.Properties);
  SetWanted(ToolButton3, toolbar_.Delete);
  SetWanted(ToolButton5, toolbar_.Editor);
  SetWanted(ToolButton9, toolbar_.Rescue);
  SetWanted(ToolButton19, toolbar_.QuickTest);
  SetWanted("T1", toolbar_.QuickTest);
  SetWanted("T2", toolbar_.QuickTest);
}

void Ttrnviewer::UpdateToolbarState() {
  ::UpdateToolbarState(toolbar_, ListBox1Tag, static_cast<int>(ListView1->selectedItems().size()), SelectedEntry());
  ApplyToolbar();
}

TMenuContext Ttrnviewer::MenuContext() const {
  TMenuContext c;
  c.ChosenView = ListBox1->currentRow();
  c.ShownView = ListBox1Tag;
  c.SelectedRows = static_cast<int>(ListView1->selectedItems().size());
  c.Rows = ListView1->topLevelItemCount();
  c.ChosenEntry = SelectedEntry();
  c.Toolbar = toolbar_;
  const QString clip = QGuiApplication::clipboard()->text();
  c.ClipboardHasText = !clip.isEmpty();
  c.ClipboardText = ToCp932(clip);
  c.EditorFocused = RichEdit1->hasFocus();
  c.EditorReadOnly = RichEdit1->isReadOnly();
  c.CanUndo = RichEdit1->document()->isUndoAvailable();
  QString selected = RichEdit1->textCursor().selectedText();
  selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  c.SelectedText = ToCp932(selected);
  c.EditorLines = static_cast<int>(EditorLines().size());
  return c;
}

void Ttrnviewer::ApplyEditMenu(const TEditMenuState& e, const char* const names[6], const std::string& registerMenu,
                               const std::string& registerItem, const std::vector<std::string>& copies) {
  const bool states[6] = {e.Undo, e.Cut, e.Copy, e.Paste, e.Delete, e.SelectAll};
  for (int i = 0; i < 6; ++i) SetWanted(names[i], states[i]);
  for (const std::string& name : {registerMenu, registerItem}) {
    Item(name)->setVisible(e.Register.Visible);
    SetWanted(name, e.Register.Enabled);
  }
  for (const std::string& name : copies) {
    Item(name)->setVisible(e.ClipboardCopy.Visible);
    SetWanted(name, e.ClipboardCopy.Enabled);
  }
}

namespace {
const char* const kMainEditNames[6] = {"MenuItem41", "MenuItem43", "MenuItem44", "MenuItem45", "MenuItem46", "MenuItem48"};
const char* const kPopupEditNames[6] = {"MenuItem1", "MenuItem3", "MenuItem4", "MenuItem5", "MenuItem6", "MenuItem8"};
std::vector<std::string> Numbered(int first) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("MenuItem" + std::to_string(first + i));
  return names;
}
}  // namespace

void Ttrnviewer::MenuItem30Click() {
  const TMenuContext c = MenuContext();
  const TMainMenuState m = MainMenuState(c);
  SetWanted("MenuItem31", m.MenuItem31);
  SetWanted("MenuItem33", m.MenuItem33);
  SetWanted("MenuItem35", m.MenuItem35);
  SetWanted("MenuItem36", m.MenuItem36);
  SetWanted(MenuItem36S, m.MenuItem36S);
  SetWanted("T1", m.T1);
  SetWanted("T2", m.T1);
  toolbar_.QuickTest = m.T1;
  SetWanted(ToolButton19, m.T1);
  SetWanted("MenuItem217", m.MenuItem217);
  SetWanted("MenuItem218", m.MenuItem218);
  SetWanted("P1", m.P1);
  ApplyEditMenu(m.Edit, kMainEditNames, "MenuItem50", "MenuItem51", Numbered(53));
}

void Ttrnviewer::PopupMenu1Popup() {
  ApplyEditMenu(EditMenuState(MenuContext(), true), kPopupEditNames, "MenuItem10", "MenuItem11", Numbered(13));
  RichEdit1->setFocus();
}

void Ttrnviewer::PopupMenu2Popup() {
  RichEdit1->setUpdatesEnabled(false);
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
  UpdateToolbarState();
  const TMenuContext c = MenuContext();
  std::string sender;
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.size() == 1) {
    const int index = ListView1->indexOfTopLevelItem(selected.front());
    if (index >= 0 && static_cast<size_t>(index) < rows_.size()) sender = rows_[static_cast<size_t>(index)].Cells[4];
  }
  const TLogMenuState m = LogMenuState(c, sender);
  const std::pair<const char*, bool> plain[] = {{"MenuItem20", m.MenuItem20}, {"MenuItem22", m.MenuItem22},
                                                {"MenuItem23", m.MenuItem23}, {"MenuItem23S", m.MenuItem23S},
                                                {"MenuItem27", m.MenuItem27}, {"Open31", m.Open31},
                                                {"T2", m.T1},                 {"T1", m.T1},
                                                {"N13", m.N13},               {"N15", m.N15},
                                                {"E1", m.E1}};
  for (const auto& [name, on] : plain) SetWanted(name, on);
  toolbar_.QuickTest = m.T1;
  SetWanted(ToolButton19, m.T1);
  const std::tuple<const char*, const std::string&, const TItemState&> senderItems[] = {
      {"address3", m.Address3Caption, m.Address3}, {"address4", m.Address4Caption, m.Address4},
      {"address1", m.Address1Caption, m.Address1}, {"address2", m.Address2Caption, m.Address2},
      {"domain1", m.Domain1Caption, m.Domain1},    {"domain2", m.Domain2Caption, m.Domain2}};
  for (const auto& [name, caption, state] : senderItems) {
    QAction* a = Item(name);
    if (!caption.empty()) a->setText(Q(caption));
    a->setVisible(state.Visible);
    SetWanted(a, state.Enabled);
  }
  UpdateToolbarState();
}

// ---- Activation ----

void Ttrnviewer::ApplicationEvents1Activate() {
  // The image list's background follows the menu colour on Windows; Qt draws the icons as they are.
  for (const char* dialog : {"TFormCF1", "TFormCF2", "TFormCF5", "TFormCF3", "TFormCF4", "TFormCF9", "TMBSPForm", "TVCSPForm"}) {
    const QString name = QString::fromLatin1(dialog);
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name) found = found ? found : w;
    if (!found) continue;
    if (found->isVisible()) found->activateWindow();
    BringCommonDialogsToFront();
    return;
  }
  // A hidden screen (the owner of a settings page) shows nothing and so has nothing to load.
  if (isVisible()) {
    if (ListBox1->currentRow() == ListBox1Tag)
      OfferReload();
    else
      SelectView(false);
  }
  BringCommonDialogsToFront();
}

void Ttrnviewer::OfferReload() {
  std::string rowPath;
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (ListBox1Tag >= kViewAllLogs && selected.size() == 1) {
    const int index = ListView1->indexOfTopLevelItem(selected.front());
    if (index >= 0 && static_cast<size_t>(index) < rows_.size()) rowPath = rows_[static_cast<size_t>(index)].Cells[0];
  }
  TViewerState& state = ViewerState();
  const TReloadOffer offer = ChangedShownFile(form_.Paths, ListBox1->currentRow(), ListBox1Tag, rowPath, state);
  if (offer.Kind == TReloadKind::None) return;
  const bool individual = offer.Kind == TReloadKind::IndividualLog;
  int answer = kMrCancel;
  ShowBox(this, ReloadQuestion(offer.Kind), TMessageIcon::Warning,
          individual ? TMessageButtons::YesNo : TMessageButtons::YesNoCancel, &answer);
  if (answer == kMrYes) {
    if (individual) {
      RichEdit1Tag = -1;
      ShowIndividualLog();
    } else {
      SelectView(true, true);  // the user chose the file on disk over the edits
    }
  } else if (answer == kMrNo) {
    // The screen's copy stands: asked again only after the next change.
    state.ShownFileAge = offer.Age;
  }
}

// ---- Window order ----

void Ttrnviewer::RestoreDialogZOrder() {
  // Raising asks the window system to restack our own windows. On X11 the window manager usually
  // follows; on Wayland a client cannot order its windows, and the compositor keeps what it decides.
  const std::vector<std::string> plan = DialogZOrderPlan([](std::string_view form) { return OpenWindow(form) != nullptr; },
                                                         TagOf(OpenWindow("TAboutBoxTrn")), TagOf(OpenWindow("TFormV2")));
  for (const std::string& form : plan) {
    try {
      if (QWidget* w = OpenWindow(form)) w->raise();
    } catch (...) {
    }
  }
}

void Ttrnviewer::BringCommonDialogsToFront() { ::BringCommonDialogsToFront(); }

// ---- Fonts, colours, help, communication data ----

void Ttrnviewer::ApplyMenuFont() {
  const QFont font = QtFontOf(FontDialog1);
  setFont(font);
  Label1->setFont(font);  // its colour is its own palette's
  const int labelHeight = QFontMetrics(font).height();
  Panel3->setFixedHeight(2 * labelHeight + 9);
  viewListDelegate_->ItemHeight = std::max(18, labelHeight + 4);
  viewListDelegate_->LabelHeight = labelHeight;
  ListBox1->doItemsLayout();
  if (ListView1->isVisible()) SelectView(true);
}

void Ttrnviewer::FitLogFolderListWidth() {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int i = 0; i < ListBox1->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(ListBox1->item(i)->text()));
  viewListDelegate_->Extent = widest + 20;
  ListBox1->doItemsLayout();
}

void Ttrnviewer::LayoutPropertiesDialog(QWidget& d) { LayoutPropertiesDialog(d, QtFontOf(FontDialog1)); }

void Ttrnviewer::LayoutPropertiesDialog(QWidget& d, const QFont& font) {
  d.setFont(font);
  auto child = [&d](const char* name) { return d.findChild<QWidget*>(QString::fromLatin1(name)); };
  QWidget *label1 = child("Label1"), *edit1 = child("Edit1"), *label2 = child("Label2"), *label3 = child("Label3"),
          *list1 = child("ListBox1"), *list2 = child("ListBox2"), *button1 = child("Button1");
  if (!label1 || !edit1 || !label2 || !label3 || !list1 || !list2 || !button1) return;
  for (QWidget* w : {label1, label2, label3}) w->adjustSize();
  edit1->move(edit1->x(), label1->height() + 8);
  label2->move(label2->x(), edit1->y() + edit1->height() + 6);
  label3->move(label3->x(), label2->y());
  list1->move(list1->x(), label2->y() + label2->height() + 4);
  list2->move(list2->x(), list1->y());
  const int itemHeight = label1->height() + 4;
  for (QWidget* w : {list1, list2}) {
    if (auto* list = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(list->item(i)->sizeHint().width(), itemHeight));
    w->resize(w->width(), 8 * itemHeight + 4);
  }
  button1->move(button1->x(), list1->y() + list1->height() + 8);
  d.resize(d.width(), list1->y() + list1->height() + 34);
}

void Ttrnviewer::MenuItem61Click() {
  if (ChooseFont(this, "メニュー表示のフォント", FontDialog1)) ApplyMenuFont();
  FitLogFolderListWidth();
}

void Ttrnviewer::MenuItem62Click() {
  if (!ChooseFont(this, "テキスト表示のフォント", FontDialog2)) return;
  const bool logView = ListBox1Tag >= kViewAllLogs;
  if (logView) RichEdit1->clear();
  RichEdit1->setFont(QtFontOf(FontDialog2));
  if (!logView) return;
  RichEdit1Tag = 0;
  RichEdit1->setUpdatesEnabled(false);
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
}

void Ttrnviewer::MenuItem69Click() {
  if (!ChooseColour(this, "ヘッダー表示のフォント色", ColorDialog1) || ListBox1Tag < kViewAllLogs) return;
  RichEdit1->clear();
  RichEdit1Tag = 0;
  ShowIndividualLog();
}

void Ttrnviewer::MenuItem66Click() {
  tarn::IniFile ini = SettingsIni(form_.Paths);
  if (ini.Readable()) ini.WriteBool("OPTION", "MESS", MenuItem66->isChecked());
}

void Ttrnviewer::Debug1Click(int tag) {
  const std::string path = TraceFilePath(form_.Paths, tag);
  if (!tarn::FileExists(path)) return;
  if (!opener_->OpenWithAssociation(path)) opener_->OpenInTextEditor(path);
}

void Ttrnviewer::MenuItem71Click() {
  OpenHelp(kHelpContents);
}

void Ttrnviewer::MenuItem72Click() {
  const QPoint centre = frameGeometry().center();
  TAboutBoxTrn::ShowModalAt(std::string("Tarnwick Version ") + kProgramVersion, centre.x(), centre.y(), form_.Paths, this, 1);
}

// ---- Display limits ----

void Ttrnviewer::MenuItem90Click(QAction* item) {
  QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  for (QAction* a : limits) a->setChecked(false);
  item->setChecked(true);
  // The shown view keeps its rows; the limit counts from the next loading of a log.
  TViewerState& state = ViewerState();
  if (item == MenuItem90) state.DisplayLimit = 2500;
  if (item == MenuItem91) state.DisplayLimit = 5000;
  if (item == MenuItem92) state.DisplayLimit = 0;
  if (item == MenuItem93) EditDisplayPeriod(static_cast<int>(TPeriodKind::Count));
}

void Ttrnviewer::LogOldAgeClick() {
  const int before = ViewerState().LogAgeDays;
  EditDisplayPeriod(static_cast<int>(TPeriodKind::Days));
  if (ViewerState().LogAgeDays != before) SelectView(true);
}

void Ttrnviewer::LogMonAgeClick() {
  const int index = ListBox1->currentRow();
  const int before = ViewerState().LogMonths;
  EditDisplayPeriod(static_cast<int>(TPeriodKind::Months));
  if (ViewerState().LogMonths == before) return;
  BuildLogFolderList();
  {
    const QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(std::min(index, ListBox1->count() - 1));
  }
  FitLogFolderListWidth();
  SelectView(true);
}

void Ttrnviewer::EditDisplayPeriod(int kind) {
  const auto k = static_cast<TPeriodKind>(kind);
  TViewerState& state = ViewerState();
  TFormV5 prompt(this);
  if (k != TPeriodKind::Count) {
    const TPeriodPrompt p = PeriodPrompt(k);
    prompt.setWindowTitle(Q(p.Caption));
    prompt.Label1->setText(Q(p.Label));
  }
  prompt.setFont(QtFontOf(FontDialog1));
  prompt.Label1->adjustSize();
  const int editHeight = prompt.Edit1->sizeHint().height();
  prompt.Edit1->setGeometry(prompt.Label1->width() + 12, 3, 128, editHeight);
  prompt.Label1->move(6, 3 + (editHeight - prompt.Label1->height()) / 2);
  prompt.Button1->setGeometry(prompt.Edit1->x() + 136, 3, 60, editHeight);
  prompt.setFixedSize(prompt.Button1->x() + prompt.Button1->width() + 6, editHeight + 7);

  const int start = k == TPeriodKind::Days     ? state.LogAgeDays
                    : k == TPeriodKind::Months ? state.LogMonths
                                               : PeriodValue(OwnLimitText(ToCp932(MenuItem93->text())), state.DisplayLimit);
  const std::string startText = k == TPeriodKind::Count ? OwnLimitText(ToCp932(MenuItem93->text())) : std::to_string(start);
  prompt.Edit1->setText(Q(startText));
  prompt.Edit1Hint = startText;
  prompt.ShowModal();
  const int value = PeriodValue(ToCp932(prompt.Edit1->text()), start);
  if (k == TPeriodKind::Count) {
    state.DisplayLimit = value;
    MenuItem93->setText(Q(OwnLimitCaption(value)));
  } else if (k == TPeriodKind::Days) {
    state.LogAgeDays = value;
    LogOldAge->setText(Q(LogAgeCaption(value)));
  } else {
    state.LogMonths = value;
    LogMonAge->setText(Q(LogMonthsCaption(value)));
  }
}

// ---- The self-closing box ----

void Ttrnviewer::ShowAutoMessage(const std::string& text, const std::string& caption, int timeout, int type) {
  auto* box = new Ttrnautomes(this);
  Ttrnautomes::Instance() = box;
  box->Label1->setText(Q(text));
  box->setWindowTitle(Q(caption));
  box->setFont(QtFontOf(FontDialog1));
  QStyle::StandardPixmap image = QStyle::SP_DesktopIcon;
  switch (AutoMessageIcon(type)) {
    case TAutoMesIcon::Error: image = QStyle::SP_MessageBoxCritical; break;
    case TAutoMesIcon::Question: image = QStyle::SP_MessageBoxQuestion; break;
    case TAutoMesIcon::Warning: image = QStyle::SP_MessageBoxWarning; break;
    case TAutoMesIcon::Information: image = QStyle::SP_MessageBoxInformation; break;
    default: break;
  }
  QPixmap icon;
  if (type != -1) icon = style()->standardIcon(image).pixmap(32, 32);
  const bool withIcon = !icon.isNull();
  box->Image1->setPixmap(icon);
  box->Image1->setVisible(withIcon);
  if (timeout != -1) box->Timer1->setInterval(timeout);
  box->Label1->adjustSize();
  const TAutoMesLayout l = AutoMessageLayout(box->Label1->width(), box->Label1->height(), withIcon, text.find('\n') != std::string::npos);
  box->Label1->move(l.LabelLeft, l.LabelTop);
  box->Button1->move(l.ButtonLeft, l.ButtonTop);
  box->setFixedSize(l.ClientWidth, l.ClientHeight);
  if (QWidget* front = QApplication::activeWindow()) {
    const QRect r = front->frameGeometry();
    int left = 0, top = 0;
    CentreOn(TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, l.ClientWidth, l.ClientHeight, left, top);
    box->move(left, top);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    box->move(screen->geometry().center() - QPoint(l.ClientWidth / 2, l.ClientHeight / 2));
  }
  if (type != -1 && Ttrnautomes::Beep()) Ttrnautomes::Beep()(type);
  box->Timer1->start();
  box->show();
}

void Ttrnviewer::Open(Ttrnmain& form, int page, const std::function<void(Ttrnviewer&)>& onHidden) {
  QPointer<Ttrnviewer> screen = new Ttrnviewer(form);
  screen->setAttribute(Qt::WA_DeleteOnClose);
  if (page == -1) screen->ToolButton10Tag = -1;
  if (onHidden) onHidden(*screen);
  if (!screen) return;
  // A settings page has run its dialog on the hidden screen, which goes again. A scripted run
  // (tray/msgbox.h) logs the screen and closes it at once. Either way it is deleted before the
  // caller frees what it built beside it.
  if ((page != -1 && page != 0) || TMessageService::ScriptedModal("Ttrnviewer")) {
    screen->close();
    delete screen.data();
    return;
  }
  ShowModalUntilDeleted(*screen);
}

void ShowModalUntilDeleted(QWidget& window) {
  QEventLoop loop;
  QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  loop.exec();
}
