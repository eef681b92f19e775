/*
 * Builds the comment editor. Its width is fixed at 417 and its height comes from Edit1's and
 * Button1's size hints, so it follows the font. Button1Click converts the text to CP932 into
 * Edit1Hint and accepts; Button2Click rejects. The caller tells the outcome by comparing Edit1Hint
 * with the value it put there.
 */
#include "manager/formv8.h"

#include <QLineEdit>
#include <QPushButton>

#include "manager/core/logfileedit.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace {

constexpr int kClientWidth = 417;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;

}  // namespace

TFormV8::TFormV8(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TFormV8"));
  setWindowTitle(FromCp932("コメントの編集"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // The length limit is the same kMaxCommentLength that the comment writer works with.
  Edit1->setMaxLength(static_cast<int>(kMaxCommentLength));  // Ctrl+A selects the whole text, as a line edit does anyway
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button1->setAutoDefault(true);
  Button2 = new QPushButton(FromCp932("キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TFormV8::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFormV8::Button2Click);
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
}

void TFormV8::LayoutForFont() {
  const int editHeight = Edit1->sizeHint().height();
  const int buttonHeight = Button1->sizeHint().height();
  Edit1->setGeometry(kMargin, kMargin, kClientWidth - 2 * kMargin, editHeight);
  // geometry().bottom() is top+height−1, so +1 gives the first free pixel and the gap is 8. For
  // example, an edit height of 21 gives bottom 28 and buttonTop 38.
  const int buttonTop = Edit1->geometry().bottom() + 1 + 8;
  Button2->setGeometry(kClientWidth - kMargin - kButtonWidth, buttonTop, kButtonWidth, buttonHeight);
  // Button2 starts at 417−8−75 = 334, and Button1 at 334−8−75 = 251.
  Button1->setGeometry(Button2->x() - 8 - kButtonWidth, buttonTop, kButtonWidth, buttonHeight);
  // The client height ends 5 pixels below the buttons.
  setFixedSize(kClientWidth, Button1->geometry().bottom() + 1 + 5);
  GrowToWholeTexts(*this);
}

void TFormV8::ShowModal() {
  // A scripted run closes it at once: Edit1Hint stays, as after "キャンセル".
  if (!TMessageService::ScriptedModal("TFormV8")) exec();
}

void TFormV8::Button1Click() {
  // Stored before accept, so Edit1Hint already holds the new text when exec returns.
  Edit1Hint = ToCp932(Edit1->text());
  accept();
}

void TFormV8::Button2Click() { reject(); }
