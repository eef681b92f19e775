#include "manager/trndelete.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/help.h"
#include "check/errorreport.h"
#include "manager/elidedapart.h"
#include "manager/formv2.h"
#include "tray/aboutbox.h"
#include "tray/helpkey.h"
#include "manager/screenlink.h"
#include "platform/cp932.h"
#include "platform/inifile.h"
#include "platform/fileio.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/owner.h"
#include "tray/qtext.h"
#include "tray/textfit.h"
#include "tray/windoworder.h"

namespace {

constexpr int kColumns = 11;
constexpr int kDesignWidth = 629, kDesignHeight = 444;
constexpr int kAutoCloseMs = 500;
constexpr int kDoubleClickGuardMs = 100;
const char* const kColumnCaptions[kColumns] = {"No.", "日付", "サイズ", "差出人", "件名", "受取人", "返信先",
                                               "エラー返信先", "許可", "uidl/csum", "size"};
const int kColumnWidths[kColumns] = {50, 132, 66, 180, 720, 50, 50, 58, 40, 0, 0};
constexpr int kNumberColumn = 0, kDateColumn = 1, kSizeColumn = 2;
// A tab's caption starts with the account's slot label, a point and a blank ("1. ").
constexpr qsizetype kTabLabelLength = 3;
// The running line's green (a Windows colour value 0x008000).
constexpr QColor kRunningLineColor(0, 0x80, 0);
constexpr int kMinimumWidth = 566, kMinimumHeight = 400;
// The design widths of the status line's panels.
constexpr std::array<int, 3> kPanelWidths{150, 225, 225};
// A date as the check run writes it; its digits become the font's widest when measured.
constexpr char kDateSample[] = "0000/00/00 00:00:00";

TScreenLink* Screen() { return TScreenLink::Find(); }

QAction* NamedAction(QObject* parent, const char* name, const std::string& caption) {
  auto* a = new QAction(FromCp932(caption), parent);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

bool StillAccount(const TAccountSettings& a) {
  return !a.POP3HostName.empty() && !a.POP3UserName.empty() && !a.POP3Password.empty();
}

// A size text at least as wide as every row's: the longest kilobyte figure of the rows, with the
// multipart mark when any row has one (figures of one length share their digit grouping).
std::string WidestSizeSample(const std::array<std::vector<TDeleteRow>, kDeleteTabs>& tabs) {
  std::string_view longest;
  bool multipart = false;
  for (const std::vector<TDeleteRow>& rows : tabs)
    for (const TDeleteRow& r : rows) {
      std::string_view figure = r.SizeText;
      if (figure.rfind("* ", 0) == 0) {
        multipart = true;
        figure.remove_prefix(2);
      }
      if (figure.size() > longest.size()) longest = figure;
    }
  return (multipart ? "* " : "") + std::string(longest);
}

// The number column's text at its widest: the pending mark and the highest row number.
QString WidestNumberSample(const std::array<std::vector<TDeleteRow>, kDeleteTabs>& tabs) {
  int highest = 0;
  for (const std::vector<TDeleteRow>& rows : tabs)
    for (const TDeleteRow& r : rows) highest = std::max(highest, r.Number);
  return FromCp932(kPendingRowMark) + QString::number(highest);
}

// The width a column of the view needs to show `sample` whole, each digit drawn as the font's
// widest (proportional digits differ): the text and the margins the list leaves on either side,
// and in the number column the check box before it.
int WholeColumnWidth(const QString& sample, const QTreeWidget& view, bool checkBox) {
  if (sample.isEmpty()) return 0;
  const QFontMetricsF metrics(view.font());
  QChar widest = u'0';
  for (char16_t d = u'1'; d <= u'9'; ++d)
    if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = QChar(d);
  QString text = sample;
  for (QChar& c : text)
    if (c.isDigit()) c = widest;
  const int whole = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + CellTextPadding(view);
  if (!checkBox) return whole;
  // The box and its spacing as the list's style lays out an item with a check box and a text.
  QStyleOptionViewItem item;
  item.initFrom(&view);
  item.font = view.font();
  item.fontMetrics = QFontMetrics(view.font());
  item.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
  item.text = text;
  item.checkState = Qt::Checked;
  item.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  item.widget = &view;
  const QSize laidOut = view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), &view);
  item.features = QStyleOptionViewItem::HasDisplay;
  const QSize textOnly = view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), &view);
  return whole + std::max(0, laidOut.width() - textOnly.width());
}

// The width a status panel needs for text: its widest line, the panel's margins and a blank of the
// font's width, which keeps its text apart from the next panel's.
int PanelWidth(const QLabel& panel, const QString& text) {
  const QFontMetricsF metrics(panel.font());
  qreal widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  const QMargins margins = panel.contentsMargins();
  return static_cast<int>(std::ceil(widest)) + margins.left() + margins.right() + 2 * panel.margin() +
         panel.fontMetrics().horizontalAdvance(QChar(0x3000));
}

// The least of a text that a panel giving way still shows: its first two characters and an ellipsis.
QString Abridged(const QString& text) {
  return text.size() <= 2 ? text : text.left(2) + QChar(0x2026);
}

// The candidate panel's text in the forms it may take, fewest lines first: the pending counts after
// the candidates, on a line of their own, and broken after their comma (at a large font the two
// counts together are wider than the window's least width).
QStringList CandidatePanelForms(const QString& candidates, const QString& counts) {
  if (counts.isEmpty()) return {candidates};
  QStringList forms{candidates + counts, candidates + QLatin1Char('\n') + counts};
  if (const qsizetype comma = counts.indexOf(QChar(0x3001)); comma >= 0)
    forms << candidates + QLatin1Char('\n') + counts.left(comma + 1) + QLatin1Char('\n') + counts.mid(comma + 1);
  return forms;
}

// Text as a panel of `width` shows it: each line whole where it fits, else elided, or nothing
// where not even the ellipsis fits.
QString FittedPanelText(const QLabel& panel, const QString& text, int width) {
  const int room = std::max(width - PanelWidth(panel, QString()), 0);
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    line = panel.fontMetrics().elidedText(line, Qt::ElideRight, room);
    if (panel.fontMetrics().horizontalAdvance(line) > room) line.clear();
  }
  return lines.join(QLatin1Char('\n'));
}

// The accounts' tabs. A tab too narrow for its account's name shows the part of it that tells it
// from the other tabs (ElidedApart): accounts named alike but for their ends (a company's shared
// mailboxes) would all read the same start. Its text stays whole: the status line reads it, and it
// is the tab's tip.
class TAccountTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  void initStyleOption(QStyleOptionTab* option, int index) const override {
    QTabBar::initStyleOption(option, index);
    const QString whole = tabText(index);
    if (option->text == whole) return;
    QStringList others;
    for (int t = 0; t < count(); ++t)
      if (t != index) others << tabText(t).mid(kTabLabelLength);
    const QRect room = style()->subElementRect(QStyle::SE_TabBarTabText, option, this);
    option->text = ElidedApart(whole.left(kTabLabelLength), whole.mid(kTabLabelLength), QString(), others, fontMetrics(), room.width());
  }
};

class TAccountTabs : public QTabWidget {
 public:
  explicit TAccountTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new TAccountTabBar(this)); }
};

}  // namespace

// A window of its own beside the screen, with its own taskbar entry and no icon menu, never kept on
// top. (The hidden application window that Windows made not-topmost here has no counterpart.)
Ttrndelete::Ttrndelete(Ttrnmain& form, QWidget* owner)
    : QMainWindow(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      form_(form), run_(form, *this) {
  setObjectName(QStringLiteral("Ttrndelete"));
  tipFont_ = QToolTip::font();
  SetHelpContext(this, kHelpManualDelete);
  setProperty("Tag", 0);
  form_.View().SetFormEnabled(false);
  BuildForm();
  LoadAccountSettings();
  if (!LoadHostLists()) Warn("有効なアカウントが存在しないか、メールチェックが実行されていません。");
  // Each tab's load reads the pending-deletion file: a file that could not be read is said once.
  if (!run_.PendingFileWarning.empty()) Warn(run_.PendingFileWarning);
  UpdateStatus();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationEvents1Activate();
  });
}

Ttrndelete::~Ttrndelete() { QToolTip::setFont(tipFont_); }

void Ttrndelete::BuildForm() {
  setWindowTitle(FromCp932(run_.Caption));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDesignWidth, kDesignHeight);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kDoubleClickGuardMs);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  BuildMenus();

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(FromCp932("《 メール削除を実行中・・・ 》"), panel);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  // The account a run checks, by its whole name: a long one goes on to a second line rather than
  // widen the window or lose both its ends.
  Label1->setWordWrap(true);
  // Green by its palette: a style sheet would fix the font the line has when it is polished, and
  // the line would keep that one when the openers give the window its font.
  QPalette green = Label1->palette();
  green.setColor(QPalette::WindowText, kRunningLineColor);
  Label1->setPalette(green);
  Label1->hide();
  layout->addWidget(Label1);
  PageControl1 = new TAccountTabs(panel);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Tabs wider than the window share its width, each showing what tells its account from the
  // others, elided; the whole name is the tab's tip (LoadHostLists).
  PageControl1->setElideMode(Qt::ElideRight);
  layout->addWidget(PageControl1, 1);
  setCentralWidget(panel);

  QStringList captions;
  for (const char* c : kColumnCaptions) captions << FromCp932(c);
  for (int t = 0; t < kDeleteTabs; ++t) {
    auto* view = new QTreeWidget;
    view->setObjectName(QStringLiteral("ListView%1").arg(t + 1));
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setHeaderLabels(captions);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < kColumns; ++c) view->setColumnWidth(c, kColumnWidths[c]);
    // Each column keeps its own width in a window wider than all of them: the last one shown (許可)
    // stretched to the list's width would be stored ([FORM_DEL] COL_8) as a width the user never gave.
    view->header()->setStretchLastSection(false);
    view->setColumnHidden(9, true);
    view->setColumnHidden(10, true);
    view->installEventFilter(this);
    connect(view, &QTreeWidget::itemChanged, this, [this, t](QTreeWidgetItem* item) {
      if (filling_) return;
      const int row = item->data(0, Qt::UserRole).toInt();
      SetTick(t, row, item->checkState(0) == Qt::Checked);
      ListView1Change();
    });
    connect(view, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1Change(); });
    connect(view, &QTreeWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
      UpdateMenus();
      PopupMenu1->popup(view->viewport()->mapToGlobal(at));
    });
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this] { N3Click(); });
    view->header()->setSectionsClickable(true);
    connect(view->header(), &QHeaderView::sectionClicked, this, [this, t](int column) { ListView1ColumnClick(t, column); });
    ListViews[static_cast<size_t>(t)] = view;
  }
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    // The keys that worked on the rows of the page left go on with the rows of the page chosen.
    const QWidget* focused = focusWidget();
    const bool onRows = !focused || qobject_cast<const QTreeWidget*>(focused) || qobject_cast<const QTreeWidget*>(focused->parentWidget());
    PageControl1Changing();
    UpdateStatus();
    if (onRows && PageControl1->currentWidget()) PageControl1->currentWidget()->setFocus();
  });

  // The panels stand in one widget that takes the status line's width and asks for none, so that
  // no text of theirs widens the window; FitStatusPanels sets their widths in it.
  auto* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  statusPanels_ = new QWidget(bar);
  statusPanels_->setObjectName(QStringLiteral("StatusPanels"));
  statusPanels_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* line = new QHBoxLayout(statusPanels_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  Panel0 = new QLabel(statusPanels_);
  Panel1 = new QLabel(statusPanels_);
  Panel2 = new QLabel(statusPanels_);
  for (QLabel* p : {Panel0, Panel1, Panel2}) line->addWidget(p);
  line->addStretch(1);
  bar->addWidget(statusPanels_, 1);
  statusPanels_->installEventFilter(this);
  // Their tips come in the window's font (eventFilter).
  PageControl1->tabBar()->installEventFilter(this);
  for (QLabel* p : {Panel0, Panel1, Panel2}) p->installEventFilter(this);
  for (QTreeWidget* v : ListViews) v->viewport()->installEventFilter(this);
}

void Ttrndelete::BuildMenus() {
  QMenu* file = menuBar()->addMenu(FromCp932("ファイル(&F)"));
  Delete1 = NamedAction(this, "Delete1", "指定メールを削除(&D)");
  Body1 = NamedAction(this, "Body1", "本文データを保存");
  Delete2 = NamedAction(this, "Delete2", "削除完了で自動終了");
  NewInfo1 = NamedAction(this, "NewInfo1", "新着ログから追加情報を取得");
  Exit1 = NamedAction(this, "Exit1", "終了(&X)");
  for (QAction* a : {Body1, Delete2, NewInfo1}) a->setCheckable(true);
  file->addActions({Delete1, Body1, Delete2, NewInfo1, Exit1});
  connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { close(); });
  connect(Body1, &QAction::triggered, this, [this](bool on) {
    run_.WholeMails = on;
    if (on) Warn("本文データの受信が必要であり、通信時間の増加を招きます。\n証拠保全など、特別な理由がある場合のみ有効として下さい。");
    UpdateStatus();
  });
  connect(Delete2, &QAction::triggered, this, [this](bool on) { run_.AutoEnd = on; });
  connect(NewInfo1, &QAction::triggered, this, [this](bool on) {
    plsInfo_ = on;
    if (on) Warn("追加情報の取得は次回から有効になります。");
  });

  QMenu* edit = menuBar()->addMenu(FromCp932("編集(&E)"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N15 = NamedAction(this, "N15", "削除対象に指定");
  N16 = NamedAction(this, "N16", "削除対象の指定を解除");
  N10 = NamedAction(this, "N10", "削除対象の指定を反転");
  N11 = NamedAction(this, "N11", "プロパティ(&R)...");
  connect(N15, &QAction::triggered, this, [this] { ChangeTicks(TTick::Tick); });
  connect(N16, &QAction::triggered, this, [this] { ChangeTicks(TTick::Untick); });
  connect(N10, &QAction::triggered, this, [this] { ChangeTicks(TTick::Invert); });
  connect(N11, &QAction::triggered, this, [this] { N3Click(); });
  address3 = NamedAction(this, "address3", "<address> を許可リストに登録");
  address4 = NamedAction(this, "address4", "%%<address> を許可リストに登録");
  address1 = NamedAction(this, "address1", "<address> を禁止リスト@差出人に登録");
  address2 = NamedAction(this, "address2", "<address> を禁止リスト@差出人に登録");
  domain1 = NamedAction(this, "domain1", "<domain> を禁止リスト@差出人に登録");
  domain2 = NamedAction(this, "domain2", "<domain> を禁止リスト@差出人に登録");
  address5 = NamedAction(this, "address5", "<address> を禁止リスト@差出人に登録＆削除対象に指定");
  address6 = NamedAction(this, "address6", "<address> を禁止リスト@差出人に登録＆削除対象に指定");
  domain3 = NamedAction(this, "domain3", "<domain> を禁止リスト@差出人に登録＆削除対象に指定");
  domain4 = NamedAction(this, "domain4", "<domain> を禁止リスト@差出人に登録＆削除対象に指定");
  for (QAction* a : {address5, address6, domain3, domain4}) a->setData(1);
  for (QAction* a : {address3, address4})
    connect(a, &QAction::triggered, this, [this, a] { address3Click(a); });
  for (QAction* a : {address1, address2, domain1, domain2, address5, address6, domain3, domain4})
    connect(a, &QAction::triggered, this, [this, a] { address1Click(a); });
  // The edit menu and the context menu hold the same items.
  for (QMenu* m : {edit, PopupMenu1}) {
    m->addActions({N15, N16, N10});
    m->addSeparator();
    m->addAction(N11);
    m->addSeparator();
    m->addActions({address3, address4});
    m->addSeparator();
    m->addActions({address1, address2, domain1, domain2});
    m->addSeparator();
    m->addActions({address5, address6, domain3, domain4});
  }
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });

  QMenu* help = menuBar()->addMenu(FromCp932("ヘルプ(&H)"));
  Help2 = NamedAction(this, "Help2", "ヘルプ(&H)");
  About1 = NamedAction(this, "About1", "バージョン情報(&A)");
  help->addActions({Help2, About1});
  connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
  connect(About1, &QAction::triggered, this, [this] {
    const QPoint centre = geometry().center();
    TAboutBoxTrn::ShowModalAt(std::string("Tarnwick Version ") + kProgramVersion, centre.x(), centre.y(), form_.Paths, this, 2);
  });

  auto* tools = addToolBar(QStringLiteral("ToolBar1"));
  tools->setObjectName(QStringLiteral("ToolBar1"));
  auto button = [&](const char* name, const std::string& caption, QAction* action) {
    auto* b = new QToolButton(tools);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(FromCp932(caption));
    // As a tool bar's buttons are: the mouse's, never the keys' (the window opened with the focus
    // on 終了, and the Space meant for a row closed the window).
    b->setFocusPolicy(Qt::NoFocus);
    tools->addWidget(b);
    if (action) connect(b, &QToolButton::clicked, action, &QAction::trigger);
    return b;
  };
  ToolButton1 = button("ToolButton1", "終了", Exit1);
  ToolButton2 = button("ToolButton2", "削除", Delete1);
  ToolButton4 = button("ToolButton4", "プロパティ", N11);
  ToolButton3 = button("ToolButton3", "編集", nullptr);
  connect(ToolButton3, &QToolButton::clicked, this, [this] { PopupMenu1->popup(QCursor::pos()); });
}

void Ttrndelete::LoadAccountSettings() {
  // The accounts as tarnwk.ini holds them now: a settings dialog may have changed them.
  LoadSettings(form_.Paths);
  tarn::IniFile ini = SettingsIni(form_.Paths);
  if (ini.ReadString("DEBUG", "LOG_BODY_DEL", "\x01") != "\x01") {
    run_.WholeMails = ini.ReadBool("DEBUG", "LOG_BODY_DEL", false);
  } else {
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = "本文データの保存機能を有効にしますか？\n但し、有効にすると全文を受信するので通信時間が余計に掛かります。\n\n"
               "参考） 保存機能の有無は ［ファイル→本文データを保存］ で切り替えます。";
    box.Buttons = TMessageButtons::YesNo;
    run_.WholeMails = TMessageService::Show(box, this) == kMrYes;
  }
  Body1->setChecked(run_.WholeMails);
  run_.AutoEnd = ini.ReadBool("DEBUG", "AUTO_END_DEL", false);
  Delete2->setChecked(run_.AutoEnd);
  MigrateSeenMailLists(form_.Paths);
  resize(ini.ReadInteger("FORM_DEL", "WIN_W", kDesignWidth), ini.ReadInteger("FORM_DEL", "WIN_H", kDesignHeight));
  MoveFrameOnScreen(*this, {ini.ReadInteger("FORM_DEL", "POS_X", 0), ini.ReadInteger("FORM_DEL", "POS_Y", 0)});
  for (int c = 0; c <= 8; ++c) {
    const std::string key = "COL_" + std::to_string(c);
    storedWidths_[static_cast<size_t>(c)] = ini.ValueExists("FORM_DEL", key);
    const int w = ini.ReadInteger("FORM_DEL", key, kColumnWidths[c]);
    for (QTreeWidget* v : ListViews) v->setColumnWidth(c, w);
  }
  ini.EraseSection("FOR_MDEL");
  plsInfo_ = ini.ReadBool("FORM_DEL", "PLS_INFO", false);
  NewInfo1->setChecked(plsInfo_);
}

bool Ttrndelete::LoadHostLists() {
  loaded_ = false;
  std::string newMailLog;
  if (plsInfo_) {
    std::vector<std::string> lines;
    if (tarn::LoadLines(form_.Paths.Log02(), lines) == tarn::ReadStatus::Ok && lines.size() >= 8)
      for (const std::string& l : lines) newMailLog += l + "\r\n";
  }
  bool filled = false;
  PageControl1->clear();
  for (int t = 0; t < kDeleteTabs; ++t) {
    const TAccountSettings& a = Settings().Host[static_cast<size_t>(t)];
    run_.Tabs[t].clear();
    run_.TabShown[t] = false;
    if (!StillAccount(a)) continue;
    if (tarn::FileExists(form_.Paths.HostLog(t))) {
      // The rows of deletions still pending come ticked, as the last run left them.
      if (run_.LoadTab(t) == tarn::ReadStatus::Ok) filled = true;
      if (!newMailLog.empty())
        for (TDeleteRow& row : run_.Tabs[t])
          if (RegexMatch(newMailLog, ExtraFieldsPattern(row))) ApplyExtraFields(MailHeaderFields().LastMatch, row);
    }
    run_.TabShown[t] = true;
    const QString caption = FromCp932(DeleteTabCaption(t, a.POP3Display, a.POP3HostName));
    PageControl1->setTabToolTip(PageControl1->addTab(ListView(t), caption), caption);
    FillTab(t);
  }
  // The first page: a tab with rows of an account that is checked (no "=" host) first.
  if (filled) {
    int chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
      for (int t = 0; t < kDeleteTabs && chosen < 0; ++t) {
        const std::string& host = Settings().Host[static_cast<size_t>(t)].POP3HostName;
        const bool equalHost = host.rfind("=", 0) == 0 || host.rfind("＝", 0) == 0;
        if (run_.TabShown[t] && !run_.Tabs[t].empty() && (pass == 1 || !equalHost)) chosen = t;
      }
    if (chosen >= 0) PageControl1->setCurrentWidget(ListView(chosen));
  }
  loaded_ = true;
  return filled;
}

void Ttrndelete::FillTab(int tab) {
  filling_ = true;
  QTreeWidget* view = ListView(tab);
  view->setUpdatesEnabled(false);
  view->clear();
  for (size_t r = 0; r < run_.Tabs[tab].size(); ++r) {
    auto* item = new QTreeWidgetItem(view);
    item->setData(0, Qt::UserRole, static_cast<int>(r));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    RefreshItem(tab, static_cast<int>(r));
  }
  view->setUpdatesEnabled(true);
  filling_ = false;
}

void Ttrndelete::RefreshItem(int tab, int row) {
  QTreeWidgetItem* item = ListView(tab)->topLevelItem(row);
  if (!item) return;
  const TDeleteRow& r = run_.Tabs[tab][static_cast<size_t>(row)];
  const bool was = filling_;
  filling_ = true;
  // A pending row carries a mark and says in its tip why it is ticked, or what its untick does.
  item->setText(0, (r.Pending ? FromCp932(kPendingRowMark) : QString()) + QString::number(r.Number));
  const std::vector<std::string> fields = r.Fields();
  for (size_t c = 0; c < fields.size(); ++c) item->setText(static_cast<int>(c + 1), FromCp932(fields[c]));
  item->setText(9, FromCp932(r.Id));
  item->setText(10, FromCp932(r.Size));
  item->setCheckState(0, r.Checked ? Qt::Checked : Qt::Unchecked);
  const QString tip = r.Pending ? FromCp932(PendingRowTip(r.Checked)) : QString();
  for (int c = 0; c < kColumns; ++c) item->setToolTip(c, tip);
  // LIST_DRAW: mails kept by an allow rule on light grey, the program's error reports in red.
  if (Settings().Debug.LIST_DRAW) {
    const bool errorReport = LooksLikeErrorReport(r.Subject, r.From);
    for (int c = 0; c < kColumns; ++c) {
      item->setBackground(c, r.Allowed == "yes" ? QBrush(QColor(0xF0, 0xF0, 0xF0)) : QBrush());
      item->setForeground(c, errorReport ? QBrush(Qt::red) : QBrush());
    }
  }
  filling_ = was;
}

void Ttrndelete::ListView1ColumnClick(int tab, int column) {
  if (run_.Tag == 1) return;
  SortDeleteRows(run_.Tabs[tab], column, columnTags_[static_cast<size_t>(tab)][static_cast<size_t>(column)]);
  FillTab(tab);
}

// The widths of the page left go to the same columns of the other pages.
void Ttrndelete::PageControl1Changing() {
  if (lastTab_ >= 0)
    for (int c = 0; c < kColumns - 2; ++c)
      for (QTreeWidget* v : ListViews)
        if (v != ListView(lastTab_)) v->setColumnWidth(c, ListView(lastTab_)->columnWidth(c));
  lastTab_ = CurrentTab();
}

int Ttrndelete::CurrentTab() const {
  for (int t = 0; t < kDeleteTabs; ++t)
    if (PageControl1->currentWidget() == ListViews[static_cast<size_t>(t)]) return t;
  return -1;
}

std::vector<int> Ttrndelete::SelectedRows(int tab) const {
  std::vector<int> rows;
  if (tab < 0) return rows;
  QTreeWidget* view = ListView(tab);
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->isSelected()) rows.push_back(view->topLevelItem(i)->data(0, Qt::UserRole).toInt());
  return rows;
}

void Ttrndelete::UpdateStatus() {
  if (!loaded_) return;
  const int tab = CurrentTab();
  const size_t selected = SelectedRows(tab).size();
  const bool idle = run_.Tag != 1;
  UpdateMenus();
  ToolButton3->setEnabled(selected > 0);
  for (QAction* a : {N15, N16, N10}) a->setEnabled(selected > 0 && idle);
  N11->setEnabled(selected == 1);
  ToolButton4->setEnabled(selected == 1);
  const TManualDeletion::TCounts counts = run_.UpdateCounts();
  // Unticked pending rows alone make a run too: it looks their mails up and settles them.
  Delete1->setEnabled(counts.Ticked + counts.Unticked > 0 && idle);
  ToolButton2->setEnabled(Delete1->isEnabled());
  statusTexts_[1] = tab < 0 ? QString() : FromCp932(DeleteCountPanelText(ToCp932(PageControl1->tabText(PageControl1->currentIndex())),
                                                                         counts.Unmarked[static_cast<size_t>(tab)]));
  statusTexts_[2] = FromCp932(DeleteCandidatePanelText(counts.Ticked, counts.Total));
  pendingCounts_ = FromCp932(PendingCountsText(counts.Pending, counts.Unticked));
  statusTexts_[0] = FromCp932(DeleteSavePanelText(Body1->isChecked(), Settings().Debug.LOG_HED != 0));
  FitStatusPanels();
}

void Ttrndelete::FitStatusPanels() {
  if (!statusPanels_) return;
  const std::array<QLabel*, 3> panels{Panel0, Panel1, Panel2};
  const int room = statusPanels_->width();
  std::array<QString, 3> shown = statusTexts_;
  // The candidate panel takes the fewest lines that leave the other panels room for the start of
  // their texts; where none does, the most.
  const int least = PanelWidth(*Panel0, Abridged(shown[0])) + PanelWidth(*Panel1, Abridged(shown[1]));
  const QStringList forms = CandidatePanelForms(statusTexts_[2], pendingCounts_);
  shown[2] = forms.back();
  for (const QString& form : forms)
    if (PanelWidth(*Panel2, form) + least <= room) {
      shown[2] = form;
      break;
    }
  std::array<int, 3> widths{};
  widths[2] = std::min(PanelWidth(*Panel2, shown[2]), room);
  const int rest = room - widths[2];
  const int whole0 = PanelWidth(*Panel0, shown[0]), whole1 = PanelWidth(*Panel1, shown[1]);
  // The save panel gives way to the count panel's count down to the start of its text: it keeps
  // half of the rest only where the count panel still has its least.
  const int least0 = std::min({whole0, PanelWidth(*Panel0, Abridged(shown[0])), std::max(rest, 0)});
  widths[0] = std::clamp(std::max(std::min(rest / 2, rest - CountPanelLeast()), rest - whole1), least0, std::max(whole0, least0));
  widths[1] = std::min(whole1, rest - widths[0]);
  int spare = room - widths[0] - widths[1] - widths[2];
  for (size_t p = 0; p < panels.size(); ++p) {
    const int more = std::clamp(kPanelWidths[p] - widths[p], 0, std::max(spare, 0));
    widths[p] += more;
    spare -= more;
  }
  for (size_t p = 0; p < panels.size(); ++p) {
    const QString fitted = p == 1 ? FittedCountPanelText(widths[p]) : FittedPanelText(*panels[p], shown[p], widths[p]);
    panels[p]->setText(fitted);
    panels[p]->setToolTip(fitted == shown[p] ? QString() : statusTexts_[p] + (p == 2 ? pendingCounts_ : QString()));
    panels[p]->setFixedWidth(std::max(widths[p], 0));
  }
}

QString Ttrndelete::FittedCountPanelText(int width) const {
  const QString& text = statusTexts_[1];
  const int index = PageControl1->currentIndex();
  const QString name = index < 0 ? QString() : PageControl1->tabText(index).mid(kTabLabelLength);
  if (name.isEmpty() || !text.startsWith(name)) return FittedPanelText(*Panel1, text, width);
  QStringList others;
  for (int t = 0; t < PageControl1->count(); ++t)
    if (t != index) others << PageControl1->tabText(t).mid(kTabLabelLength);
  const int room = std::max(width - PanelWidth(*Panel1, QString()), 0);
  const QString fitted = ElidedApart(QString(), name, text.mid(name.size()), others, Panel1->fontMetrics(), room);
  return Panel1->fontMetrics().horizontalAdvance(fitted) > room ? QString() : fitted;
}

int Ttrndelete::CountPanelLeast() const {
  const QString& text = statusTexts_[1];
  const int whole = PanelWidth(*Panel1, text);
  const int index = PageControl1->currentIndex();
  const QString name = index < 0 ? QString() : PageControl1->tabText(index).mid(kTabLabelLength);
  if (name.isEmpty() || !text.startsWith(name)) return std::min(whole, PanelWidth(*Panel1, Abridged(text)));
  QStringList others;
  for (int t = 0; t < PageControl1->count(); ++t)
    if (t != index) others << PageControl1->tabText(t).mid(kTabLabelLength);
  const qsizetype parting = PartingAt(name, others);
  const QString least = (parting > 0 ? QString(QChar(0x2026)) : QString()) + name.mid(parting) + text.mid(name.size());
  return std::min(whole, PanelWidth(*Panel1, least) + 1);
}

void Ttrndelete::UpdateMenus() {
  const int tab = CurrentTab();
  const std::vector<int> rows = SelectedRows(tab);
  TSenderItems s;
  if (rows.size() == 1) s = SenderItemsOf(run_.Tabs[tab][static_cast<size_t>(rows[0])].From);
  auto set = [](QAction* a, const std::string& text, const std::string& suffix, const std::string& design) {
    a->setText(FromCp932(text.empty() ? design + suffix : text + suffix));
    a->setEnabled(!text.empty());
  };
  set(address3, s.Address, kAllowItemSuffix, "<address>");
  set(address4, s.Address.empty() ? "" : "%%" + s.Address, kAllowItemSuffix, "%%<address>");
  set(address1, s.Address, kDenyItemSuffix, "<address>");
  set(address5, s.Address, kDenyAndTickItemSuffix, "<address>");
  set(domain1, s.Domain, kDenyItemSuffix, "<domain>");
  set(domain3, s.Domain, kDenyAndTickItemSuffix, "<domain>");
  set(address2, s.AddressWild, kDenyItemSuffix, "<address>");
  set(address6, s.AddressWild, kDenyAndTickItemSuffix, "<address>");
  set(domain2, s.DomainWild, kDenyItemSuffix, "<domain>");
  set(domain4, s.DomainWild, kDenyAndTickItemSuffix, "<domain>");
  address4->setVisible(!s.Address.empty());
  for (QAction* a : {address2, address6}) a->setVisible(!s.AddressWild.empty());
  for (QAction* a : {domain2, domain4}) a->setVisible(!s.DomainWild.empty());
}

void Ttrndelete::ChangeTicks(TTick change) {
  if (run_.Tag == 1) return;
  const int tab = CurrentTab();
  for (int row : SelectedRows(tab)) {
    const bool checked = run_.Tabs[tab][static_cast<size_t>(row)].Checked;
    SetTick(tab, row, change == TTick::Tick ? true : change == TTick::Untick ? false : !checked);
  }
  UpdateStatus();
}

void Ttrndelete::SetTick(int tab, int row, bool ticked) {
  if (!run_.SetTick(tab, static_cast<size_t>(row), ticked) && !pendingUnsavedSaid_) {
    pendingUnsavedSaid_ = true;
    Warn("削除未確定の記録ファイルに書き込めなかったため、チェックの変更は次に開いたときには元に戻ります。\n" +
         tarn::PathText(form_.Paths.At(kPendingDeletionsFile)));
  }
  RefreshItem(tab, row);
}

void Ttrndelete::address1Click(QAction* item) {
  const std::string text = RegisteredTextOf(ToCp932(item->text()));
  if (text.empty() || !item->isEnabled()) return;
  const int tab = CurrentTab();
  const std::vector<int> rows = SelectedRows(tab);
  if (item->data().toInt() == 1 && rows.size() == 1 && run_.Tag != 1) {
    if (!run_.Tabs[tab][static_cast<size_t>(rows[0])].Marked()) SetTick(tab, rows[0], true);
    UpdateStatus();
  }
  if (TScreenLink* screen = Screen()) screen->RegisterToList(1, text);
}

void Ttrndelete::address3Click(QAction* item) {
  const std::string text = RegisteredTextOf(ToCp932(item->text()));
  if (text.empty() || !item->isEnabled()) return;
  if (TScreenLink* screen = Screen()) screen->RegisterToList(0, text);
}

void Ttrndelete::ListView1Change() {
  UpdateStatus();
  Timer1->start();
}

void Ttrndelete::Timer1Timer() { Timer1->stop(); }

void Ttrndelete::N3Click() {
  const int tab = CurrentTab();
  const std::vector<int> rows = SelectedRows(tab);
  TScreenLink* screen = Screen();
  if (Timer1->isActive() || rows.size() != 1 || !screen) return;
  const TDeleteRow& r = run_.Tabs[tab][static_cast<size_t>(rows[0])];
  const TAccountSettings& a = Settings().Host[static_cast<size_t>(tab)];
  std::vector<std::string> values = r.Fields();
  values.resize(7);
  values.push_back(a.POP3Display.empty() ? a.POP3HostName : a.POP3Display + " <" + a.POP3HostName + ">");
  TFormV2 dialog(*screen, this);
  dialog.setProperty("Tag", 2);
  dialog.SetProperties(values);
  TScreenLink::LayoutPropertiesDialog(dialog, font());
  dialog.ShowModal();
}

void Ttrndelete::Help2Click() {
  OpenHelp(kHelpContents, this);
}

void Ttrndelete::ApplicationEvents1Activate() { ::BringCommonDialogsToFront(); }

bool Ttrndelete::ListView1KeyDown(QKeyEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  const int tab = CurrentTab();
  if (tab < 0) return false;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int key = event->key();
  if (key == Qt::Key_A) {
    ListView(tab)->selectAll();
    return true;
  }
  const std::vector<int> rows = SelectedRows(tab);
  if (rows.empty()) return false;
  if (key == Qt::Key_D) {
    ChangeTicks(TTick::Tick);
    return true;
  }
  if (key < Qt::Key_A || key > Qt::Key_Z) return false;
  std::vector<const TDeleteRow*> handled;
  // One selected row: that row alone; several: in the order shown.
  for (int row : rows) handled.push_back(&run_.Tabs[tab][static_cast<size_t>(row)]);
  const std::string text = DeleteRowsClipboardText(handled, static_cast<char>(key), shift);
  if (text.empty()) return false;
  QApplication::clipboard()->setText(FromCp932(text));
  return true;
}

bool Ttrndelete::TickByKey(QTreeWidget& view, const QKeyEvent& event) {
  if ((event.key() != Qt::Key_Space && event.key() != Qt::Key_Select) || (event.modifiers() & ~Qt::KeypadModifier)) return false;
  // The list's own Space ticks only where its current cell is the box's (column 0): a row clicked
  // on its subject, or reached by the keys from such a row, was selected instead.
  QTreeWidgetItem* row = view.currentItem();
  for (int i = 0; !row && i < view.topLevelItemCount(); ++i)
    if (view.topLevelItem(i)->isSelected()) row = view.topLevelItem(i);
  if (!row || !(row->flags() & Qt::ItemIsUserCheckable) || !(row->flags() & Qt::ItemIsEnabled)) return false;
  row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  return true;
}

void Ttrndelete::FitColumns() {
  const QString dates = QString::fromLatin1(kDateSample), sizes = FromCp932(WidestSizeSample(run_.Tabs));
  const QString numbers = WidestNumberSample(run_.Tabs);
  for (QTreeWidget* v : ListViews)
    for (int c = 0; c <= 8; ++c) {
      const int from = storedWidths_[static_cast<size_t>(c)] ? v->columnWidth(c) : kColumnWidths[c];
      const QString sample = c == kNumberColumn ? numbers : c == kDateColumn ? dates : c == kSizeColumn ? sizes : QString();
      v->setColumnWidth(c, std::max(from, WholeColumnWidth(sample, *v, c == kNumberColumn)));
    }
}

void Ttrndelete::changeEvent(QEvent* event) {
  // The openers give the window its font after the widths are read.
  if (event->type() == QEvent::FontChange && ListViews[0]) {
    FitColumns();
    FitStatusPanels();
  }
  QMainWindow::changeEvent(event);
}

void Ttrndelete::showEvent(QShowEvent* event) {
  // The first showing, in whatever font the window has by then; a restore from the taskbar is
  // spontaneous and keeps the widths the user dragged.
  if (!event->spontaneous()) {
    FitColumns();
    FitStatusPanels();
    // The keys go to the rows of the page shown (Space ticks, the arrows move).
    if (QWidget* rows = PageControl1->currentWidget()) rows->setFocus();
  }
  QMainWindow::showEvent(event);
}

bool Ttrndelete::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusPanels_ && event->type() == QEvent::Resize) FitStatusPanels();
  // A tip of the tabs, the status panels or the rows is about to show: in the window's font, not
  // the desktop's smaller tip font. The application has one tip font; the window's goes back when
  // the window goes.
  if (event->type() == QEvent::ToolTip && QToolTip::font() != font()) QToolTip::setFont(font());
  if (event->type() == QEvent::KeyPress && qobject_cast<QTreeWidget*>(watched))
    if (ListView1KeyDown(static_cast<QKeyEvent*>(event)) || TickByKey(*static_cast<QTreeWidget*>(watched), *static_cast<QKeyEvent*>(event)))
      return true;
  return QMainWindow::eventFilter(watched, event);
}

void Ttrndelete::SetTag(int tag) {
  run_.Tag = tag;
  setProperty("Tag", tag);
}

void Ttrndelete::Delete1Click() {
  // The caption the run puts back: the openers complete it with the last check's summary.
  if (run_.Tag != 1) run_.Caption = ToCp932(windowTitle());
  // The screen reads the Tag as a property: it refuses its close while this window deletes.
  setProperty("Tag", 1);
  run_.Delete1Click();
  setProperty("Tag", run_.Tag);
  UpdateStatus();
  if (closeDeferred_ && run_.Tag == 0) close();
}

void Ttrndelete::Warn(const std::string& text) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Warning;
  ShowBox(box);
}

int Ttrndelete::ShowBox(const TMessageBoxRequest& box) { return TMessageService::Show(box, this); }

void Ttrndelete::ShowAccount(int tab, const std::string& label, const std::string& caption) {
  Label1->setText(FromCp932(label));
  setWindowTitle(FromCp932(caption));
  if (tab >= 0) PageControl1->setCurrentWidget(ListView(tab));
}

void Ttrndelete::RowChanged(int tab, int row, bool select) {
  if (row < 0) return FillTab(tab);
  RefreshItem(tab, row);
  if (!select) return;
  QTreeWidget* view = ListView(tab);
  view->clearSelection();
  if (QTreeWidgetItem* item = view->topLevelItem(row)) {
    item->setSelected(true);
    // The row shown selected is the one the keys work on (Space ticks it).
    view->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    view->scrollToItem(item);
  }
}

void Ttrndelete::SetRunning(bool running) {
  Label1->setVisible(running);
  PageControl1->setEnabled(!running);
  if (running) {
    Delete1->setEnabled(false);
    ToolButton2->setEnabled(false);
  }
  if (running) setCursor(Qt::WaitCursor);
  else unsetCursor();
  // The run has settled its rows: the status line counts them as they stand before the summary.
  if (!running) UpdateStatus();
}

void Ttrndelete::Minimise() {
  showMinimized();
  if (TScreenLink* screen = Screen(); screen && screen->Window().isVisible()) screen->Window().showMinimized();
}

void Ttrndelete::Restore() {
  if (TScreenLink* screen = Screen(); screen && screen->Window().isVisible() && screen->Window().isMinimized()) screen->Window().showNormal();
  if (isMinimized()) showNormal();
}

void Ttrndelete::CloseSoon() {
  setProperty("Tag", 2);
  QTimer::singleShot(kAutoCloseMs, this, [this] { close(); });
}

void Ttrndelete::closeEvent(QCloseEvent* event) {
  // The run owns the connection and the rows: the close comes once it has returned.
  if (run_.Tag == 1) {
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  SaveOnClose();
  TScreenLink* screen = Screen();
  if (!screen || !screen->Window().isVisible()) form_.View().SetFormEnabled(true);
  else if (screen->LoadedView() >= 0 && screen->LoadedView() < 7) screen->ReloadView();
  if (run_.Tag == 2 && screen && screen->Window().isVisible()) screen->CloseAfterDeletion();
  SetTag(0);
  event->accept();
}

void Ttrndelete::SaveOnClose() {
  run_.SavePending();  // a tick change that could not be stored before
  for (int t = 0; t < kDeleteTabs; ++t)
    if (run_.TabShown[t] && tarn::FileExists(form_.Paths.HostLog(t))) PruneSeenMailList(form_.Paths.HostLog(t), run_.Tabs[t]);
  tarn::IniFile ini = SettingsIni(form_.Paths);
  ini.WriteBool("DEBUG", "LOG_BODY_DEL", Body1->isChecked());
  ini.WriteBool("DEBUG", "AUTO_END_DEL", Delete2->isChecked());
  if (isMinimized() || isMaximized()) return;
  ini.WriteInteger("FORM_DEL", "POS_X", x());
  ini.WriteInteger("FORM_DEL", "POS_Y", y());
  ini.WriteInteger("FORM_DEL", "WIN_W", UserSize(*this).width());
  ini.WriteInteger("FORM_DEL", "WIN_H", UserSize(*this).height());
  const int tab = std::max(CurrentTab(), 0);
  for (int c = 0; c <= 8; ++c) ini.WriteInteger("FORM_DEL", "COL_" + std::to_string(c), ListView(tab)->columnWidth(c));
  ini.WriteBool("FORM_DEL", "PLS_INFO", plsInfo_);
}

void Ttrndelete::Open(Ttrnmain& form) {
  // Registration and the properties dialog work through the screen, hidden on this road.
  const std::unique_ptr<TScreenLink> screen = TScreenLink::BuildHidden(form);
  auto* window = new Ttrndelete(form);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setFont(QtFontOf(form.StringGrid1.Font));
  window->setWindowTitle(window->windowTitle() + FromCp932(form.ManualDeleteCaptionSuffix));
  if (TMessageService::ScriptedModal("Ttrndelete")) {
    window->close();
    return;
  }
  ShowModalUntilDeleted(*window);
}
