#include "manager/trnviewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "manager/core/generallogview.h"
#include "manager/core/listfile.h"
#include "manager/core/logfolder.h"
#include "manager/core/viewersetup.h"
#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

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

}  // namespace

std::function<void(Ttrnviewer&)>& Ttrnviewer::QuickSetupWizard() {
  static std::function<void(Ttrnviewer&)> wizard;
  return wizard;
}

Ttrnviewer::Ttrnviewer(Ttrnmain& form, QWidget* parent) : QMainWindow(parent), form_(form) {
  ResetViewerState();
  CtrlKeyDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };
  FontDialog1 = TFontSpec{"ＭＳ Ｐゴシック", 12};
  FontDialog2 = TFontSpec{"ＭＳ ゴシック", 12};
  ColorDialog1 = kClTeal;
  ColorDialog2 = kClYellow;
  BuildForm();
  CompleteFromProgramFolder();
}

Ttrnviewer::~Ttrnviewer() = default;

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
  Panel1 = new QFrame(Splitter1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new QSplitter(Qt::Vertical, Panel1);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->setChildrenCollapsible(false);
  panel1Layout->addWidget(Splitter2);

  ListView1 = new QTreeWidget(Splitter2);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
  panel3Layout->setContentsMargins(4, 2, 4, 2);
  panel3Layout->setSpacing(2);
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
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ShowIndividualLog(); });
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  connect(Splitter2, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  ConnectLogListCommands();
}

void Ttrnviewer::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Q("ファイル(&F)"));
  QMenu* reports = file->addMenu(Q("報告メールの作成(&R)"));
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  PopupMenu4 = new QMenu(this);
  PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));
  QMenu* popupReports = PopupMenu2->addMenu(Q("報告メールの作成(&R)"));
  // Report formats 1..9, a: the first five of each array and their "S" twins, as designed.
  // The popup's items are NewRep1 .. NewRep5 and NewRepS1 .. NewRepS5, the File menu's go on with 6
  // to A, the button's with B to F.
  auto reportName = [](int first, int n) {
    static const char kLetters[] = "123456789ABCDEF";
    return std::string(n < 5 ? "NewRep" : "NewRepS") + kLetters[first - 1 + n % 5];
  };
  for (int n = 0; n < 10; ++n) {
    const std::string caption = SlotLabel(n) + ". 新規書式";
    ReportPopupItems.push_back(NamedAction(this, reportName(1, n), caption));
    ReportMenuItems.push_back(NamedAction(this, reportName(6, n), caption));
    ReportButtonItems.push_back(NamedAction(this, reportName(11, n), caption));
    popupReports->addAction(ReportPopupItems.back());
    reports->addAction(ReportMenuItems.back());
    PopupMenu4->addAction(ReportButtonItems.back());
  }
  // The report composer and its formats come with their own window.
  for (auto* list : {&ReportPopupItems, &ReportMenuItems, &ReportButtonItems})
    for (QAction* a : *list) a->setEnabled(false);
  MenuItem23S = NamedAction(this, "MenuItem23S", "デスクトップに拡張子 .eml で保存(&S)");
  MenuItem36S = NamedAction(this, "MenuItem36S", "デスクトップに拡張子 .eml で保存(&S)");
  MenuItem23S->setEnabled(false);
  MenuItem36S->setEnabled(false);
  file->addAction(MenuItem23S);
  PopupMenu2->addAction(MenuItem36S);
  file->addSeparator();
  MenuItem213 = NamedAction(this, "MenuItem213", "メールの手動削除(&D)...");
  connect(MenuItem213, &QAction::triggered, this, [this] { MenuItem213Click(); });
  file->addAction(MenuItem213);
  ER2 = NamedAction(this, "ER2", "異常メールの情報(&U)");
  connect(ER2, &QAction::triggered, this, [this] { form_.ER1Click(); });
  file->addAction(ER2);
  Debug0 = file->addMenu(Q("交信データの表示(&T)"));
  Debug0->setObjectName(QStringLiteral("Debug0"));
  for (int n = 0; n < 11; ++n) {
    DebugItems.push_back(NamedAction(this, n < 10 ? "Debug" + SlotLabel(n) : "Debugb", ""));
    Debug0->addAction(DebugItems.back());
  }
  file->addSeparator();
  QAction* close = file->addAction(Q("閉じる(&X)"));
  connect(close, &QAction::triggered, this, &QWidget::close);

  QMenu* view = menuBar()->addMenu(Q("表示(&V)"));
  MenuItem66 = NamedAction(this, "MenuItem66", "確認メッセージ(&Q)");
  MenuItem66->setCheckable(true);
  view->addAction(MenuItem66);
  QMenu* limit = view->addMenu(Q("ログ表示数の制限"));
  MenuItem90 = NamedAction(this, "MenuItem90", "2500 件");
  MenuItem91 = NamedAction(this, "MenuItem91", "5000 件");
  MenuItem92 = NamedAction(this, "MenuItem92", "無制限");
  MenuItem93 = NamedAction(this, "MenuItem93", "指定件数 （7500 件）...");
  for (QAction* a : {MenuItem90, MenuItem91, MenuItem92, MenuItem93}) {
    a->setCheckable(true);
    limit->addAction(a);
  }
  LogOldAge = NamedAction(this, "LogOldAge", "個別ログの表示期限 （0 日）...");
  LogMonAge = NamedAction(this, "LogMonAge", "個別ログフォルダの表示期限 （0 ヶ月）...");
  view->addAction(LogOldAge);
  view->addAction(LogMonAge);

  QMenu* tools = menuBar()->addMenu(Q("ツール(&T)"));
  for (int n = 0; n < 10; ++n) {
    ToolItems.push_back(NamedAction(this, "MenuItem" + std::to_string(203 + n), "未登録"));
    ToolItems.back()->setVisible(false);
    tools->addAction(ToolItems.back());
  }
  tools->addSeparator();
  for (int n = 0; n < 11; ++n) {
    const std::string name = n < 10 ? "addon" + SlotLabel(n) : "emaildec";
    AddonItems.push_back(NamedAction(this, name, n < 10 ? name + ".exe" : "Vivir Udavazo"));
    AddonItems.back()->setVisible(false);
    tools->addAction(AddonItems.back());
  }
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });
}

void Ttrnviewer::BuildToolBar() {
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(Q(caption));
    b->setToolTip(Q(caption));
    b->setEnabled(false);  // the log and editor commands come with their own change
    ToolBar1->addWidget(b);
    return b;
  };
  ToolButton3 = button("ToolButton3", "削除");
  ToolButton4 = button("ToolButton4", "プロパティ");
  ToolButton5 = button("ToolButton5", "エディタ");
  ToolButton9 = button("ToolButton9", "救急フォルダに保存");
  ToolButton10 = button("ToolButton10", "メールの手動削除");
  ToolButton13 = button("ToolButton13", "設定");
  ToolButton16 = button("ToolButton16", "報告");
  ToolButton19 = button("ToolButton19", "メールチェックの簡易テスト");
  connect(ToolButton10, &QToolButton::clicked, this, [this] { MenuItem213Click(); });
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
  bool anyAccount = false;
  const std::vector<TMenuItem> trace = TraceMenuItems(paths, s, anyAccount);
  for (size_t i = 0; i < trace.size(); ++i) {
    if (!trace[i].Caption.empty()) DebugItems[i]->setText(Q(trace[i].Caption));
    DebugItems[i]->setVisible(trace[i].Visible);
    DebugItems[i]->setEnabled(trace[i].Enabled);
  }
  Debug0->setEnabled(anyAccount);
  ER2->setEnabled(AnyCrashRecord(paths));

  // The font and colour files, each optional.
  LoadFontFile(paths.At("tarnwk.fsm"), FontDialog1);
  if (tarn::FileExists(paths.At("tarnwk.fsm"))) ApplyMenuFont();
  if (LoadFontFile(paths.At("tarnwk.fst"), FontDialog2)) RichEdit1->setFont(QtFontOf(FontDialog2));
  LoadColorFile(paths.At("tarnwk.fsc"), ColorDialog1);
  LoadColorFile(paths.At("tarnwk.fsb"), ColorDialog2);

  ReadSavedState();

  if (form_.StoredVersion == "0.0" && QuickSetupWizard()) QuickSetupWizard()(*this);
  form_.StoredVersion = kProgramVersion;
  if (!s.Tarnwick.SYS_MODE) {
    MenuItem23S->setVisible(false);
    MenuItem36S->setVisible(false);
  }
}

void Ttrnviewer::ReadSavedState() {
  TViewerState& state = ViewerState();
  tarn::IniFile ini = SettingsIni(form_.Paths);
  const TViewerOptions o = ReadViewerOptions(ini);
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
  const std::vector<TMenuItem> tools = ToolMenuItems(ini);
  for (size_t i = 0; i < tools.size(); ++i) {
    ToolItems[i]->setText(Q(tools[i].Caption));
    ToolItems[i]->setVisible(tools[i].Visible);
    ToolItems[i]->setEnabled(tools[i].Enabled);
  }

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

void Ttrnviewer::ApplyMenuFont() {
  const QFont font = QtFontOf(FontDialog1);
  setFont(font);
  const QFontMetrics metrics(font);
  Panel3->setFixedHeight(2 * metrics.height() + 9);
  if (ListView1->isVisible()) SelectView(true);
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
  const unsigned view = static_cast<unsigned>(ListBox1Tag);
  ToolButton5->setEnabled(view < kViewAllLogs);
  if (view < kViewNewMailLog)
    for (QToolButton* b : {ToolButton3, ToolButton4, ToolButton9, ToolButton19}) b->setEnabled(false);
  const bool manualDelete = CanDeleteManually(form_.Paths, Settings()) && ToolButton10Tag != -1;
  ToolButton10->setEnabled(manualDelete);
  MenuItem213->setEnabled(manualDelete);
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
    box.Text = "リストを読み込めませんでした。\n" + ViewerState().ShownFile;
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
  const TListSave result = ::SaveListFile(form_.Paths, kind, lines, ViewerState());
  if (result == TListSave::Saved) {
    if (lines != typed) {
      RichEdit1->setPlainText(Q(tarn::JoinLines(lines)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(lines.empty() ? 0 : 1));
    }
    RichEdit1->document()->setModified(false);
    return true;
  }
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = ListSaveErrorText(result, ListFilePath(form_.Paths, kind));
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box, this);
  return false;
}

void Ttrnviewer::ShowRows(std::vector<TLogRow> rows) {
  rows_ = std::move(rows);
  ListView1->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows_.size()));
  for (const TLogRow& row : rows_) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kLogColumns; ++c) item->setText(c, Q(row.Cells[c]));
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(3, Qt::AlignRight);
    items.append(item);
  }
  ListView1->addTopLevelItems(items);
}

void Ttrnviewer::LoadGeneralLog(int view) {
  SetStatus("読込中．．．");
  repaint();
  const TGeneralLogView v =
      ::LoadGeneralLog(form_.Paths, view, ViewerState(), Settings().Debug.LOG_RV != 0, CtrlKeyDown);
  ListView1->headerItem()->setText(10, Q(v.ReasonCaption));
  ListView1->headerItem()->setText(11, QStringLiteral("UIDL/CSUM"));
  std::fill_n(ColumnTags.begin(), 12, 0);
  ShowRows(v.Rows);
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
  const int number = std::atoi(row.Cells[1].c_str());
  if (number == RichEdit1Tag) return;
  const std::string& path = row.Cells[0];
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
  // The manual deletion window Ttrndelete comes with its own change; the main form's opener holds
  // the program while it is open.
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

void Ttrnviewer::closeEvent(QCloseEvent* event) {
  if (ListShownWithEdits()) {
    saving_ = true;
    const bool saved = SaveListFile(ListBox1Tag);
    saving_ = false;
    if (!saved) {
      TMessageBoxRequest box;
      box.Caption = "Tarnwick";
      box.Text = "リストの変更は保存されていません。変更を破棄して閉じますか？";
      box.Icon = TMessageIcon::Question;
      box.Buttons = TMessageButtons::YesNo;
      if (TMessageService::Show(box, this) != kMrYes) {
        event->ignore();
        return;
      }
    }
  }
  WriteSavedState();
  event->accept();
}

void Ttrnviewer::WriteSavedState() {
  const TViewerState& state = ViewerState();
  tarn::IniFile ini = SettingsIni(form_.Paths);
  if (!ini.Readable()) return;
  ini.WriteInteger("FORM", "POS_X", x());
  ini.WriteInteger("FORM", "POS_Y", y());
  ini.WriteInteger("FORM", "WIN_W", width());
  ini.WriteInteger("FORM", "WIN_H", height());
  ini.WriteInteger("FORM", "LST_W", state.ViewListWidth);
  ini.WriteInteger("FORM", "LST_H", state.LogListHeight);
  char key[16];
  for (int c = 1; c <= 12; ++c) {
    std::snprintf(key, sizeof key, "COL_%x", c);
    ini.WriteInteger("FORM", key, ListView1->columnWidth(c) > 0 ? ListView1->columnWidth(c) : columnWidths_[c]);
  }
  ini.WriteBool("OPTION", "MESS", MenuItem66->isChecked());
  QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  for (int i = 0; i < 4; ++i) ini.WriteBool("OPTION", "LOG" + std::to_string(i), limits[i]->isChecked());
  if (!MenuItem90->isChecked() && !MenuItem91->isChecked() && !MenuItem92->isChecked())
    ini.WriteInteger("OPTION", "LOGM", state.DisplayLimit);
  ini.WriteInteger("OPTION", "LOG_AGE", state.LogAgeDays);
  ini.WriteInteger("OPTION", "LOG_MON", state.LogMonths);
  ini.WriteInteger("OPTION", "LBOX", ListBox1->currentRow());
  SaveFontFile(form_.Paths.At("tarnwk.fsm"), FontDialog1);
  SaveFontFile(form_.Paths.At("tarnwk.fst"), FontDialog2);
  SaveColorFile(form_.Paths.At("tarnwk.fsc"), ColorDialog1);
  SaveColorFile(form_.Paths.At("tarnwk.fsb"), ColorDialog2);
}

void Ttrnviewer::Open(Ttrnmain& form, int page) {
  auto* screen = new Ttrnviewer(form);
  screen->setAttribute(Qt::WA_DeleteOnClose);
  if (page == -1) screen->ToolButton10Tag = -1;
  // The settings pages come with the settings dialogs; until then the hidden screen goes again. A
  // scripted run (tray/msgbox.h) logs the screen and closes it at once.
  if ((page != -1 && page != 0) || TMessageService::ScriptedModal("Ttrnviewer")) {
    screen->close();
    return;
  }
  QEventLoop loop;
  QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
  screen->setWindowModality(Qt::ApplicationModal);
  screen->show();
  loop.exec();
}
