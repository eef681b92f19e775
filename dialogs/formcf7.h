// TFormCF7: the element dialog. A small non-modal window in which the user composes one condition
// of a rule file (field, value, criterion, case and required boxes); its register button checks the
// entry (dialogs/core/ruleelement.h), asks, shows the normalised entry in its controls and appends
// the element line to the rule-file manager's element list, or puts it in place of the selected
// element in edit mode. The dialog stays open with its contents, ready for the next element.
//
// The manager (TFormCF6) that owns it sets its mode, caption and contents; a dialog built without a
// manager writes nothing.
#pragma once

#include <QWidget>

#include "dialogs/core/ruleelement.h"
#include "platform/paths.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormCF6;

class TFormCF7 : public QWidget {
  Q_OBJECT

 public:
  // Built hidden, owned by the rule-file manager (the management screen's opener builds it beside the
  // screen), which it introduces itself to.
  explicit TFormCF7(const TAppPaths& paths, TFormCF6* manager = nullptr);

  // The controls as an entry, and an entry shown in the controls.
  TElementEntry Entry() const;
  void ShowEntry(const TElementEntry& entry);

  // The register command: checks, question, normalisation, notes, the line into the manager.
  void Button1Click();
  // The value a field choice sets ("<attachment>" empties it, "<size>" sets "100").
  void ComboBoxF2Change(const QString& text);
  // Places the controls for the fonts of the dialog and its value box: the designed places and
  // sizes (client area 553 x 113), grown where a larger font needs room, so that every criterion
  // shows whole. Where that would be wider than the screen (RoomOnScreen), the buttons move to the
  // row of the boxes or below it and the criterion's label above its list, the window as wide as
  // the screen allows.
  void LayoutForFont();

  // The mode: 0 add an element, 1 replace the manager's selected element.
  int Tag = 0;

  QLabel *Label1, *Label2, *Label3;
  QComboBox* ComboBoxF2;  // field
  QLineEdit* EditF2;      // value
  QComboBox* ComboBoxF3;  // criterion
  QCheckBox* CheckBoxF1;  // case
  QCheckBox* CheckBoxF2;  // required
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  // Writes [FORM_FGY] POS_X and POS_Y, whatever the window state.
  void closeEvent(QCloseEvent* event) override;

 private:
  TAppPaths paths_;
  TFormCF6* manager_;  // its owner: outlives it
};
