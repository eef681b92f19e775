// The management screen as the windows it opens reach back to it, without its whole class: the
// manual deletion window and the properties dialog TFormV2 register entries into the lists through
// it; the manual deletion window also minimises and restores it along with itself, has the shown
// list loaded again when it closes and, after a deletion, has the screen close with it.
// Ttrnviewer (manager/trnviewer.h) is the one screen.
#pragma once

#include <memory>
#include <string>

class QFont;
class QWidget;
class Ttrnmain;

class TScreenLink {
 public:
  // The screen among the top-level windows; nullptr when none exists.
  static TScreenLink* Find();
  // A screen built hidden for the form; it goes when the pointer does.
  static std::unique_ptr<TScreenLink> BuildHidden(Ttrnmain& form);
  // Lays the properties dialog out for the font (Ttrnviewer::LayoutPropertiesDialog).
  static void LayoutPropertiesDialog(QWidget& dialog, const QFont& font);

  virtual ~TScreenLink() = default;
  virtual QWidget& Window() = 0;
  // Ttrnviewer::RegisterToList.
  virtual void RegisterToList(int kind, const std::string& text) = 0;
  // The loaded view (-1 none).
  virtual int LoadedView() const = 0;
  // The loaded view loaded again, its edits saved first.
  virtual void ReloadView() = 0;
  // The manual deletion window closed after a deletion: the screen closes too.
  virtual void CloseAfterDeletion() = 0;
};

// Shows a window that deletes itself when it closes (Qt::WA_DeleteOnClose) application-modally and
// returns once it is gone.
void ShowModalUntilDeleted(QWidget& window);
