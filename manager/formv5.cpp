/*
 * Builds the display-limit prompt from the designed Count prompt and runs it modally. Button1Click
 * checks the typed text against the range read back from Label1's current text, sets Tag to 1 and
 * accepts. done restores Edit1 from Edit1Hint on every other way out, including a scripted run.
 */
#include "manager/formv5.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/core/displaylimit.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

TFormV5::TFormV5(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TFormV5"));
  // The title and label come from the Count kind's designed prompt.
  const TPeriodPrompt designed = PeriodPrompt(TPeriodKind::Count);
  setWindowTitle(FromCp932(designed.Caption));
  Label1 = new QLabel(FromCp932(designed.Label), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(10);  // Ctrl+A selects the whole text, as a line edit does anyway
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button1->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TFormV5::Button1Click);
}

void TFormV5::ShowModal() {
  if (TMessageService::ScriptedModal("TFormV5")) {
    // done with Tag still 0 puts Edit1Hint back into Edit1, so a scripted run leaves the caller
    // the starting value without showing anything.
    done(QDialog::Rejected);
    return;
  }
  exec();
}

void TFormV5::Button1Click() {
  int value = 0;
  // A non-empty refusal means the text is not a number in range, and the prompt stays open.
  const std::string refusal = CheckPeriodInput(ToCp932(Label1->text()), ToCp932(Edit1->text()), value);
  if (!refusal.empty()) {
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = refusal;
    box.Icon = TMessageIcon::Warning;
    TMessageService::Show(box, this);
    return;
  }
  // Tag must be set before accept, because accept calls done, which checks it.
  Tag = 1;
  accept();
}

void TFormV5::done(int result) {
  // FormClose: every way out but an accepted OK leaves the starting value.
  if (Tag != 1) Edit1->setText(FromCp932(Edit1Hint));
  QDialog::done(result);
}
