// The notification bar's own parts on the main form's window (TBarWindow): the check button strip
// CheckMailButton left of the panel, the hide button HideButton at the top right, the hover strip
// Label2 over the middle of the text, the measuring labels Label6 and Label7, and the context menu
// PopupMenu2. It draws the bar text from its template (tray/core/bartext.h), sizes the bar for the
// template's sample text so that the running clock never resizes it, and implements the window
// side of the bar commands (TBarView).
//
// Window order and place: the bar is a frameless tool window that never takes the focus. On X11 the
// window manager keeps it above other windows while POPUPX CHK_03 is on and moves it where the
// program asks. On Wayland a client cannot place its windows or keep them above others; the
// compositor decides, and the bar shows wherever it puts a tool window.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QToolButton>

#include <functional>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "tray/core/barcommands.h"

class TBarWindow;

class TNotificationBar : public QObject, public TBarView {
  Q_OBJECT

 public:
  // form: the main form once it is attached (the bar exists before it).
  TNotificationBar(TBarWindow* bar, std::function<Ttrnmain*()> form);

  QToolButton* CheckMailButton;
  QToolButton* HideButton;
  QWidget* Label2;   // the hover strip
  QLabel* Label6;    // measures " " + TEXT_01 with samples
  QLabel* Label7;    // measures " " + TEXT_02 with samples
  QMenu* PopupMenu2;

  // Draws the bar as the core asked (TMainView::RenderBar): font, colour, size, text, window order,
  // and the hiding of POPUPX CHK_02 while no count is shown.
  void Render(const TBarRender& render);
  // The per-tick clock: the text again from the template of the state shown, when it changed.
  void Tick();
  // The text the bar shows now (CP932).
  std::string Text() const;

  // The check run's look of the check button: lowered, in its colour and disabled while it runs.
  void SetCheckButtonBusy(bool busy, TColor colour);
  // The check run keeps the context menu shut while it runs.
  void SetMenuAttached(bool attached) { menuAttached_ = attached; }
  // Mouse presses that reached the bar while the GUI thread was busy are dropped.
  void DropQueuedClicks();

  // TBarView.
  void SetBarMenuAutoPopup(bool on) override { autoPopup_ = on; }
  void SetHideButtonDown(bool down) override;
  void SetPanelColour(TColor colour) override;
  bool RunFontDialog(TFontSpec& font) override;
  bool RunColourDialog(TColor& colour) override;
  void RunNotificationSettings(const TFontSpec& dialogFont, int x, int y) override;
  // The notification settings dialog lies above this folder: the program gives its opener here.
  void SetNotificationSettingsRunner(std::function<void(const TFontSpec& dialogFont, int x, int y)> runner) {
    runNotificationSettings_ = std::move(runner);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenContextMenu(const QPoint& at);
  void PlaceHoverStrip();

  TBarWindow* bar_;
  std::function<Ttrnmain*()> form_;
  TBarRender render_;
  bool autoPopup_ = true;
  bool menuAttached_ = true;
  std::function<void(const TFontSpec&, int, int)> runNotificationSettings_;
  bool dropping_ = false;
  // What the last Tick drew the text from, and the text.
  struct TTicked {
    bool Valid = false;
    std::string Template;
    int Count = 0;
    tarn::CivilTime Time;
    QString Text;
  } ticked_;
};

// A font of the font files as a Qt font (the height is in pixels).
QFont QtFontOf(const TFontSpec& fontSpec);
QColor QtColourOf(TColor colour);

// The program's screen font (tarnwk.fsm; the design's 12-pixel gothic without one): the font of
// the management screen and its windows, and of the tray's menus.
QFont ScreenFontOf(const TAppPaths& paths);

// Where a picker opens: centred on its parent's window (the screen's pickers), or centred on the
// work area of the parent's screen (the bar's: centred on the bar, a strip at the edge of the
// screen, the picker would stand in a corner).
enum class TPickerPlace { OverParent, OverDesktop };

// The font and colour dialogs of the windows, captioned caption, starting from the value given:
// true when the user confirmed, and the choice is then in fontSpec (its colour kept) or colour.
bool ChooseFont(QWidget* parent, const std::string& caption, TFontSpec& fontSpec,
                TPickerPlace place = TPickerPlace::OverParent);
bool ChooseColour(QWidget* parent, const std::string& caption, TColor& colour,
                  TPickerPlace place = TPickerPlace::OverParent);
