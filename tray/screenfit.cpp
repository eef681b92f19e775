#include "tray/screenfit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tray/qtext.h"

// ---- Frames ----

QPoint KeptOnScreen(const QWidget& window, QPoint at, QSize frame) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  // On a desktop scaled by a fraction the work area's logical size is rounded from its device
  // pixels, up to half a pixel more than there is (as RoomOnScreen has it): a frame put at its far
  // edge went a device pixel past it. That edge is a pixel nearer there.
  const qreal scale = window.devicePixelRatioF();
  const int rounding = scale == std::floor(scale) ? 0 : 1;
  at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - rounding - frame.width())));
  at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - rounding - frame.height())));
  return at;
}

QMargins OwnFrame(const QWidget& w) {
  if (const QWindow* native = w.windowHandle(); native && w.isVisible()) return native->frameMargins();
  const QRect frame = w.frameGeometry(), client = w.geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(), frame.bottom() - client.bottom());
}

QMargins OtherFrame(const QWidget& window) {
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != &window && other->isVisible() && !other->isFullScreen())
      if (const QMargins m = OwnFrame(*other); m.top() > 0) return m;
  return {};
}

bool PutFrameAt(QWidget& window, QPoint wish) {
  QWindow* native = window.windowHandle();
  if (!native || !window.isVisible()) return false;
  const QMargins m = native->frameMargins();
  if (m.top() <= 0) return false;
  const QRect client = window.geometry();
  const QPoint frame = client.topLeft() - QPoint(m.left(), m.top());
  const QPoint at = KeptOnScreen(window, wish, client.size().grownBy(m));
  if (at != frame) native->setPosition(at + QPoint(m.left(), m.top()));
  return true;
}

// ---- Sizes inside the screen ----

namespace {

// The window's properties: the part that scrolls when the window is too large (ScrollsWhenTooLarge),
// the size FitOnScreen cut and the size it gave.
constexpr const char kScrollPart[] = "tarnScrollPart";
constexpr const char kGivenSize[] = "tarnGivenSize";
constexpr const char kCutSize[] = "tarnCutSize";
// The size the window had when it was shown (its stored size, its layout's), before any fitting.
constexpr const char kShownSize[] = "tarnShownSize";

QRect WorkAreaOf(const QWidget& window) {
  QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
  if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

// A scroll area that asks for the whole of its contents: the window takes what it needs as far as
// the screen allows, and scrolls only the rest.
class TWholeScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    return (widget() ? widget()->sizeHint() : QSize()) + QSize(frame, frame);
  }
};

// A scroll area named ScrollBox in window around body, without a frame of its own.
QScrollArea* NewScrollBox(QWidget& window, QWidget* body, QScrollArea* area) {
  body->setObjectName(QStringLiteral("ScrollBody"));
  area->setParent(&window);
  area->setObjectName(QStringLiteral("ScrollBox"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(body);
  return area;
}

// Gives window, whose contents now scroll, the size of the whole of them (`whole`) as far as room
// allows, a scroll bar's width or height added where the other way scrolls; a fixed size stays
// fixed.
void SizeScrolledWindow(QWidget& window, QSize whole, QSize room, bool fixed) {
  const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
  QSize size = whole.boundedTo(room);
  if (size.height() < whole.height()) size.setWidth(std::min(room.width(), size.width() + bar));
  if (size.width() < whole.width()) size.setHeight(std::min(room.height(), size.height() + bar));
  if (fixed) window.setFixedSize(size);
  else window.resize(size);
}

// Moves `content` (an item of `top`) into a scroll area at its place, its last item, when a layout
// (the buttons' row), below that area with the content's margins.
void PutIntoScrollArea(QWidget& window, QBoxLayout& top, QBoxLayout& content) {
  const int at = top.indexOf(&content);
  QLayout* buttons = content.count() > 0 ? content.itemAt(content.count() - 1)->layout() : nullptr;
  if (buttons) {
    content.takeAt(content.count() - 1);
    buttons->setParent(nullptr);
  }
  const QMargins margins = content.contentsMargins();
  top.takeAt(at);
  content.setParent(nullptr);
  auto* body = new QWidget;
  body->setLayout(&content);  // its controls become the body's
  auto* area = new TWholeScrollArea;
  area->setWidgetResizable(true);
  top.insertWidget(at, NewScrollBox(window, body, area), 1);
  if (buttons) {
    auto* row = new QVBoxLayout;
    row->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    top.insertLayout(at + 1, row);
    row->addLayout(buttons);
  }
  if (window.isVisible()) area->show();
}

// The window's scrolling part, when it has one and the window does not fit into room: moved into a
// scroll area, the window as large as its contents as far as room allows, a scroll bar's width or
// height added where the other way scrolls.
void ScrollWhenTooLarge(QWidget& window, QSize room) {
  auto* content = qobject_cast<QBoxLayout*>(window.property(kScrollPart).value<QObject*>());
  auto* top = qobject_cast<QBoxLayout*>(window.layout());
  if (!content || !top || top->indexOf(content) < 0) return;
  const QSize need = window.minimumSize().expandedTo(window.minimumSizeHint());
  if (need.width() <= room.width() && need.height() <= room.height()) return;
  window.setProperty(kScrollPart, QVariant());
  const bool fixed = top->sizeConstraint() == QLayout::SetFixedSize || window.minimumSize() == window.maximumSize();
  PutIntoScrollArea(window, *top, *content);
  top->setSizeConstraint(QLayout::SetDefaultConstraint);
  window.setMinimumSize(0, 0);
  window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  top->invalidate();
  top->activate();
  SizeScrolledWindow(window, window.sizeHint(), room, fixed);
}

// A button the user must reach to close a dialog: its default button, OK, cancel.
bool IsKeyButton(const QWidget& w) {
  const auto* b = qobject_cast<const QPushButton*>(&w);
  if (!b) return false;
  QString text = b->text();
  text.remove(QLatin1Char('&'));
  return b->isDefault() || text == QLatin1String("OK") || text == FromCp932("キャンセル");
}

// A dialog without a layout (its controls at their designed places) that is larger than room: its
// controls go into a scroll area, and its key buttons, when they lie in a band of their own along
// the bottom, stay below that area at their distance from the right and bottom edges.
void ScrollPlacedControls(QWidget& window, QSize room) {
  if (window.layout() || !qobject_cast<QDialog*>(&window)) return;
  // What the controls take: more than the window where it could not grow as wide as its texts.
  const QSize size = window.size();
  const QSize need = size.expandedTo(QSize(window.childrenRect().right() + 1, window.childrenRect().bottom() + 1));
  if (need == size && size.width() <= room.width() && size.height() <= room.height()) return;
  std::vector<QWidget*> controls, buttons;
  for (QObject* o : window.children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) (IsKeyButton(*w) && !w->isHidden() ? buttons : controls).push_back(w);
  int band = need.height();
  for (const QWidget* b : buttons) band = std::min(band, b->y());
  for (const QWidget* c : controls)
    if (!c->isHidden() && c->geometry().bottom() >= band) band = need.height();
  if (band == need.height() || need.height() - band > room.height() / 2) {
    controls.insert(controls.end(), buttons.begin(), buttons.end());
    buttons.clear();
    band = need.height();
  }
  auto* body = new QWidget;
  body->setFixedSize(need.width(), band);
  for (QWidget* c : controls) {
    const QRect at = c->geometry();
    const bool hidden = c->isHidden();
    c->setParent(body);
    c->setGeometry(at);
    c->setVisible(!hidden);
  }
  QScrollArea* area = NewScrollBox(window, body, new QScrollArea);
  auto* top = new QVBoxLayout(&window);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(area, 1);
  if (!buttons.empty()) {
    std::sort(buttons.begin(), buttons.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    int right = 0, bottom = 0;
    for (const QWidget* b : buttons) right = std::max(right, b->geometry().right()), bottom = std::max(bottom, b->geometry().bottom());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, std::max(0, need.width() - 1 - right), std::max(0, need.height() - 1 - bottom));
    row->addStretch(1);
    for (QWidget* b : buttons) {
      b->setFixedSize(b->size());
      row->addWidget(b, 0, Qt::AlignTop);
    }
    top->addLayout(row);
  }
  if (window.isVisible()) area->show();
  SizeScrolledWindow(window, need, room, window.minimumSize() == window.maximumSize());
}

// The user's size one way (width or height) of a window that FitOnScreen cut from `given` to `cut`:
// the given one while the window keeps the cut one, else its own `now`. On a scaled desktop the
// size a window gets may differ from the one asked for by a few pixels (rounded to the device's
// pixels); the user's resizing is more than that. Each way stands alone: a window cut in its height
// and narrowed by the user keeps the height it was given.
int UserWay(int given, int cut, int now) {
  constexpr int kSlack = 8;
  return given != cut && std::abs(now - cut) <= kSlack ? given : now;
}

// The size one way of a window shown at `shown` that has `now`: the shown one where the two differ
// by no more than what a desktop scaled by a fraction (1.83 at 176 dpi) takes off a window's size
// in rounding it to the device's pixels and back, a pixel or two at each move and resize the
// window system makes; else `now`. Untouched, a window 420 high was stored 418 high and then 417.
// At a whole scale nothing is rounded, and every pixel the user resizes by counts.
int UnroundedWay(int shown, int now, qreal scale) {
  constexpr int kRounding = 3;
  const int slack = scale == std::floor(scale) ? 0 : kRounding;
  return std::abs(now - shown) <= slack ? shown : now;
}

// Fits a shown window again once its own frame is known (a window shown first gets no frame of
// another window to go by), and keeps that frame inside the work area (a window resized now may be
// placed by its client area again); for a moment after, again whenever the window manager moves or
// resizes it.
class TScreenFitter : public QObject {
 public:
  static constexpr const char* kName = "TScreenFitter";
  TScreenFitter(QWidget& window, QWindow& native) : QObject(&window), window_(window), native_(&native) {
    setObjectName(QLatin1String(kName));
    native.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == native_ && event->type() == QEvent::Expose && native_->isExposed()) {
      native_->removeEventFilter(this);
      native_ = nullptr;
      window_.installEventFilter(this);
      QTimer::singleShot(kLongestMs, this, [this] { deleteLater(); });  // a frame that never comes
      // The frame's extents may come later, and without a Move of the window.
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [this, poll] {
        if (settling_) poll->stop();
        else Fit();
      });
      poll->start(kPollMs);
      Fit();
    } else if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      Fit();
    }
    return false;
  }

 private:
  static constexpr int kLongestMs = 5000, kPollMs = 50;
  void Fit() {
    if (!settling_ && !(window_.windowFlags() & Qt::FramelessWindowHint) && OwnFrame(window_).top() <= 0) {
      // The frame is not known yet: what FitOnScreen would take is the frame of another window.
    } else if (!settling_) {
      settling_ = true;
      QTimer::singleShot(kFrameSettleMs, this, [this] { deleteLater(); });
    }
    FitOnScreen(window_);
    if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    if (const QMargins m = OwnFrame(window_); m.top() > 0) PutFrameAt(window_, window_.geometry().topLeft() - QPoint(m.left(), m.top()));
  }

  QWidget& window_;
  QWindow* native_;
  bool settling_ = false;
};

class TScreenKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Windows with the window manager's frame; frameless ones (the tray icon, the bar, the
    // pop-up) have places and sizes of their own.
    if (!w->isWindow() || (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog) ||
        (w->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)))
      return false;
    // A restore from the taskbar is spontaneous and keeps the size the window showed with before.
    if (!event->spontaneous()) w->setProperty(kShownSize, w->size());
    FitOnScreen(*w);
    QWindow* native = w->windowHandle();
    if (native && !native->isExposed() &&
        !w->findChild<QObject*>(QLatin1String(TScreenFitter::kName), Qt::FindDirectChildrenOnly))
      new TScreenFitter(*w, *native);
    return false;
  }
};

}  // namespace

QSize RoomOnScreen(const QWidget& window) {
  QMargins frame;
  if (!(window.windowFlags() & Qt::FramelessWindowHint)) {
    frame = window.isVisible() ? OwnFrame(window) : QMargins();
    if (frame.top() <= 0) frame = OtherFrame(window);
  }
  // On a desktop scaled by a fraction the work area's logical size is rounded from its device
  // pixels, up to half a pixel more than there is: a window as large as it went a device pixel past
  // the work area's edge. The room is a pixel less each way there.
  const qreal scale = window.devicePixelRatioF();
  const int rounding = scale == std::floor(scale) ? 0 : 1;
  return WorkAreaOf(window).size().shrunkBy(frame).shrunkBy(QMargins(0, 0, rounding, rounding));
}

void FitOnScreen(QWidget& window) {
  if (!window.isWindow() || (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) return;
  const QSize room = RoomOnScreen(window);
  if (room.width() <= 0 || room.height() <= 0) return;
  auto larger = [&room](QSize s) { return s.width() > room.width() || s.height() > room.height(); };
  QLayout* layout = window.layout();
  if (layout) layout->activate();
  ScrollWhenTooLarge(window, room);
  ScrollPlacedControls(window, room);
  if (const QSize min = window.minimumSize(); larger(min)) {
    const bool fixed = min == window.maximumSize();
    // The layout would set its own minimum again.
    if (layout && layout->sizeConstraint() != QLayout::SetNoConstraint) layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    window.setMinimumSize(min.boundedTo(room));
    if (fixed) window.setMaximumSize(min.boundedTo(room));
  }
  if (const QSize size = window.size(); larger(size)) {
    window.setProperty(kGivenSize, UserSize(window));  // a way cut before keeps the size it was given
    window.resize(size.boundedTo(room));
    window.setProperty(kCutSize, window.size());
  }
}

void ScrollsWhenTooLarge(QWidget& window, QBoxLayout* content) {
  window.setProperty(kScrollPart, QVariant::fromValue(static_cast<QObject*>(content)));
}

QSize UserSize(const QWidget& window) {
  QSize size = window.size();
  if (const QVariant shown = window.property(kShownSize); shown.isValid()) {
    const qreal scale = window.devicePixelRatioF();
    size = {UnroundedWay(shown.toSize().width(), size.width(), scale), UnroundedWay(shown.toSize().height(), size.height(), scale)};
  }
  const QVariant given = window.property(kGivenSize), cut = window.property(kCutSize);
  if (!given.isValid() || !cut.isValid()) return size;
  return {UserWay(given.toSize().width(), cut.toSize().width(), size.width()),
          UserWay(given.toSize().height(), cut.toSize().height(), size.height())};
}

void KeepWindowsOnScreen(QApplication& app) { app.installEventFilter(new TScreenKeeper(&app)); }
