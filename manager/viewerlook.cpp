// Ttrnviewer: fonts, colours, the confirmation switch, help, the about box, the display limits and
// the self-closing box.
#include "manager/trnviewer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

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
#include "platform/paths.h"
#include "settings/settings.h"
#include "tray/aboutbox.h"
#include "tray/core/trayopener.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/reportview.h"
#include "tray/screenfit.h"
#include "tray/textfit.h"
#include "tray/windoworder.h"

#include "manager/viewerparts.h"

using namespace viewerparts;

// ---- Fonts, colours, help, communication data ----

void Ttrnviewer::ApplyMenuFont() {
  const QFont font = QtFontOf(FontDialog1);
  setFont(font);
  Label1->setFont(font);  // its colour is its own palette's
  // The label height drives the rest: the panel above gets two label lines plus 9, so a 15-pixel
  // font gives 39. Each view-list row gets the label height plus 4, but never less than 18, so a
  // 12-pixel font gives 18 and a 15-pixel font gives 19.
  const int labelHeight = QFontMetrics(font).height();
  Panel3->setFixedHeight(2 * labelHeight + 9);
  viewListDelegate_->ItemHeight = std::max(18, labelHeight + 4);
  viewListDelegate_->LabelHeight = labelHeight;
  // The delegate's sizeHint reads ItemHeight and LabelHeight, so the list has to be laid out again
  // before the new row height shows.
  ListBox1->doItemsLayout();
  // The list view is rebuilt only while it is on screen.
  if (ListView1->isVisible()) SelectView(true);
}

void Ttrnviewer::FitLogFolderListWidth() {
  // Extent is the widest entry plus 20, which matches the 20-pixel text offset used in the
  // delegate's paint.
  viewListDelegate_->Extent = WidestViewEntry(*ListBox1, QFontMetrics(font())) + 20;
  ListBox1->doItemsLayout();
  // The list never gets narrower than its entries need, by the splitter or by a narrowed screen
  // (the right pane gives way instead), and the width kept for it (LST_W) follows.
  ListBox1->setMinimumWidth(ViewListNeed(*ListBox1, font()));
  TViewerState& state = ViewerState();
  // KeptViewListWidth clamps the stored width between max(80, minimum width) and max(240, that
  // least width). With a minimum of 300, a stored 200 becomes 300.
  const int kept = KeptViewListWidth(*ListBox1, state.ViewListWidth);
  // When the kept width has not changed, the splitter is left as the user set it.
  if (kept == state.ViewListWidth) return;
  state.ViewListWidth = kept;
  const QList<int> sizes = Splitter1->sizes();
  // The splitter's total is preserved and the right pane takes what remains, never less than 1.
  // For example, sizes 200 and 600 with a kept width of 260 become 260 and 540.
  Splitter1->setSizes({kept, std::max(1, sizes.value(0) + sizes.value(1) - kept)});
}

// Lays out the dialog in the menu font, FontDialog1.
void Ttrnviewer::LayoutPropertiesDialog(QWidget& d) { LayoutPropertiesDialog(d, QtFontOf(FontDialog1)); }

void Ttrnviewer::LayoutPropertiesDialog(QWidget& d, const QFont& font) {
  d.setFont(font);
  auto child = [&d](const char* name) { return d.findChild<QWidget*>(QString::fromLatin1(name)); };
  auto* label1 = qobject_cast<QLabel*>(child("Label1"));
  QWidget *edit1 = child("Edit1"), *label2 = child("Label2"), *label3 = child("Label3"), *list1 = child("ListBox1"),
          *list2 = child("ListBox2"), *button1 = child("Button1");
  // The font is already set at this point. If any named child is missing, no geometry is touched.
  if (!label1 || !edit1 || !label2 || !label3 || !list1 || !list2 || !button1) return;
  constexpr int kMargin = 8;
  const QSize room = RoomOnScreen(d);
  // The hint over the field on one line where the screen has room for it, else broken into lines
  // as wide as the screen allows.
  label1->setWordWrap(false);
  for (QWidget* w : {static_cast<QWidget*>(label1), label2, label3}) w->adjustSize();
  // The hint wraps only when its unwrapped width plus both margins exceeds the screen's room.
  if (label1->width() + 2 * kMargin > room.width()) {
    label1->setWordWrap(true);
    const int width = std::max(room.width() - 2 * kMargin, 1);
    // heightForWidth gives the height of the hint once it is wrapped at that width.
    label1->setGeometry(label1->x(), label1->y(), width, label1->heightForWidth(width));
  }
  // The field as high as its text needs in the font, never lower than designed.
  edit1->setGeometry(edit1->x(), label1->height() + 8, edit1->width(), std::max(22, edit1->sizeHint().height()));
  label2->move(label2->x(), edit1->y() + edit1->height() + 6);
  label3->move(label3->x(), label2->y());
  list1->move(list1->x(), label2->y() + label2->height() + 4);
  list2->move(list2->x(), list1->y());
  // Rows are the second label's height plus 4, and each list shows eight of them. A 16-pixel label
  // gives 20-pixel rows and a 164-pixel list.
  const int itemHeight = label2->height() + 4;
  for (QWidget* w : {list1, list2}) {
    if (auto* list = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < list->count(); ++i) list->item(i)->setSizeHint(QSize(list->item(i)->sizeHint().width(), itemHeight));
    w->resize(w->width(), 8 * itemHeight + 4);
  }
  // The OK button as high as its caption needs in the font, never lower than designed.
  const int buttonHeight = std::max(24, button1->sizeHint().height());
  button1->setGeometry(button1->x(), list1->y() + list1->height() + 8, button1->width(), buttonHeight);
  // The button sits 8 below the lists, and the dialog ends 10 below them, which leaves 2 pixels
  // under the button.
  d.resize(d.width(), list1->y() + list1->height() + 10 + buttonHeight);
  // The item labels show whole: ListBox1 as wide as the widest, the values beside it.
  int labels = 0;
  if (auto* list = qobject_cast<QListWidget*>(list1)) {
    // Each item's width is its text advance plus the cell padding and both frame edges. The widest
    // of these becomes ListBox1's required width.
    const int pad = CellTextPadding(*list) + 2 * list->frameWidth();
    for (int i = 0; i < list->count(); ++i)
      labels = std::max(labels, list->fontMetrics().horizontalAdvance(list->item(i)->text()) + pad);
  }
  GrowToWholeTexts(d, {{list1, labels}});
  // After growing to fit whole texts, the dialog is shrunk back to the screen's room.
  FitPropertiesDialog(d, room);
}

// The five children are used unchecked here. It relies on them being present, as
// LayoutPropertiesDialog confirms before calling it.
void Ttrnviewer::FitPropertiesDialog(QWidget& d, QSize room) {
  auto child = [&d](const char* name) { return d.findChild<QWidget*>(QString::fromLatin1(name)); };
  QWidget *label1 = child("Label1"), *edit1 = child("Edit1"), *list1 = child("ListBox1"), *list2 = child("ListBox2"),
          *button1 = child("Button1");
  constexpr int kMargin = 8;
  // Inside the screen's width: the field, the hint and the values end at the right margin (the
  // values scroll sideways in their list), the OK button stands at it.
  const int width = std::min(d.width(), room.width()), right = width - kMargin;
  for (QWidget* w : {label1, edit1, list2})
    if (w->geometry().right() + 1 > right) w->resize(std::max(right - w->x(), 1), w->height());
  if (button1->geometry().right() + 1 > right) button1->move(std::max(right - button1->width(), 0), button1->y());
  if (width < d.width()) d.resize(width, d.height());
  // And inside its height: the two lists lower, scrolling together, the OK button below them.
  if (const int over = d.height() - room.height(); over > 0) {
    // The lists lose the overflow but never shrink below the lesser of their height and two text
    // lines. For a 164-pixel list and 15-pixel text, an overflow of 100 gives 64, while an
    // overflow of 150 stops at 30 and the dialog stays taller than the room.
    const int lists = std::max(list1->height() - over, std::min(list1->height(), 2 * list1->fontMetrics().height()));
    for (QWidget* w : {list1, list2}) w->resize(w->width(), lists);
    button1->move(button1->x(), list1->y() + lists + 8);
    // The dialog ends 2 pixels below the moved button.
    d.resize(d.width(), button1->geometry().bottom() + 1 + 2);
  }
}

void Ttrnviewer::MenuItem61Click() {
  if (ChooseFont(this, "メニュー表示のフォント", FontDialog1)) ApplyMenuFont();
  // The list width is refitted even when the font choice is cancelled.
  FitLogFolderListWidth();
}

void Ttrnviewer::MenuItem62Click() {
  if (!ChooseFont(this, "テキスト表示のフォント", FontDialog2)) return;
  // Only log views (ListBox1Tag of kViewAllLogs or more) are cleared and shown again in the new
  // font. Other views just take the font.
  const bool logView = ListBox1Tag >= kViewAllLogs;
  if (logView) RichEdit1->clear();
  RichEdit1->setFont(QtFontOf(FontDialog2));
  if (!logView) return;
  RichEdit1Tag = 0;
  // Repainting is held off while ShowIndividualLog refills the editor.
  RichEdit1->setUpdatesEnabled(false);
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
}

void Ttrnviewer::MenuItem69Click() {
  // When the choice is cancelled, or the shown view is not a log, nothing is redrawn.
  if (!ChooseColour(this, "ヘッダー表示のフォント色", ColorDialog1) || ListBox1Tag < kViewAllLogs) return;
  RichEdit1->clear();
  RichEdit1Tag = 0;
  ShowIndividualLog();
}

void Ttrnviewer::MenuItem66Click() {
  tarn::IniFile ini = SettingsIni(Form.Paths);
  // The switch is written only when the settings file is readable.
  if (ini.Readable()) ini.WriteBool("OPTION", "MESS", MenuItem66->isChecked());
}

void Ttrnviewer::Debug1Click(int tag) {
  const std::string path = TraceFilePath(Form.Paths, tag);
  // If the trace file does not exist, the menu item does nothing.
  if (!tarn::FileExists(path)) return;
  // The screen's opener calls nothing once the screen has gone.
  OpenWithAssociationOrEditor(FileOpener(), path, [this, path](bool opened) {
    if (!opened)
      TMessageService::ShowTarnwick(this, tarn::OpenFailureText(tarn::PathText(tarn::BaseName(path)), path), TMessageIcon::Error);
  });
}

void Ttrnviewer::MenuItem71Click() {
  OpenHelp(kHelpContents, this);
}

void Ttrnviewer::MenuItem72Click() {
  const QPoint centre = frameGeometry().center();
  // The about box is centred on the centre of this screen's frame.
  TAboutBoxTrn::ShowModalAt(std::string("Tarnwick Version ") + kProgramVersion, centre.x(), centre.y(), Form.Paths, this, 1);
}

// ---- Display limits ----

void Ttrnviewer::MenuItem90Click(QAction* item) {
  QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  // The four limit items act as one exclusive choice: all are unchecked and then the clicked one
  // is checked.
  for (QAction* a : limits) a->setChecked(false);
  item->setChecked(true);
  // The shown view keeps its rows; the limit counts from the next loading of a log.
  TViewerState& state = ViewerState();
  if (item == MenuItem90) state.DisplayLimit = 2500;
  if (item == MenuItem91) state.DisplayLimit = 5000;
  if (item == MenuItem92) state.DisplayLimit = 0;
  // MenuItem93 asks for its own count through the prompt, which also sets DisplayLimit and
  // MenuItem93's caption.
  if (item == MenuItem93) EditDisplayPeriod(static_cast<int>(TPeriodKind::Count));
}

void Ttrnviewer::LogOldAgeClick() {
  const int before = ViewerState().LogAgeDays;
  EditDisplayPeriod(static_cast<int>(TPeriodKind::Days));
  // The view is rebuilt only when the days value actually changed.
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
    // The remembered row is clamped to the rebuilt list. The signal block keeps the row change
    // from triggering a rebuild, which SelectView then does once.
    ListBox1->setCurrentRow(std::min(index, ListBox1->count() - 1));
  }
  FitLogFolderListWidth();
  SelectView(true);
}

void Ttrnviewer::EditDisplayPeriod(int kind) {
  const auto k = static_cast<TPeriodKind>(kind);
  TViewerState& state = ViewerState();
  TFormV5 prompt(this);
  // The count prompt keeps the form's own title and label. Only days and months get captions from
  // PeriodPrompt.
  if (k != TPeriodKind::Count) {
    const TPeriodPrompt p = PeriodPrompt(k);
    prompt.setWindowTitle(Q(p.Caption));
    prompt.Label1->setText(Q(p.Label));
  }
  prompt.setFont(QtFontOf(FontDialog1));
  prompt.Label1->adjustSize();
  const int editHeight = prompt.Edit1->sizeHint().height();
  // The label starts at 6 and the field at the label's width plus 12, 128 wide. The button follows
  // 8 after the field, 60 wide, with a 6-pixel margin on the right. A 100-wide label puts the
  // field at 112, the button at 248, and the window at 314 wide.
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
  // The entered text is read through PeriodValue together with start, the value the field opened
  // with.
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
  // Instance always points to the newest box. The box is owned by this screen as its parent.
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
  // A type of -1 means no icon. An icon that comes back null is hidden as well, and the layout is
  // then computed without it.
  if (type != -1) icon = style()->standardIcon(image).pixmap(32, 32);
  const bool withIcon = !icon.isNull();
  box->Image1->setPixmap(icon);
  box->Image1->setVisible(withIcon);
  // A timeout of -1 keeps the timer's designed interval.
  if (timeout != -1) box->Timer1->setInterval(timeout);
  box->Label1->adjustSize();
  TAutoMesLayout l = AutoMessageLayout(box->Label1->width(), box->Label1->height(), withIcon, text.find('\n') != std::string::npos);
  // The button as designed, larger where the font needs room for its caption; the box grows by
  // what it grows, the button centred.
  const QSize button = QSize(kAutoMesButtonWidth, kAutoMesButtonHeight).expandedTo(box->Button1->sizeHint());
  l.ClientWidth = std::max(l.ClientWidth, button.width());
  // The box grows by exactly the height the button gains over its designed height, so a button 6
  // pixels taller makes the client area 6 pixels taller.
  l.ClientHeight += button.height() - kAutoMesButtonHeight;
  box->Label1->move(l.LabelLeft, l.LabelTop);
  box->Button1->setGeometry((l.ClientWidth - button.width()) / 2, l.ButtonTop, button.width(), button.height());
  box->setFixedSize(l.ClientWidth, l.ClientHeight);
  if (QWidget* front = QApplication::activeWindow()) {
    const QRect r = front->frameGeometry();
    int left = 0, top = 0;
    // QRect's right and bottom are inclusive, so 1 is added to turn them into the exclusive edges
    // TRect takes.
    CentreOn(TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, l.ClientWidth, l.ClientHeight, left, top);
    box->move(left, top);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    box->move(screen->geometry().center() - QPoint(l.ClientWidth / 2, l.ClientHeight / 2));
  }
  // The beep sounds only for a typed message and only when a beep handler is installed.
  if (type != -1 && Ttrnautomes::Beep()) Ttrnautomes::Beep()(type);
  // The timer is started before the box is shown.
  box->Timer1->start();
  box->show();
}
