/*
 * Lets the user compose one rule element in fixed-position controls and, on register, turn it into
 * a line in the owning manager's element list. The constructor creates every control, sizes them
 * once with LayoutForFont, then wires the signals and introduces the dialog to the manager.
 * Button1Click runs Entry, CheckElementEntry, a confirmation box, NormaliseElementEntry and
 * ShowEntry in that order, so the controls end up showing the normalised entry. Tag and the
 * manager's selected row together decide whether a row is replaced or appended. closeEvent stores
 * the window position in the settings file.
 */
#include "dialogs/formcf7.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "app/help.h"
#include "dialogs/core/rulemanager.h"
#include "dialogs/formcf6.h"
#include "settings/settings.h"
#include "tray/cancelkey.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"

// The manager is the Qt parent, so the dialog is destroyed with it; the flags make it a separate
// fixed-size window with minimise and close buttons.
TFormCF7::TFormCF7(const TAppPaths& paths, TFormCF6* manager)
    : QWidget(manager, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      paths_(paths),
      manager_(manager) {
  setObjectName(QStringLiteral("TFormCF7"));
  SetHelpContext(this, kHelpRuleElement);
  setWindowTitle(FromCp932("要素登録"));
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  Label1 = label("Label1", "指定フィールド");
  ComboBoxF2 = new QComboBox(this);
  ComboBoxF2->setObjectName(QStringLiteral("ComboBoxF2"));
  // Editable with NoInsert, so the user may type a field name that is not in the list, and typed
  // names are never added to it.
  ComboBoxF2->setEditable(true);
  ComboBoxF2->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxF2->setMaxVisibleItems(20);
  for (const char* field : kElementFields) ComboBoxF2->addItem(FromCp932(field));
  ComboBoxF2->lineEdit()->setMaxLength(1000);
  // Index -1 starts the field empty; this runs before editTextChanged is connected, so
  // ComboBoxF2Change does not fire for it.
  ComboBoxF2->setCurrentIndex(-1);
  Label2 = label("Label2", "指定文字列");
  EditF2 = new QLineEdit(this);
  EditF2->setObjectName(QStringLiteral("EditF2"));
  EditF2->setMaxLength(1000);
  Label3 = label("Label3", "真偽の基準");
  ComboBoxF3 = new QComboBox(this);
  ComboBoxF3->setObjectName(QStringLiteral("ComboBoxF3"));
  ComboBoxF3->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (const char* criterion : kElementCriteria) ComboBoxF3->addItem(FromCp932(criterion));
  CheckBoxF1 = new QCheckBox(FromCp932("大文字と小文字を区別"), this);
  CheckBoxF1->setObjectName(QStringLiteral("CheckBoxF1"));
  CheckBoxF2 = new QCheckBox(FromCp932("条件成立の必須要素"), this);
  CheckBoxF2->setObjectName(QStringLiteral("CheckBoxF2"));
  Button1 = new QPushButton(FromCp932("登録(&S)"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(FromCp932("キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Must come after every control exists, because the layout reads each control's sizeHint.
  LayoutForFont();
  // Ctrl+A in EditF2 selects the whole value: the line edit's own key.
  connect(ComboBoxF2, &QComboBox::editTextChanged, this, [this](const QString& text) { ComboBoxF2Change(text); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Closing rather than hiding routes Cancel through closeEvent, which saves the position.
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
  SetCancelButton(this, Button2);
  if (manager_) manager_->AttachElementDialog(this);
}

void TFormCF7::LayoutForFont() {
  // The design: the field and the value with their labels above them, the criterion with its
  // label before it and the two buttons after it, the two boxes below; 8 pixels from the edges.
  const int labelHeight = Label1->sizeHint().height();
  // Row and button sizes take the design's pixels as minimums and grow only when the font's size
  // hints need more.
  const int rowHeight = std::max({24, ComboBoxF2->sizeHint().height(), EditF2->sizeHint().height(),
                                  ComboBoxF3->sizeHint().height()});
  const int buttonWidth = std::max({75, Button1->sizeHint().width(), Button2->sizeHint().width()});
  const int buttonHeight = std::max(25, rowHeight + 1);
  const int buttonsWidth = 2 * buttonWidth + 4;
  const int fieldTop = std::max(22, 6 + labelHeight);
  const int criterionTop = std::max(52, fieldTop + rowHeight + 6);
  const int criterionLeft = std::max(80, 8 + Label3->sizeHint().width() + 6);
  const int criterionWidth = std::max(303, ComboBoxF3->sizeHint().width());
  const int boxHeight = std::max({20, CheckBoxF1->sizeHint().height(), CheckBoxF2->sizeHint().height()});
  const int caseWidth = std::max(180, CheckBoxF1->sizeHint().width());
  const int requiredLeft = std::max(196, 8 + caseWidth + 8);
  const int requiredWidth = std::max(180, CheckBoxF2->sizeHint().width());

  // Where a large font makes the design's row of the criterion and the buttons wider than the
  // screen, the buttons move to the boxes' row, or below it, and the criterion's label above its
  // list; the window is never wider than the screen, and the list as wide as the window allows.
  const int designWidth = std::max(553, criterionLeft + criterionWidth + 8 + buttonsWidth + 8);
  const QSize room = RoomOnScreen(*this);
  // When RoomOnScreen reports no width, the design width is taken as the limit, so the first
  // branch is used.
  const int widest = room.width() > 0 ? room.width() : designWidth;
  int clientWidth = designWidth, boxesTop = 0, buttonsLeft = 0, buttonsTop = 0, listLeft = criterionLeft,
      listTop = criterionTop, bottom = 0;
  if (designWidth <= widest) {
    buttonsLeft = criterionLeft + criterionWidth + 8;
    buttonsTop = criterionTop;
    // At design sizes: 52 + 25 + 9 = 86, with the boxes 20 high, giving bottom 106.
    boxesTop = std::max(86, criterionTop + buttonHeight + 9);
    bottom = boxesTop + boxHeight;
  } else {
    // Width needed to put the buttons beside the boxes: 196 + 180 + 8 + 154 + 8 = 546 at design
    // sizes.
    const int besideBoxes = requiredLeft + requiredWidth + 8 + buttonsWidth + 8;
    const bool labelBeside = criterionLeft + criterionWidth + 8 <= widest;
    // The width is never below 553 and never above the screen room; the window is only as wide as
    // the arrangement chosen below needs.
    clientWidth = std::min(widest, std::max({553, labelBeside ? criterionLeft + criterionWidth + 8 : criterionWidth + 16,
                                             besideBoxes <= widest ? besideBoxes : requiredLeft + requiredWidth + 8}));
    // The label moves above the list and the list starts at the left margin, freeing the label's
    // width for the list.
    if (!labelBeside) {
      listLeft = 8;
      listTop = criterionTop + labelHeight + 4;
    }
    boxesTop = listTop + rowHeight + 9;
    const int boxesRow = std::max(boxHeight, buttonHeight);
    // Buttons and boxes share one row, each vertically centred in the taller of the two heights.
    if (besideBoxes <= clientWidth) {
      buttonsTop = boxesTop + (boxesRow - buttonHeight) / 2;
      boxesTop += (boxesRow - boxHeight) / 2;
      bottom = boxesTop + boxHeight;
    } else {
      // Otherwise the buttons drop to their own row, 9 pixels below the boxes.
      buttonsTop = boxesTop + boxHeight + 9;
      bottom = buttonsTop + buttonHeight;
    }
    // In both narrow layouts the buttons are right-aligned with an 8-pixel margin.
    buttonsLeft = clientWidth - 8 - buttonsWidth;
  }

  Label1->setGeometry(8, 6, Label1->sizeHint().width(), labelHeight);
  ComboBoxF2->setGeometry(8, fieldTop, 185, rowHeight);
  Label2->setGeometry(201, 6, Label2->sizeHint().width(), labelHeight);
  // The value box stretches from its fixed left edge to the right margin, so it absorbs any extra
  // width.
  EditF2->setGeometry(201, fieldTop, clientWidth - 8 - 201, rowHeight);
  // Beside the list the label is centred on the row; above it, the label sits at the row's top.
  if (listTop == criterionTop) Label3->setGeometry(8, criterionTop + (rowHeight - labelHeight) / 2, Label3->sizeHint().width(), labelHeight);
  else Label3->setGeometry(8, criterionTop, Label3->sizeHint().width(), labelHeight);
  // The list is clipped to the client area; its drop-down view is widened separately below.
  ComboBoxF3->setGeometry(listLeft, listTop, std::min(criterionWidth, clientWidth - 8 - listLeft), rowHeight);
  // A list narrower than its criteria still shows them whole when it drops down.
  ComboBoxF3->view()->setMinimumWidth(criterionWidth);
  Button1->setGeometry(buttonsLeft, buttonsTop, buttonWidth, buttonHeight);
  Button2->setGeometry(buttonsLeft + buttonWidth + 4, buttonsTop, buttonWidth, buttonHeight);
  CheckBoxF1->setGeometry(8, boxesTop, caseWidth, boxHeight);
  CheckBoxF2->setGeometry(requiredLeft, boxesTop, requiredWidth, boxHeight);
  // At design sizes 106 + 7 = 113, the designed client height, which is also the minimum.
  setFixedSize(clientWidth, std::max(113, bottom + 7));
}

TElementEntry TFormCF7::Entry() const {
  TElementEntry e;
  e.Field = ToCp932(ComboBoxF2->currentText());
  e.Value = ToCp932(EditF2->text());
  // currentIndex is -1 when no criterion is chosen; that is stored as criterion 0.
  e.Criterion = std::max(0, ComboBoxF3->currentIndex());
  e.CaseSensitive = CheckBoxF1->isChecked();
  e.Required = CheckBoxF2->isChecked();
  return e;
}

void TFormCF7::ShowEntry(const TElementEntry& e) {
  // The field goes in first: setEditText triggers ComboBoxF2Change, which may overwrite the value
  // box, and the next line then restores the entry's own value.
  ComboBoxF2->setEditText(FromCp932(e.Field));
  EditF2->setText(FromCp932(e.Value));
  ComboBoxF3->setCurrentIndex(e.Criterion);
  CheckBoxF1->setChecked(e.CaseSensitive);
  CheckBoxF2->setChecked(e.Required);
}

void TFormCF7::ComboBoxF2Change(const QString& text) {
  // Fields with no preset value leave the value box as the user typed it.
  if (std::optional<std::string> value = ValueForField(ToCp932(text))) EditF2->setText(FromCp932(*value));
}

void TFormCF7::Button1Click() {
  TElementEntry e = Entry();
  // Tag 1 is edit mode; replacing also needs a selected row from the manager, else -1.
  const bool edit = Tag == 1;
  const int selected = manager_ ? manager_->SelectedElement() : -1;
  // The second argument tells the check that edit mode has no selected element to replace.
  const TElementVerdict verdict = CheckElementEntry(e, edit && selected < 0);
  // An ignored entry returns with no message and changes nothing.
  if (verdict.Check == TElementCheck::Ignored) return;
  if (verdict.Check == TElementCheck::Refused) {
    TMessageService::Show(TarnwickBox(verdict.Message, TMessageIcon::Warning), this);
    return;
  }
  if (TMessageService::Show(ElementConfirmation(edit), this) != kMrOk) return;
  // Normalisation happens only after the user confirms; any notes it returns are shown one per box
  // after the controls are updated.
  const std::vector<std::string> notes = NormaliseElementEntry(e);
  ShowEntry(e);
  for (const std::string& note : notes) TMessageService::Show(TarnwickBox(note, TMessageIcon::Information), this);
  // Without a manager the dialog only shows the normalised entry.
  if (!manager_) return;
  const QString line = FromCp932(ElementLine(e));
  QListWidget* list = manager_->ListBoxF2;
  {
    // The list's signals are blocked while its text changes; the command states are refreshed
    // explicitly afterwards instead.
    const QSignalBlocker quiet(list);
    // A selection at or past the list's end falls through to appending a new row.
    if (edit && selected < list->count()) list->item(selected)->setText(line);
    else list->addItem(line);
  }
  manager_->UpdateCommandStates();
}

void TFormCF7::closeEvent(QCloseEvent* event) {
  // The position is written on every close before the base handler runs.
  tarn::IniFile ini = SettingsIni(paths_);
  ini.WriteInteger("FORM_FGY", "POS_X", x());
  ini.WriteInteger("FORM_FGY", "POS_Y", y());
  QWidget::closeEvent(event);
}
