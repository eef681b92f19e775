// Texts whole at the user's font. The windows were designed for a 12-pixel gothic; the management
// screen hands its menu font (any family and size the user picks) to every window it opens, and a
// window whose controls stand at fixed places would then cut its captions at their edges.
//
// Menus: Qt's Fusion style measures a menu item with a check column of a fixed width and its text
// in whole pixels, but draws the column at 79 % of the item's height and elides the text in its
// middle into what is left, so that in a large font the widest items lost the middle of their
// captions. InstallWholeMenuItems measures each item as its style draws it: as wide as it must be
// for the style to draw its caption without eliding. A menu keeps one column and scrolls where it
// is higher than the screen (Fusion wraps it into further columns, which at a large scale ran past
// the screen's right edge). And every menu opens in its window's font: a menu bar's, a window's
// pop-up and a control's own (a field's standard context menu) take the font of the window they
// belong to each time they open, a submenu its menu's; a menu of no window keeps the font it was
// given (SetOwnMenuFont). Without this a menu kept the desktop's font (Qt does not pass a window's
// font on to its pop-ups).
//
// Windows laid out at fixed places: GrowToWholeTexts widens every control whose text does not fit,
// and makes room for it as a column inserted at its right edge: what stands right of that edge
// moves right, what spans it widens. The window then grows to hold its controls with its margin;
// the controls that stood at its right margin follow it (wide ones widen, narrow ones in the right
// half, such as a row of buttons, move). Nothing ever shrinks below the designed size, so at the
// design font the window is as designed. A window keeps its own layout for a font (LayoutForFont)
// and calls this at its end; KeepTextsWhole runs both at each change of the window's font and
// grows the window again at each showing (after what its opener set).
#pragma once

#include <QPaintDevice>
#include <QSize>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class QApplication;
class QFont;
class QMenu;
class QPushButton;
class QWidget;

// The width at which the widget shows its whole text in its font: a label on one line, a push
// button, a check box or radio button, a combo box (its current item); 0 for any other widget.
int WholeTextWidth(const QWidget& widget);

// Push buttons whose captions stand clear of their frames, as needs for GrowToWholeTexts: each
// button's whole text width and a quarter of its font's line on either side. The style keeps only
// a few pixels, in which the glyphs of a large font meet the frame.
std::vector<std::pair<QWidget*, int>> ClearCaptionNeeds(std::initializer_list<QPushButton*> buttons);

// What an item view's style leaves beside a cell's text, both sides together (its focus frame's
// margin and a pixel each side), and beside a header section's caption: a column is as wide as
// its widest text and this.
int CellTextPadding(const QWidget& view);
int HeaderTextPadding(const QWidget& view);

// The widest a window grows for its texts: its screen's work area less a frame's width. A text
// that would make it wider is cut, or had better break into lines.
int WidestWindow(const QWidget& window);

// Grows the children of window placed at fixed geometry, and the window, so that each one's text
// is whole, as described above (nothing for a window with a layout, which sizes its children).
// `needs` adds widths the window's own texts call for (a list whose items must show whole, for
// example): the child and its width.
void GrowToWholeTexts(QWidget& window, const std::vector<std::pair<QWidget*, int>>& needs = {});

// From now on: at each change of the window's font, layout() (the window's own layout for its
// font; may be empty) and GrowToWholeTexts; at each showing, GrowToWholeTexts.
void KeepTextsWhole(QWidget& window, std::function<void()> layout = {});

// The application's style measures menu items as it draws them, keeps menus in one column that
// scrolls, and every menu takes its window's font as it opens (above). Called once at start.
void InstallWholeMenuItems(QApplication& app);

// The font `menu` opens in from now on, whatever window it belongs to: for a menu of no window (the
// tray's) or of a window whose own font is not the program's (the notification bar's).
void SetOwnMenuFont(QMenu& menu, const QFont& font);

// A paint device that keeps only the texts drawn on it, in the order drawn, in the resolution of
// the widget it stands for (`like`; 96 dpi without one): a control painted on it (QWidget::render,
// or a style's drawing) tells what its style made of its caption, an elided one holding "…".
class TDrawnTexts : public QPaintDevice {
 public:
  TDrawnTexts(QSize size, const QWidget* like);
  ~TDrawnTexts() override;
  QPaintEngine* paintEngine() const override;
  const QStringList& Texts() const;

 protected:
  int metric(PaintDeviceMetric m) const override;

 private:
  struct TEngine;
  QSize size_;
  int dpiX_, dpiY_;
  std::unique_ptr<TEngine> engine_;
};
