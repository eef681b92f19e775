// Whether a window is whole on the desktop of x11desktop_fixture.h: its frame inside the work area,
// every button shown whole on the screen, and no caption cut. The desktop tests (the table of every
// window, the named dialogs) all ask this one question of a shown window.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/x11desktop_fixture.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace desktoptest {

inline std::string Text(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," + std::to_string(r.y());
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// What a widget shows of a caption: "&x" marks x as the accelerator, "&&" is one "&".
inline QString ShownCaption(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

// The room a caption's glyphs take in `font`: as wide as its widest line, as high as its lines
// to the last one's em square (the font's ascent and descent hold the line's spacing as well,
// half of its pixel size again in a Japanese font).
inline QSize GlyphsOf(const QString& text, const QFontMetrics& fm, const QFont& font) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
  return {width, static_cast<int>(lines.size() - 1) * fm.lineSpacing() + QFontInfo(font).pixelSize()};
}

// A widget that lies in a scroll area's viewport (a window that scrolls its contents).
inline bool InScrollArea(const QWidget& w, const QWidget& window) {
  for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
    if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
  return false;
}

inline std::string Name(const QWidget& w, const QString& text) {
  const QString name = w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName();
  return name.toStdString() + (text.isEmpty() ? "" : " \"" + text.left(40).toStdString() + "\"");
}

// OK, cancel, close and the default button: a window that scrolls its contents keeps them in view.
inline bool IsKeyButton(const QPushButton& b) {
  const QString text = ShownCaption(b.text());
  return b.isDefault() || text == QLatin1String("OK") || text == FromCp932("キャンセル") || text == QLatin1String("Cancel") ||
         text == FromCp932("閉じる(C)") || text == FromCp932("閉じる");
}

// A label that holds its whole text as its tip gives way by design.
inline bool GivesWay(const QLabel& label) { return !label.toolTip().isEmpty() && label.toolTip() == label.text(); }

// The captions of `window` that need more room than their controls give them: a label, check box,
// radio button, push button or group box title whose glyphs need more than the control's contents
// (less what the style draws beside the text); a push button, check box or radio button narrower
// than its whole text as its style lays it out (WholeTextWidth), and a drop-down list narrower than
// its current item; a word-wrapped label lower than its lines; a status bar lower than its font's
// line. (A label is measured by its glyphs alone: its size hint holds more than it draws in a
// Japanese font, its layout's bounding box.)
inline std::vector<std::string> CutCaptions(const QWidget& window) {
  std::vector<std::string> cut;
  const int slack = 1;  // a pixel of rounding in the glyphs' measure
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != &window) continue;
    QString text;
    QSize need, room;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      if (text.isEmpty() || !label->pixmap().isNull() || GivesWay(*label)) continue;
      const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
      room = contents.size();
      const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
      if (label->wordWrap()) {
        const int h = label->heightForWidth(label->width());
        if (h > label->height() + slack)
          cut.push_back(Name(*label, text) + " wraps to " + std::to_string(h) + " px in " + std::to_string(label->height()));
      } else if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        need = doc.size().toSize();
      } else {
        need = GlyphsOf(label->buddy() ? ShownCaption(text) : text, fm, label->font());
      }
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      text = ShownCaption(box->title());
      if (text.isEmpty()) continue;
      QStyleOptionGroupBox opt;
      opt.initFrom(box);
      opt.text = box->title();
      opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      if (box->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
      const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
      need = GlyphsOf(text, fm, w->font());
      room = QSize(box->width() - label.left(), label.height() + 2);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = ShownCaption(button->text());
      if (text.isEmpty()) continue;
      need = GlyphsOf(text, fm, w->font());
      const QStyle* style = button->style();
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        const bool radio = qobject_cast<QRadioButton*>(button);
        const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, button) +
                              style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
        room = QSize(button->width() - indicator, button->height());
      } else if (auto* push = qobject_cast<QPushButton*>(button)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push).size();
        if (!push->icon().isNull()) room.rwidth() -= push->iconSize().width() + 4;
        if (push->menu()) room.rwidth() -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push);
      } else {
        continue;  // tool buttons: a tool bar's, or a link drawn as text (its place checked apart)
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
      text = combo->currentText();
    } else if (qobject_cast<QStatusBar*>(w)) {
      if (w->fontMetrics().height() > w->height())
        cut.push_back(Name(*w, {}) + " " + std::to_string(w->height()) + " high for a line of " + std::to_string(w->fontMetrics().height()));
      continue;
    } else {
      continue;
    }
    if (need.isValid() && (need.width() > room.width() + slack || need.height() > room.height() + slack))
      cut.push_back(Name(*w, text) + " needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) + " px, has " +
                    std::to_string(room.width()) + "x" + std::to_string(room.height()));
    else if (const int whole = qobject_cast<QLabel*>(w) ? 0 : WholeTextWidth(*w); whole > w->width())
      cut.push_back(Name(*w, text) + " " + std::to_string(w->width()) + " wide for a text of " + std::to_string(whole));
  }
  return cut;
}

// A control whose text or use the user must see: a push button or tool button (not a tool bar's or
// a tab bar's), a check box, a radio button, a label with text, a group box with a title, a
// drop-down list, a status bar.
inline bool MustBeSeen(const QWidget& w) {
  if (qobject_cast<const QToolBar*>(w.parentWidget()) || qobject_cast<const QTabBar*>(w.parentWidget())) return false;
  const auto* label = qobject_cast<const QLabel*>(&w);
  const auto* combo = qobject_cast<const QComboBox*>(&w);
  const auto* box = qobject_cast<const QGroupBox*>(&w);
  return qobject_cast<const QPushButton*>(&w) || qobject_cast<const QToolButton*>(&w) || qobject_cast<const QCheckBox*>(&w) ||
         qobject_cast<const QRadioButton*>(&w) || (label && !label->text().isEmpty()) || (box && !box->title().isEmpty()) ||
         (combo && !combo->isEditable()) || qobject_cast<const QStatusBar*>(&w);
}

// How a window may show its contents: a window at the design's scale and font, and the dialogs
// laid out for every scale, show all of them at once; any other may scroll them (a scroll box),
// keeping its key buttons in view.
enum class TContents { AllShown, MayScroll };

// The controls of `window` the user must see that are not shown whole on the screen: cut by the
// window's edge or a control over it, scrolled away, off the work area. A window that may scroll
// its contents keeps only its key buttons (OK, cancel, close, default) in view; the rest scroll
// into it.
inline std::vector<std::string> HiddenControls(const QWidget& window, TContents contents) {
  std::vector<std::string> hidden;
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != &window || !MustBeSeen(*w)) continue;
    const auto* push = qobject_cast<const QPushButton*>(w);
    if (contents == TContents::MayScroll && InScrollArea(*w, window) && !(push && IsKeyButton(*push))) continue;
    const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
    if (w->visibleRegion().boundingRect() != w->rect() || !work.contains(global)) {
      const auto* b = qobject_cast<const QAbstractButton*>(w);
      const auto* label = qobject_cast<const QLabel*>(w);
      const auto* box = qobject_cast<const QGroupBox*>(w);
      const QString text = b ? ShownCaption(b->text()) : label ? label->text() : box ? box->title() : QString();
      hidden.push_back(Name(*w, text) + " " + Text(global) + " not shown whole (shown " + Text(w->visibleRegion().boundingRect()) +
                       ") in " + Text(window.geometry()) + ", work area " + Text(work));
    }
  }
  return hidden;
}

// All that keeps `window` from being whole: its frame beyond the work area (as the X server has
// both), a scroll box where the window must show all at once, a control not shown whole on the
// screen, a caption cut (above).
inline std::vector<std::string> NotWhole(const QWidget& window, TContents contents) {
  std::vector<std::string> faults;
  if (const QRect frame = TX11Desktop::Get().FrameOf(window), served = TX11Desktop::Get().WorkArea(); !served.contains(frame))
    faults.push_back("frame " + Text(frame) + " beyond the work area " + Text(served) + " (device pixels; client " +
                     Text(window.geometry()) + " in " + Text(QGuiApplication::primaryScreen()->availableGeometry()) + ")");
  if (contents == TContents::AllShown && window.findChild<QWidget*>(QStringLiteral("ScrollBox")))
    faults.push_back("a scroll box where the window shows all at once");
  for (std::vector<std::string> more : {HiddenControls(window, contents), CutCaptions(window)})
    faults.insert(faults.end(), more.begin(), more.end());
  return faults;
}

}  // namespace desktoptest
