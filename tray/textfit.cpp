#include "tray/textfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <climits>
#include <map>

namespace {

constexpr QChar kEllipsis(0x2026);

// A push button's width for its text: the text (without its mnemonic mark) and icon, and the
// style's margins around them. The style's own least width of a button (80 in Fusion) is left out:
// the designed width holds where the text is short.
int PushButtonWidth(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  if (button.autoDefault() || button.isDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  int content = button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width();
  if (!button.icon().isNull()) content += button.iconSize().width() + 4;
  // Measured around a wide content, so that no least width of the style applies.
  constexpr int kWide = 1000;
  const QSize around = button.style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(content + kWide, 1), &button);
  return around.width() - kWide;
}

// A combo box's width for its current item (the longest one is the user's own text in some
// boxes, such as a tool's name: the box shows the item chosen whole).
int ComboBoxWidth(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.editable = box.isEditable();
  option.currentText = box.currentText();
  int content = box.fontMetrics().horizontalAdvance(box.currentText());
  if (!box.itemIcon(box.currentIndex()).isNull()) content += box.iconSize().width() + 4;
  return box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(content, box.fontMetrics().height()), &box).width();
}

bool IsStatusBar(const QWidget* w) { return qobject_cast<const QStatusBar*>(w) != nullptr; }

// The child widgets of window placed by hand: not windows, not hidden on purpose.
std::vector<QWidget*> PlacedChildren(QWidget& window) {
  std::vector<QWidget*> out;
  for (QObject* o : window.children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isWindow() && w->isVisibleTo(&window)) out.push_back(w);
  }
  return out;
}

}  // namespace

int WidestWindow(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().width() - 16 : 1 << 20;
}

namespace {

// Menu items measured as their style draws them. Fusion measures an item with a check column of
// fixed width and its text in whole pixels, but draws the column at 79 % of the item's height and
// elides the text in its middle into what is left, in fractional pixels: in a large font the
// widest item lost a few pixels and with them the middle of its caption. An item is widened until
// its style draws it without eliding.
class TWholeMenuItemStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || item->text.isEmpty() || item->menuItemType == QStyleOptionMenuItem::Separator)
      return s;
    // The least width that draws whole, between the measured one and that plus the item's
    // height (more than any column the drawing adds).
    int whole = s.width() + s.height() + 8;
    if (Elides(*item, whole, s.height(), widget)) return s;  // a style that never draws it whole
    for (int cut = s.width() - 1; whole - cut > 1;) {
      const int middle = (cut + whole) / 2;
      (Elides(*item, middle, s.height(), widget) ? cut : whole) = middle;
    }
    s.setWidth(whole);
    return s;
  }

  // One column that scrolls: Fusion wraps a menu higher than the screen into further columns.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

 private:
  bool Elides(const QStyleOptionMenuItem& item, int width, int height, const QWidget* widget) const {
    QStyleOptionMenuItem drawn = item;
    drawn.rect = QRect(0, 0, width, height);
    TDrawnTexts texts(drawn.rect.size(), widget);
    QPainter painter(&texts);
    baseStyle()->drawControl(CE_MenuItem, &drawn, &painter, widget);
    painter.end();
    return texts.Texts().join(QString()).contains(kEllipsis);
  }
};

// A menu given a font of its own (SetOwnMenuFont) keeps it.
constexpr char kOwnMenuFont[] = "tarnOwnMenuFont";
constexpr char kWindowFontKept[] = "tarnWindowFontKept";

// The font a menu opens in: its own where it was given one; a submenu its menu's; any other its
// window's (a menu bar's menu, a window's pop-up, a control's context menu). A menu of no window
// keeps the application's menu font.
void TakeWindowFont(QMenu& menu) {
  if (menu.property(kOwnMenuFont).toBool()) return;
  QWidget* parent = menu.parentWidget();
  if (!parent) return;
  QFont font = qobject_cast<QMenu*>(parent) ? parent->font() : parent->window()->font();
  font.setResolveMask(QFont::AllPropertiesResolved);
  if (menu.font() != font) menu.setFont(font);
}

// Watches every menu of the application as it is first polished (which Qt does before it first
// measures and shows it) and from then on gives it its window's font each time it opens (before it
// measures its items).
class TMenuFonts : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Polish) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || menu->property(kWindowFontKept).toBool()) return false;
    menu->setProperty(kWindowFontKept, true);
    connect(menu, &QMenu::aboutToShow, menu, [menu] { TakeWindowFont(*menu); });
    TakeWindowFont(*menu);
    return false;
  }
};

class TTextKeeper : public QObject {
 public:
  TTextKeeper(QWidget& window, std::function<void()> layout) : QObject(&window), window_(window), layout_(std::move(layout)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::FontChange) {
      if (layout_) layout_();
      GrowToWholeTexts(window_);
    } else if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous()) {
      GrowToWholeTexts(window_);
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> layout_;
};

}  // namespace

int WholeTextWidth(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget))
    return label->wordWrap() || label->text().isEmpty() ? 0 : label->sizeHint().width();
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return PushButtonWidth(*button);
  if (qobject_cast<const QCheckBox*>(&widget) || qobject_cast<const QRadioButton*>(&widget)) return widget.sizeHint().width();
  if (const auto* box = qobject_cast<const QComboBox*>(&widget)) return ComboBoxWidth(*box);
  return 0;
}

std::vector<std::pair<QWidget*, int>> ClearCaptionNeeds(std::initializer_list<QPushButton*> buttons) {
  std::vector<std::pair<QWidget*, int>> needs;
  for (QPushButton* b : buttons) needs.emplace_back(b, PushButtonWidth(*b) + b->fontMetrics().height() / 2);
  return needs;
}

int CellTextPadding(const QWidget& view) {
  return 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

int HeaderTextPadding(const QWidget& view) {
  return 2 * view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &view) + 4;
}

void GrowToWholeTexts(QWidget& window, const std::vector<std::pair<QWidget*, int>>& needs) {
  if (window.layout()) return;  // a layout sizes its widgets itself
  const std::vector<QWidget*> children = PlacedChildren(window);
  const int width0 = window.width();
  // The right margin: what the designed controls leave free (controls already wider than the
  // window left out, and the status bar, which spans the window).
  int rightmost = 0;
  for (const QWidget* c : children)
    if (!IsStatusBar(c) && c->geometry().right() < width0) rightmost = std::max(rightmost, c->geometry().right() + 1);
  const int margin = std::max(0, width0 - rightmost);
  const int marginLine = width0 - margin;

  // The width each child's text calls for beyond its own.
  std::map<QWidget*, int> lack;
  for (QWidget* c : children) {
    int whole = WholeTextWidth(*c);
    for (const auto& [w, need] : needs)
      if (w == c) whole = std::max(whole, need);
    if (whole > c->width()) lack[c] = whole - c->width();
  }
  // Columns inserted at the right edges of the children inside the margin, one per edge (the
  // widest lack of the children ending there).
  std::map<int, int> inserted;
  for (const auto& [c, d] : lack) {
    const int edge = c->geometry().right() + 1;
    if (edge < marginLine - 2) inserted[edge] = std::max(inserted[edge], d);
  }
  auto mapped = [&inserted](int x) {
    int shift = 0;
    for (const auto& [at, d] : inserted)
      if (at <= x) shift += d;
    return x + shift;
  };
  std::map<QWidget*, QRect> placed;
  for (QWidget* c : children) {
    const QRect g = c->geometry();
    const int left = mapped(g.left()), right = mapped(g.right() + 1);
    QRect to(left, g.top(), right - left, g.height());
    if (lack.count(c)) to.setWidth(std::max(to.width(), g.width() + lack[c]));
    placed[c] = to;
  }

  // The window grows to hold them with its margin; what stood at the margin follows it.
  int widest = marginLine;
  for (QWidget* c : children)
    if (!IsStatusBar(c)) widest = std::max(widest, placed[c].right() + 1);
  const int width1 = std::max(width0, std::min(widest + margin, WidestWindow(window)));
  const int grown = width1 - width0;
  // What each child's row leaves to fill: the growth less how far the row already went past.
  std::map<QWidget*, int> slack;
  for (QWidget* c : children) {
    if (IsStatusBar(c) || grown == 0) continue;
    int overshoot = 0;
    for (QWidget* other : children)
      if (!IsStatusBar(other) && placed[other].top() <= placed[c].bottom() && placed[other].bottom() >= placed[c].top())
        overshoot = std::max(overshoot, placed[other].right() + 1 - marginLine);
    slack[c] = grown - overshoot;
  }
  for (const auto& [c, fill] : slack) {
    if (fill <= 0) continue;
    const QRect g = c->geometry();
    QRect& to = placed[c];
    if (g.width() < width0 / 2 && g.center().x() > width0 / 2) to.translate(fill, 0);
    else if (to.right() + 1 >= marginLine - 2) to.setWidth(to.width() + fill);
  }
  for (QWidget* c : children) {
    if (IsStatusBar(c)) placed[c] = QRect(0, c->y(), width1, c->height());
    if (placed[c] != c->geometry()) c->setGeometry(placed[c]);
  }
  if (width1 == width0) return;
  if (window.minimumSize() == window.maximumSize()) window.setFixedSize(width1, window.height());
  else window.resize(width1, window.height());
}

void KeepTextsWhole(QWidget& window, std::function<void()> layout) { new TTextKeeper(window, std::move(layout)); }

void InstallWholeMenuItems(QApplication& app) {
  app.setStyle(new TWholeMenuItemStyle(QApplication::style()->name()));
  app.installEventFilter(new TMenuFonts(&app));
}

void SetOwnMenuFont(QMenu& menu, const QFont& font) {
  menu.setProperty(kOwnMenuFont, true);
  QFont own = font;
  own.setResolveMask(QFont::AllPropertiesResolved);
  menu.setFont(own);
}

// ---- TDrawnTexts ----

struct TDrawnTexts::TEngine : QPaintEngine {
  TEngine() : QPaintEngine(AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { Texts << item.text(); }
  Type type() const override { return User; }
  QStringList Texts;
};

TDrawnTexts::TDrawnTexts(QSize size, const QWidget* like)
    : size_(size), dpiX_(like ? like->logicalDpiX() : 96), dpiY_(like ? like->logicalDpiY() : 96),
      engine_(std::make_unique<TEngine>()) {}

TDrawnTexts::~TDrawnTexts() = default;

QPaintEngine* TDrawnTexts::paintEngine() const { return engine_.get(); }

const QStringList& TDrawnTexts::Texts() const { return engine_->Texts; }

int TDrawnTexts::metric(PaintDeviceMetric m) const {
  switch (m) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    case PdmWidthMM: return size_.width() * 254 / (10 * dpiX_);
    case PdmHeightMM: return size_.height() * 254 / (10 * dpiY_);
    case PdmDpiX: case PdmPhysicalDpiX: return dpiX_;
    case PdmDpiY: case PdmPhysicalDpiY: return dpiY_;
    case PdmDepth: return 32;
    case PdmNumColors: return INT_MAX;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return 0;
  }
}
