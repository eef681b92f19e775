// The management screen's own helpers and its view list's drawing, shared by the files that build
// and run the screen (trnviewer.cpp, viewerbuild.cpp, viewerviews.cpp, viewerlook.cpp). No other
// file includes this.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <string>

#include "manager/core/logfolder.h"
#include "manager/core/viewlist.h"
#include "manager/elidedapart.h"
#include "manager/trnviewer.h"
#include "platform/cp932.h"
#include "settings/settings.h"
#include "tray/qtext.h"

namespace viewerparts {

// The view list's width stays between these, and never below what its entries need
// (ViewListNeed), which at a large font is more than the upper bound.
inline constexpr int kMinViewListWidth = 80, kMaxViewListWidth = 240;
// The log list's column 11 in the views of the general logs (else "コメント").
inline constexpr char kIdentifierColumnCaption[] = "UIDL/CSUM";

inline QString Q(const std::string& cp932) { return FromCp932(cp932); }

inline QAction* NamedAction(QObject* parent, const char* name, const std::string& caption) {
  auto* action = new QAction(Q(caption), parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

inline QAction* NamedAction(QObject* parent, const std::string& name, const std::string& caption) {
  return NamedAction(parent, name.c_str(), caption);
}

// The widest text of the entries `list` holds, in `metrics`.
inline int WidestViewEntry(const QListWidget& list, const QFontMetrics& metrics) {
  int widest = 0;
  for (int i = 0; i < list.count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(list.item(i)->text()));
  return widest;
}

// The width at which `list` shows each entry whole in `font`: its widest entry (of the fixed views
// and of those it lists now) 20 pixels in beside its icon, the list's frame, a vertical scroll
// bar (the month folders may make the list scroll) and a few pixels clear of the frame.
inline int ViewListNeed(const QListWidget& list, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = WidestViewEntry(list, metrics);
  for (const std::string& entry : FixedViewEntries()) widest = std::max(widest, metrics.horizontalAdvance(FromCp932(entry)));
  const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
  return std::max(kMinViewListWidth, widest + 20 + 2 * list.frameWidth() + scrollBar + 8);
}

// `width` kept between the view list's least width (what its entries need) and the upper bound,
// or that least width where the entries need more than the bound.
inline int KeptViewListWidth(const QListWidget& list, int width) {
  const int least = std::max(kMinViewListWidth, list.minimumWidth());
  return std::clamp(width, least, std::max(kMaxViewListWidth, least));
}

inline bool IsListView(int view) { return view >= 0 && view < kListViewCount; }

inline QColor LabelColour(TLogFolderLabels::TColour colour, const QColor& formColour) {
  switch (colour) {
    case TLogFolderLabels::Blue:
      return Qt::blue;
    case TLogFolderLabels::Red:
      return Qt::red;
    default:
      return formColour;
  }
}

inline void SetLabelColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// A label of the heading lines above the right pane (Label1, Label2): at its full text's width
// where the pane has room for it, else it gives way, its text cut with "…" (the whole text is its
// tool tip). A long heading, such as the allow list's at a large font, then never widens the right
// pane and so never squeezes the view list when the user narrows the screen.
class TGivingWayLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // The text from `from` on is a name among `others` (an account): cut, it shows what tells it
  // from them (ElidedApart), the text before it whole. A `from` below 0: cut at the end.
  void SetApart(qsizetype from, QStringList others) {
    apartFrom_ = from;
    others_ = std::move(others);
    update();
  }

  QSize minimumSizeHint() const override {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right(), QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = apartFrom_ >= 0 && apartFrom_ < text().size()
                              ? ElidedApart(text().left(apartFrom_), text().mid(apartFrom_), QString(), others_, fontMetrics(), room.width())
                              : fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
  }

 private:
  qsizetype apartFrom_ = -1;
  QStringList others_;
};

}  // namespace viewerparts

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
