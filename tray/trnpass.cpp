/*
 * Builds the administrator password prompt as a fixed-size dialog with controls at fixed places,
 * and runs it modally through Ask. The answer travels in Tag: Ask sets it to 1 before showing the
 * dialog, OK sets it to 0 and closes, and Cancel or the close box only close. Ask fills the field
 * first, places the dialog, then reads the typed text back as CP932 and empties the field.
 */
#include "tray/trnpass.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>


#include "tray/msgbox.h"
#include "tray/qtext.h"

Ttrnpass::Ttrnpass(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Ttrnpass"));
  setWindowTitle(QStringLiteral("Tarnwick"));
  setFixedSize(273, 85);
  Label1 = new QLabel(FromCp932("管理者パスワードを入力して下さい。"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(16, 8, 241, 16);
  Label2 = new QLabel(FromCp932("パスワード ："), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(16, 33, 80, 16);
  MaskEdit1 = new QLineEdit(this);
  MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
  MaskEdit1->setEchoMode(QLineEdit::Password);
  // Every character shows as "*", as the Windows mask edit drew it.
  MaskEdit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  MaskEdit1->setGeometry(96, 30, 161, 21);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button1->setGeometry(96, 56, 75, 23);
  Button2 = new QPushButton(FromCp932("キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(182, 56, 75, 23);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void Ttrnpass::Button1Click() {
  // Ask reads a Tag of 0 as OK. Cancel and the close box leave the 1 it set.
  Tag = 0;
  close();
}

void Ttrnpass::Button2Click() { close(); }

bool Ttrnpass::Ask(int x, int y, std::string& text, QWidget* owner) {
  Ttrnpass prompt(owner);
  prompt.MaskEdit1->setText(FromCp932(text));
  // This area is used only when there is no primary screen.
  QRect area(0, 0, 1280, 1024);
  if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->geometry();
  if (x == -999999 && y == -999999)
    prompt.move(area.center() - QPoint(prompt.width() / 2, prompt.height() / 2));
  else
    prompt.move(x - prompt.width() / 2, y - prompt.height() / 2);
  prompt.Tag = 1;
  // A scripted run returns false before exec, so text is left unchanged.
  if (TMessageService::ScriptedModal("Ttrnpass")) return false;
  prompt.exec();
  // Text is written back even when the prompt was cancelled.
  text = ToCp932(prompt.MaskEdit1->text());
  // The typed text leaves the field as soon as it has been handed over.
  prompt.MaskEdit1->clear();
  return prompt.Tag == 0;
}
