#include "tray/mainview.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#ifdef TARN_HAVE_QTDBUS
#include <QDBusConnection>
#endif

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/endsignal.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "tray/aboutbox.h"
#include "tray/core/alert.h"
#include "tray/core/bartext.h"
#include "tray/core/cmdline.h"
#include "tray/core/texteditor.h"
#include "tray/desktopopen.h"
#include "tray/kaisetu.h"
#include "tray/lamp.h"
#include "tray/menuadapter.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/textfit.h"
#include "tray/trnpass.h"
#include "tray/x11foreground.h"

namespace {

// Whether the notification area has docked the icon's window (defined at the end, beside Xlib).
bool IconWindowDocked(const QWidget& window);

// A second click of the right or middle button soon after the first reaches the icon as a double
// click, which the icon passes on for the left button only; it is one more click of its button,
// as the window message of each release was.
class TIconClicks : public QObject {
 public:
  TIconClicks(QObject* icon, std::function<void(QSystemTrayIcon::ActivationReason)> report)
      : QObject(icon), report_(std::move(report)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
      if (button == Qt::RightButton || button == Qt::MiddleButton) {
        const auto reason = button == Qt::RightButton ? QSystemTrayIcon::Context : QSystemTrayIcon::MiddleClick;
        QMetaObject::invokeMethod(this, [this, reason] { report_(reason); }, Qt::QueuedConnection);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(QSystemTrayIcon::ActivationReason)> report_;
};

TRect ToRect(const QRect& r) { return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The memory optimiser's gauge panel; the bar is 12 pixels wider than it while the gauge is up.
constexpr int kGaugePanelWidth = 240;
constexpr int kGaugePanelHeight = 22;

// The designed pictures of the tray icon: the four states and the step frames of a check.
QIcon DrawIcon(int icon, int frame) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour(0, 112, 192);
  QString mark = QStringLiteral("T");
  if (icon == 2) colour = QColor(128, 128, 128);
  if (icon == 3) colour = QColor(200, 0, 0);
  if (icon == 4) colour = QColor(120, 40, 40);
  if (icon == 5) {
    const bool cancelled = frame >= 23;
    const bool waiting = (frame >= 17 && frame <= 22) || frame >= 29;
    colour = cancelled ? QColor(96, 96, 96) : waiting ? QColor(224, 128, 0) : QColor(0, 160, 96);
    mark = cancelled ? QStringLiteral("x") : QString::number(frame % 6);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(2, 2, 28, 28);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(18);
  p.setFont(font);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, mark);
  return QIcon(pixmap);
}

}  // namespace

// ---- TBarWindow ----

TBarWindow::TBarWindow() : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Ttrnmain"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  PanelMes = new QFrame(this);
  PanelMes->setObjectName(QStringLiteral("PanelMes"));
  PanelMes->setFrameShape(QFrame::Box);
  PanelMes->setAutoFillBackground(true);
  Label1 = new QLabel(PanelMes);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  PanelMem = new QFrame(this);
  PanelMem->setObjectName(QStringLiteral("PanelMem"));
  PanelMem->setFrameShape(QFrame::Box);
  PanelMem->setGeometry(6, 0, kGaugePanelWidth, kGaugePanelHeight);
  PanelMem->hide();
  CGauge1 = new QProgressBar(PanelMem);
  CGauge1->setObjectName(QStringLiteral("CGauge1"));
  CGauge1->setRange(0, 100);
  CGauge1->setGeometry(2, 2, kGaugePanelWidth - 4, kGaugePanelHeight - 4);
  auto* inner = new QHBoxLayout(PanelMes);
  inner->setContentsMargins(4, 2, 4, 2);
  inner->addWidget(Label1);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(8, 0, 7, 0);
  outer->addWidget(PanelMes);
}

void TBarWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  if (DragStarted) DragStarted();
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void TBarWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void TBarWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QFrame::mouseReleaseEvent(event);
}

// ---- TQtMainView ----

TQtMainView::TQtMainView() {
  bar_ = new TBarWindow();
  bar_->DragStarted = [this] {
    if (form_ && form_->Tag != 100) form_->BarDragStarted();
  };
  notifyBar_ = new TNotificationBar(bar_, [this] { return form_; });
  tray_ = new QSystemTrayIcon(this);
  // The icon reports as its mouse press is delivered; the form hears of it once that delivery is
  // over, as the window message was posted: a tray menu run inside the press would take the
  // button's release from the icon, which then takes the next press for a move and answers no
  // further click.
  connect(
      tray_, &QSystemTrayIcon::activated, this,
      [this](QSystemTrayIcon::ActivationReason r) { TrayActivated(static_cast<int>(r)); }, Qt::QueuedConnection);
  timer1_.setInterval(kTimer1IntervalMs);
  connect(&timer1_, &QTimer::timeout, this, &TQtMainView::TimerFired);
}

TQtMainView::~TQtMainView() {
  if (&BarView() == notifyBar_) SetBarView(nullptr);
  delete bar_;
}

void TQtMainView::Attach(Ttrnmain& form) {
  form_ = &form;
  SetBarView(notifyBar_);
}

void TQtMainView::Start() {
  trayWasAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  lamp_ = std::make_unique<TScrollLockLamp>(QGuiApplication::platformName() == QLatin1String("xcb"));
  if (QGuiApplication::platformName() == QLatin1String("xcb")) foreground_ = std::make_unique<TX11ForegroundReader>();
  timer1_.start();
  if (FirstTickAtOnce(CommandLine())) QTimer::singleShot(0, this, &TQtMainView::TimerFired);
  // Close requests (WM_CLOSE from the setup program or a test) arrive on our local socket.
  listener_ = std::make_unique<tarn::presence::MessageListener>();
  if (listener_->Valid()) {
    notifier_ = new QSocketNotifier(listener_->Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { TakeCloseRequests(); });
  }
  // SIGTERM and SIGINT (a logout, a shutdown, Ctrl-C) end the program in order from here on.
  const int endSignals = tarn::WatchEndSignals();
  if (endSignals >= 0) {
    auto* ending = new QSocketNotifier(endSignals, QSocketNotifier::Read, this);
    connect(ending, &QSocketNotifier::activated, this, [this] { TakeEndSignals(); });
  }
  // The application's activation (ApplicationEvents1): the dialogs' order and the bar's band.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (!form_) return;
    if (state == Qt::ApplicationActive)
      form_->ApplicationEvents1Activate();
    else if (state == Qt::ApplicationInactive)
      form_->ApplicationEvents1Deactivate();
  });
#ifdef TARN_HAVE_QTDBUS
  // logind announces sleep and wake-up to every program on the system bus.
  QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
#endif
}

void TQtMainView::TimerFired() {
  if (!form_) return;
  if (form_->Timer1Enabled) form_->Timer1Timer();
  if (lamp_) lamp_->Follow(form_->Tray.LampBlink, form_->Tray.LampToggles);
  // A tray that appears (again) lost our icon with the panel that held it: the icon is added
  // anew, as after Explorer's "TaskbarCreated".
  if (++trayWatchTicks_ >= 10) {
    trayWatchTicks_ = 0;
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available && !trayWasAvailable_ && !form_->Closed) form_->TaskbarCreated();
    trayWasAvailable_ = available;
  }
}

void TQtMainView::TakeCloseRequests() {
  for (const std::string& message : listener_->TakeMessages()) {
    if (message != "WM_CLOSE" || !form_) continue;
    // Handled from the event loop, as the window message was.
    QMetaObject::invokeMethod(this, [this] { if (form_ && form_->Tag != 100) form_->Close(); }, Qt::QueuedConnection);
  }
}

void TQtMainView::TakeEndSignals() {
  if (!tarn::TakeEndSignals() || !form_) return;
  // From the event loop, as the close requests; during a check this runs inside its waits.
  QMetaObject::invokeMethod(this, [this] { if (form_) form_->RequestEnd(); }, Qt::QueuedConnection);
}

void TQtMainView::SystemSleeping(bool sleeping) {
  if (!form_) return;
  if (sleeping)
    form_->PowerSuspend();
  else
    form_->PowerResume();
}

void TQtMainView::PrepareForSleep(bool sleeping) { SystemSleeping(sleeping); }

void TQtMainView::TrayActivated(int reason) {
  if (!form_) return;
  TTrayMouse mouse = TTrayMouse::Other;
  switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger: mouse = TTrayMouse::LeftUp; break;
    case QSystemTrayIcon::DoubleClick: mouse = TTrayMouse::LeftDoubleClick; break;
    case QSystemTrayIcon::Context: mouse = TTrayMouse::RightUp; break;
    case QSystemTrayIcon::MiddleClick: mouse = TTrayMouse::MiddleUp; break;
    default: break;
  }
  // The icon reports to the callback it was given at its last add or modify.
  if (callbackMessage_ == kTrayCallbackBusy)
    form_->TrayIconBusyMessage(mouse);
  else
    form_->TrayIconMessage(mouse);
}

QIcon TQtMainView::DrawnIcon(int icon, int frame) {
  const int key = icon * 100 + (icon == 5 ? frame : 0);
  auto it = drawnIcons_.find(key);
  if (it == drawnIcons_.end()) it = drawnIcons_.emplace(key, DrawIcon(icon, frame)).first;
  return it->second;
}

QIcon TQtMainView::FileIcon(const std::string& path) {
  TFileIcon& entry = fileIcons_[path];
  const long long age = tarn::FileAge(path), size = tarn::FileSize(path);
  if (!entry.Read || entry.Age != age || entry.Size != size) entry = TFileIcon{true, age, size, QIcon(FromFileName(path))};
  return entry.Icon;
}

QIcon TQtMainView::IconFor(int icon, int frame) {
  // The new-mail pictures of the alert, and the normal ones its acknowledgement loaded back.
  if (icon >= 1 && icon <= 4 && !AlertState().Image[icon - 1].empty()) {
    QIcon loaded = FileIcon(AlertState().Image[icon - 1]);
    if (!loaded.isNull()) return loaded;
  }
  if (form_ && icon >= 1 && icon <= 4) {
    // The user's own pictures replace a pair of states when both files of the pair exist.
    const bool error = icon >= 3;
    const char* first = error ? "ICO\\TRYERR1.ico" : "ICO\\TRYICO1.ico";
    const char* second = error ? "ICO\\TRYERR2.ico" : "ICO\\TRYICO2.ico";
    const std::string a = form_->Paths.At(first), b = form_->Paths.At(second);
    if (tarn::FileExists(a) && tarn::FileExists(b)) {
      QIcon loaded = FileIcon(icon % 2 == 1 ? a : b);
      if (!loaded.isNull()) return loaded;
    }
  }
  return DrawnIcon(icon, frame);
}

bool TQtMainView::NotifyTrayIcon(TTrayIconMessage message, const TTrayIconData& data) {
  switch (message) {
    case TTrayIconMessage::Add:
      // Where no tray exists the program runs without an icon.
      if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
      tray_->setIcon(DrawnIcon(1, 0));
      tray_->show();
      // The icon's window (Qt's own, made as it shows on an X11 notification area).
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0 || w->findChild<TIconClicks*>()) continue;
        w->installEventFilter(new TIconClicks(w, [this](QSystemTrayIcon::ActivationReason r) {
          TrayActivated(static_cast<int>(r));
        }));
      }
      iconAdded_ = true;
      callbackMessage_ = data.CallbackMessage;
      return true;
    case TTrayIconMessage::Modify:
      if (!iconAdded_) return false;
      // The clock's tick modifies the icon twice a second while it blinks, and the check at every
      // step: only a picture or a text that changed goes to the notification area.
      if (const QIcon icon = IconFor(data.Icon, data.Frame); icon.cacheKey() != tray_->icon().cacheKey())
        tray_->setIcon(icon);
      if (const QString tip = FromCp932(data.Tip); tip != tray_->toolTip()) tray_->setToolTip(tip);
      callbackMessage_ = data.CallbackMessage;
      return true;
    case TTrayIconMessage::Delete:
      if (!iconAdded_) return false;
      tray_->hide();
      iconAdded_ = false;
      return true;
  }
  return false;
}

std::string TQtMainView::BarText() const {
  return RenderBarTemplate(barRender_.Template, tarn::LocalNow(), barRender_.Count);
}

void TQtMainView::RenderBar(const TBarRender& bar) {
  barRender_ = bar;
  // Font, colour, size for the templates' samples, and the text (tray/notifybar.h).
  notifyBar_->Render(bar);
  if (!form_) return;
  if (Settings().Mail.CHK_NEW[4]) SetBarTopMost(form_->Bar.CHK[3] != 0);
  // POPUPX CHK_02: the bar shows itself only while it has a count to show.
  if (form_->Bar.CHK[2] && form_->Tray.BarCountState == 0) form_->HideNotificationBar();
}

void TQtMainView::TickClock() { notifyBar_->Tick(); }

// The tray menu, its builders, the new-mail alert and sounds come with their own windows; until
// then these do nothing. (The notified-mail menu, the pop-up, the alert and its sounds are done by
// the core through the pop-up window and the sound device; these only tell the window.)
void TQtMainView::MenuMarksChanged() {}
void TQtMainView::BuildNotifiedMailMenu(bool) {}
void TQtMainView::BuildAccountMenus() {}
void TQtMainView::BuildMailLogMenus() {}
void TQtMainView::SetupMailSound() {}
void TQtMainView::AlertNewMail() {}
void TQtMainView::UpdateToolMenu() {}
void TQtMainView::ClearNewMailAlert() {}
void TQtMainView::OpenManagementScreen(int page, const std::function<void()>& built) {
  if (openManagementScreen_) openManagementScreen_(page, built);
}
void TQtMainView::OpenManualDelete() {
  if (openManualDelete_) openManualDelete_();
}

int TQtMainView::ShowMessageBox(const TMessageBoxRequest& request) { return TMessageService::Show(request); }

bool TQtMainView::QueryForegroundWindows(TForegroundWindows& windows) {
  // Only an X11 desktop tells a program which window is in front (EWMH). Wayland compositors keep
  // other programs' windows to themselves, and the offscreen platform has none: there no window
  // counts as full-screen.
  if (!foreground_ || !foreground_->Available()) return false;
  // The desktop is the primary screen, as Windows' desktop window was, in X pixels.
  TRect desktop;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    desktop = TRect{g.left(), g.top(), g.left() + qRound(g.width() * ratio), g.top() + qRound(g.height() * ratio)};
  }
  return foreground_->Query(windows, desktop);
}

void TQtMainView::ShowMemoryGauge(int x, int y) {
  // The bar's menu, text and buttons go; the gauge panel fills the bar's window.
  notifyBar_->SetMenuAttached(false);
  gaugeSavedGeometry_ = QRect(bar_->pos(), bar_->size());
  gaugeSavedMin_ = bar_->minimumSize();
  gaugeSavedMax_ = bar_->maximumSize();
  gaugeSavedVisible_ = bar_->isVisible();
  QWidget* const parts[3] = {bar_->PanelMes, notifyBar_->CheckMailButton, notifyBar_->HideButton};
  for (int i = 0; i < 3; ++i) {
    gaugeSavedParts_[i] = !parts[i]->isHidden();
    parts[i]->hide();
  }
  bar_->hide();
  bar_->CGauge1->setValue(0);
  bar_->PanelMem->show();
  const int width = bar_->PanelMem->width() + 12, height = bar_->PanelMem->height();
  bar_->setFixedSize(width, height);
  int left, top;
  if (x == -999999 && y == -999999) {
    const TRect area = DesktopWorkArea();
    left = std::max(0, (area.Right - width) / 2);
    top = std::max(0, (area.Bottom - height) / 2);
  } else {
    left = x - width / 2;
    top = y - height / 2;
  }
  bar_->move(left, top);
  SetBarTopMost(true);
  bar_->show();
  bar_->repaint();
}

void TQtMainView::SetMemoryGauge(int progress) {
  // The filling does not pump messages: the gauge is painted at once.
  bar_->CGauge1->setValue(progress);
  bar_->CGauge1->repaint();
}

void TQtMainView::HideMemoryGauge(bool barTopMost) {
  bar_->hide();
  bar_->PanelMem->hide();
  bar_->setMinimumSize(gaugeSavedMin_);
  bar_->setMaximumSize(gaugeSavedMax_);
  bar_->resize(gaugeSavedGeometry_.size());
  bar_->move(gaugeSavedGeometry_.topLeft());
  QWidget* const parts[3] = {bar_->PanelMes, notifyBar_->CheckMailButton, notifyBar_->HideButton};
  for (int i = 0; i < 3; ++i) parts[i]->setVisible(gaugeSavedParts_[i]);
  notifyBar_->SetMenuAttached(true);
  SetBarTopMost(barTopMost);
  if (gaugeSavedVisible_) bar_->show();
}

bool TQtMainView::IsShiftKeyDown() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

bool TQtMainView::WindowExists(std::string_view windowClass) {
  // Forms are deleted when they close, as their Windows counterparts were freed, so a live
  // top-level widget of the class is an existing window.
  const QString name = QString::fromLatin1(windowClass.data(), static_cast<qsizetype>(windowClass.size()));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name) return true;
  return false;
}

void TQtMainView::CloseWindow(std::string_view windowClass) {
  const QString name = QString::fromLatin1(windowClass.data(), static_cast<qsizetype>(windowClass.size()));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name) {
      w->close();
      return;
    }
  }
}

bool TQtMainView::IsMainFormActive() { return bar_->isActiveWindow() || QApplication::activePopupWidget() != nullptr; }

void TQtMainView::BringToFront() {
  if (!bar_->isVisible()) return;
  // Not as the tray menu opens (MenuOpen is set then): Windows wants the menu's owner in the
  // foreground so that the menu closes on a click elsewhere; here the menu's own pointer and
  // keyboard grab does that, and a bar raised and activated now has the window manager stack it
  // over the menu and take the focus from it, so that the menu stays unpainted or the grab fails.
  if (form_ && form_->Schedule.MenuOpen) return;
  bar_->raise();
  bar_->activateWindow();
}

bool TQtMainView::BarVisible() { return bar_->isVisible(); }
TRect TQtMainView::BarRect() { return ToRect(bar_->frameGeometry()); }

void TQtMainView::ShowBar(bool topMost) {
  SetBarTopMost(topMost);
  bar_->show();
}

void TQtMainView::HideBar() { bar_->hide(); }
void TQtMainView::MoveBar(int left, int top) { bar_->move(left, top); }

void TQtMainView::SetBarTopMost(bool topMost) {
  if (topMost == barTopMost_) return;
  barTopMost_ = topMost;
  const bool shown = bar_->isVisible();
  if (QWindow* window = bar_->windowHandle(); window && shown) {
    // A shown bar changes its band as a state of its window: hidden and shown again it would be
    // mapped, raised and focused anew by the window manager (over an opening tray menu).
    const Qt::WindowFlags flags = bar_->windowFlags().setFlag(Qt::WindowStaysOnTopHint, topMost);
    bar_->overrideWindowFlags(flags);
    window->setFlags(flags);
    return;
  }
  bar_->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
  if (shown) bar_->show();  // changing the flags hides the window
}

bool TQtMainView::Label1Visible() { return !bar_->Label1->property("blinkHidden").toBool(); }
void TQtMainView::SetLabel1Visible(bool visible) {
  // The blink hides the text, not the label's place in the bar.
  QPalette p = bar_->Label1->palette();
  QColor c = p.color(QPalette::WindowText);
  c.setAlpha(visible ? 255 : 0);
  p.setColor(QPalette::WindowText, c);
  bar_->Label1->setPalette(p);
  bar_->Label1->setProperty("blinkHidden", !visible);
}

TRect TQtMainView::DesktopWorkArea() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) return ToRect(screen->availableGeometry());
  return TRect{0, 0, 1280, 1024};
}

bool TQtMainView::TrayIconRect(TRect& rect) {
  // Until the notification area has taken the icon's window in, Qt reports the place where it made
  // that window, the top left corner of the screen; a notification area that speaks D-Bus instead
  // of XEmbed reports no place at all. Qt makes the window anew when a notification area appears:
  // ours is the one at the icon's place.
  if (!iconAdded_) return false;
  const QRect at = tray_->geometry();
  if (at.isEmpty()) return false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0 || w->mapToGlobal(QPoint(0, 0)) != at.topLeft())
      continue;
    if (!IconWindowDocked(*w)) return false;
    rect = ToRect(at);
    return true;
  }
  return false;
}

void TQtMainView::ShowHintWindow() {
  TFormKaisetu hint(bar_);
  hint.ShowModal();
}

void TQtMainView::PopupTrayMenu() {
  if (!form_) return;
  // The menu is made afresh from the form's menu model each time; a chosen command is posted and
  // runs after the menu has closed.
  QMenu menu;
  menu.setObjectName(QStringLiteral("PopupMenu1"));
  // In the program's screen font, as the windows it opens.
  SetOwnMenuFont(menu, ScreenFontOf(form_->Paths));
  TTrayMenuAdapter::Fill(menu, *form_);
  menu.exec(QCursor::pos());
}

bool TQtMainView::ShowPasswordPrompt(int x, int y, std::string& text) { return Ttrnpass::Ask(x, y, text, nullptr); }

void TQtMainView::SetFormEnabled(bool enabled) { bar_->setEnabled(enabled); }

void TQtMainView::RestoreDialogZOrder() {
  if (restoreDialogZOrder_) restoreDialogZOrder_();
}

void TQtMainView::ShowAboutBox(const std::string& productName, int x, int y) {
  TAboutBoxTrn::ShowModalAt(productName, x, y, form_ ? form_->Paths : TAppPaths::ForExecutable());
}

bool TQtMainView::PlaySoundFile(const std::string& path) { return SoundDevice().StartFile(path) != 0; }

void TQtMainView::OpenDocument(const std::string& target, std::function<void(bool opened)> done) {
  tarn::RunOpenCommands([this](int pid, std::function<void(int)> ended) { WatchChildEnd(pid, std::move(ended)); },
                        tarn::DesktopOpenerCommands(target), std::move(done));
}

void TQtMainView::WatchChildEnd(int pid, std::function<void(int status)> ended) { WatchChild(this, pid, std::move(ended)); }

void TQtMainView::QuitMessageLoop() {
  timer1_.stop();
  QCoreApplication::exit(0);
}

void TQtMainView::ExitProcess(int code) {
  timer1_.stop();
  endedAtOnce_ = true;
  exitCode_ = code;
  QCoreApplication::exit(code);
}

// Last: Xlib's macros would clash with the headers above.
#ifdef TARN_HAVE_X11
#include "tray/x11errors.h"
#endif

namespace {

// An XEmbed notification area docks an icon by reparenting its window into its own.
bool IconWindowDocked(const QWidget& window) {
#ifdef TARN_HAVE_X11
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d) return false;
  TQuietErrors quiet(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, static_cast<::Window>(window.winId()), &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent != 0 && parent != root;
#else
  (void)window;
  return false;
#endif
}

}  // namespace
