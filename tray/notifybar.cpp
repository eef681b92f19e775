#include "tray/notifybar.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "settings/fontfile.h"
#include "settings/settings.h"
#include "tray/core/bartext.h"
#include "tray/mainview.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

QFont QtFontOf(const TFontSpec& fontSpec) {
  QFont font;
  font.setFamilies(FontFamiliesFor(fontSpec.Name));
  if (fontSpec.Height > 0) font.setPixelSize(fontSpec.Height);
  font.setBold(fontSpec.Bold);
  font.setItalic(fontSpec.Italic);
  font.setUnderline(fontSpec.Underline);
  font.setStrikeOut(fontSpec.StrikeOut);
  return font;
}

QFont ScreenFontOf(const TAppPaths& paths) {
  TFontSpec font{"ＭＳ Ｐゴシック", 12};
  LoadFontFile(paths.At("tarnwk.fsm"), font);
  return QtFontOf(font);
}

QColor QtColourOf(TColor colour) {
  const auto v = static_cast<uint32_t>(colour);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

namespace {

TColor ColourOf(const QColor& c) { return c.red() + c.green() * 256 + c.blue() * 65536; }

// Image6: the hide button's mark, a small cross.
QIcon HideMark() {
  QPixmap pixmap(6, 6);
  pixmap.fill(Qt::lightGray);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.drawLine(1, 1, 4, 4);
  p.drawLine(1, 4, 4, 1);
  return QIcon(pixmap);
}

bool SameSecond(const tarn::CivilTime& a, const tarn::CivilTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month &&
         a.year == b.year;
}

// The width and height a label sizing itself to this text would take.
QSize Measure(const QFont& font, const std::string& text) {
  const QFontMetrics metrics(font);
  const QRect r = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, FromCp932(text));
  return QSize(r.width(), std::max(r.height(), metrics.height()));
}

}  // namespace

TNotificationBar::TNotificationBar(TBarWindow* bar, std::function<Ttrnmain*()> form)
    : QObject(bar), bar_(bar), form_(std::move(form)) {
  // The parts are placed by the bar's own geometry, not by a layout; the panel keeps its inner one
  // (the text fills it, centred).
  delete bar_->layout();
  if (QLayout* inner = bar_->PanelMes->layout()) inner->setContentsMargins(0, 0, 0, 0);

  CheckMailButton = new QToolButton(bar_);
  CheckMailButton->setObjectName(QStringLiteral("CheckMailButton"));
  CheckMailButton->setFocusPolicy(Qt::NoFocus);
  CheckMailButton->setAutoRaise(false);
  connect(CheckMailButton, &QToolButton::clicked, this, [this] {
    if (Ttrnmain* f = form_()) f->NC0Click(10);
  });
  HideButton = new QToolButton(bar_);
  HideButton->setObjectName(QStringLiteral("HideButton"));
  HideButton->setFocusPolicy(Qt::NoFocus);
  HideButton->setIcon(HideMark());
  HideButton->setIconSize(QSize(6, 6));
  connect(HideButton, &QToolButton::clicked, this, [this] {
    if (Ttrnmain* f = form_()) f->MenuItem9Click(false);
  });
  Label2 = new QWidget(bar_->PanelMes);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setMouseTracking(true);
  Label2->installEventFilter(this);
  Label6 = new QLabel(bar_);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->hide();
  Label7 = new QLabel(bar_);
  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->hide();

  PopupMenu2 = new QMenu(bar_);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  auto add = [this](const char* name, const char* caption, void (Ttrnmain::*handler)()) {
    QAction* action = PopupMenu2->addAction(FromCp932(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] {
      if (Ttrnmain* f = form_()) (f->*handler)();
    });
    return action;
  };
  add("MenuItem1", "通知設定(&N)...", &Ttrnmain::MenuItem1Click);
  add("MenuItem2", "フォント(&F)...", &Ttrnmain::MenuItem2Click);
  add("MenuItem3", "背景色(&B)...", &Ttrnmain::MenuItem3Click);
  PopupMenu2->addSeparator()->setObjectName(QStringLiteral("MenuItem5"));
  QAction* fixed = add("MenuItem4", "表示位置を固定する(&L)", &Ttrnmain::MenuItem4Click);
  fixed->setCheckable(true);
  PopupMenu2->addSeparator()->setObjectName(QStringLiteral("MenuItem8"));
  QAction* hide = PopupMenu2->addAction(FromCp932("消去する(&E)"));
  hide->setObjectName(QStringLiteral("MenuItem9"));
  connect(hide, &QAction::triggered, this, [this] {
    if (Ttrnmain* f = form_()) f->MenuItem9Click(true);
  });
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this, fixed] {
    Ttrnmain* f = form_();
    if (!f) return;
    // The bar draws in its own font; its menu opens in the program's, as the tray's does.
    SetOwnMenuFont(*PopupMenu2, ScreenFontOf(f->Paths));
    f->PopupMenu2Popup();
    fixed->setChecked(f->MenuItem4Checked);
  });

  bar_->installEventFilter(this);
  bar_->PanelMes->installEventFilter(this);
  bar_->setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TNotificationBar::Render(const TBarRender& render) {
  render_ = render;
  Ttrnmain* f = form_();
  const QColor background = QtColourOf(render.Background);
  if (bar_->PanelMes->palette().color(QPalette::Window) != background) SetPanelColour(render.Background);

  const QFont font = QtFontOf(render.Font);
  bar_->Label1->setFont(font);
  Label6->setFont(font);
  Label7->setFont(font);
  QPalette text = bar_->Label1->palette();
  QColor colour = QtColourOf(render.Font.Color);
  colour.setAlpha(bar_->Label1->property("blinkHidden").toBool() ? 0 : 255);
  text.setColor(QPalette::WindowText, colour);
  bar_->Label1->setPalette(text);

  // Sized for the samples of both templates, so that neither the clock nor the count resizes it.
  const std::string sample1 = BarSampleText(f ? f->Bar.TEXT_01 : render.Template);
  const std::string sample2 = BarSampleText(f ? f->Bar.TEXT_02 : render.Template);
  Label6->setText(FromCp932(sample1));
  Label7->setText(FromCp932(sample2));
  const QSize s1 = Measure(font, sample1), s2 = Measure(font, sample2);
  const TBarGeometry g = ComputeBarGeometry(std::max(s1.height(), s2.height()), std::max(s1.width(), s2.width()));
  const QRect panel(g.PanelLeft, g.PanelTop, g.PanelWidth, g.PanelHeight);
  if (bar_->PanelMes->geometry() != panel) {
    bar_->PanelMes->setGeometry(panel);
    bar_->setFixedSize(g.ClientWidth, g.ClientHeight);
    CheckMailButton->setGeometry(g.CheckLeft, g.CheckTop, g.CheckWidth, g.CheckHeight);
    HideButton->setGeometry(g.HideLeft, g.HideTop, g.HideSize, g.HideSize);
  }

  const QString shown = FromCp932(Text());
  if (bar_->Label1->text() != shown) bar_->Label1->setText(shown);
  if (bar_->PanelMes->layout()) bar_->PanelMes->layout()->activate();
  PlaceHoverStrip();
}

std::string TNotificationBar::Text() const {
  return RenderBarTemplate(render_.Template, tarn::LocalNow(), render_.Count);
}

void TNotificationBar::Tick() {
  if (Ttrnmain* f = form_()) {
    // The template of the state the bar is in, with the running count.
    render_.Template = f->Tray.BarCountState != 0 ? f->Bar.TEXT_02 : f->Bar.TEXT_01;
    render_.Count = f->Tray.BarNewMailTotal;
  }
  // A check ticks once per mail: the text is made again only when the template, the count or the
  // clock's second moved on.
  const tarn::CivilTime now = tarn::LocalNow();
  if (!ticked_.Valid || ticked_.Template != render_.Template || ticked_.Count != render_.Count ||
      !SameSecond(ticked_.Time, now))
    ticked_ = {true, render_.Template, render_.Count, now,
               FromCp932(RenderBarTemplate(render_.Template, now, render_.Count))};
  const QString& shown = ticked_.Text;
  if (bar_->Label1->text() != shown) {
    bar_->Label1->setText(shown);
    bar_->PanelMes->repaint();
  }
}

void TNotificationBar::PlaceHoverStrip() {
  // The strip lies over the middle half of the text; each value is set only when it changes.
  const QRect text = bar_->Label1->geometry();
  const TStripPlace s = HoverStripPlace(text.left(), text.top(), text.width(), text.height());
  const QRect strip(s.Left, s.Top, s.Width, s.Height);
  if (Label2->geometry() != strip) Label2->setGeometry(strip);
  Label2->raise();
}

void TNotificationBar::SetCheckButtonBusy(bool busy, TColor colour) {
  QPalette p = CheckMailButton->palette();
  if (busy) {
    p.setColor(QPalette::Button, QtColourOf(colour));
  } else {
    p = bar_->palette();
  }
  CheckMailButton->setPalette(p);
  CheckMailButton->setDown(busy);
  CheckMailButton->setEnabled(!busy);
  CheckMailButton->repaint();
}

void TNotificationBar::DropQueuedClicks() {
  // What the user clicked on the bar while the check held the GUI thread is discarded, not acted on
  // after the check.
  dropping_ = true;
  QCoreApplication::processEvents();
  dropping_ = false;
}

void TNotificationBar::SetHideButtonDown(bool down) {
  HideButton->setDown(down);
  HideButton->repaint();
}

void TNotificationBar::SetPanelColour(TColor colour) {
  QPalette p = bar_->PanelMes->palette();
  p.setColor(QPalette::Window, QtColourOf(colour));
  bar_->PanelMes->setPalette(p);
  bar_->PanelMes->setAutoFillBackground(true);
}

namespace {

void PlacePicker(QDialog& picker, const QWidget* parent, TPickerPlace place) {
  if (place == TPickerPlace::OverParent) return;  // Qt centres a dialog on its parent
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  picker.adjustSize();
  picker.move(work.center() - QPoint(picker.width() / 2, picker.height() / 2));
}

}  // namespace

bool ChooseFont(QWidget* parent, const std::string& caption, TFontSpec& fontSpec, TPickerPlace place) {
  // The picker lists installed families only: it starts on the one the font is drawn in, so that a
  // Windows name such as "ＭＳ Ｐゴシック" opens on the Japanese gothic standing in for it, not on
  // the first entry of the list.
  QFont start = QtFontOf(fontSpec);
  QStringList families = start.families();
  families.prepend(InstalledFamilyOf(start));
  families.removeDuplicates();
  start.setFamilies(families);
  QFontDialog dialog(start, parent);
  dialog.setWindowTitle(FromCp932(caption));
  PlacePicker(dialog, parent, place);
  // What the picker shows before the user touches it: confirmed as it stands, the font stays as
  // it was (its name in the files included), however the picker rounds its sizes.
  const QFont shown = dialog.currentFont();
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont chosen = dialog.selectedFont();
  if (chosen.family() == shown.family() && chosen.styleName() == shown.styleName() &&
      chosen.pointSizeF() == shown.pointSizeF() && chosen.bold() == shown.bold() && chosen.italic() == shown.italic() &&
      chosen.underline() == shown.underline() && chosen.strikeOut() == shown.strikeOut())
    return true;
  fontSpec.Name = ToCp932(chosen.family());
  fontSpec.Height = QFontInfo(chosen).pixelSize();
  fontSpec.Bold = chosen.bold();
  fontSpec.Italic = chosen.italic();
  fontSpec.Underline = chosen.underline();
  fontSpec.StrikeOut = chosen.strikeOut();
  return true;
}

bool ChooseColour(QWidget* parent, const std::string& caption, TColor& colour, TPickerPlace place) {
  QColorDialog dialog(QtColourOf(colour), parent);
  dialog.setWindowTitle(FromCp932(caption));
  PlacePicker(dialog, parent, place);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor chosen = dialog.selectedColor();
  if (!chosen.isValid()) return false;
  colour = ColourOf(chosen);
  return true;
}

bool TNotificationBar::RunFontDialog(TFontSpec& fontSpec) {
  return ChooseFont(bar_, "通知バーのフォント", fontSpec, TPickerPlace::OverDesktop);
}

bool TNotificationBar::RunColourDialog(TColor& colour) {
  return ChooseColour(bar_, "通知バーの背景色", colour, TPickerPlace::OverDesktop);
}

void TNotificationBar::RunNotificationSettings(const TFontSpec& dialogFont, int x, int y) {
  // Without an opener (the bar alone in the window tests) the bar settings are read back unchanged.
  if (runNotificationSettings_) runNotificationSettings_(dialogFont, x, y);
}

void TNotificationBar::OpenContextMenu(const QPoint& at) {
  if (!autoPopup_ || !menuAttached_) return;
  PopupMenu2->exec(at);
}

bool TNotificationBar::eventFilter(QObject* watched, QEvent* event) {
  Ttrnmain* f = form_();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (dropping_) return true;
      // The left button drags the bar (TBarWindow); the others only acknowledge.
      if (f && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) f->Label1MouseDown();
      break;
    case QEvent::ContextMenu:
      if (dropping_) return true;
      OpenContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    case QEvent::MouseMove:
      if (watched == Label2 && f) {
        const Qt::KeyboardModifiers held = static_cast<QMouseEvent*>(event)->modifiers();
        f->Label2MouseMove((held & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) != 0);
      }
      break;
    case QEvent::Resize:
      if (watched == bar_->PanelMes) PlaceHoverStrip();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
