/*
 * Builds the tool dialog: it reads the ten [TOOL] slots once into Slots, fills ComboBox1 with one
 * line per slot and shows slot 0 in the edits. ComboBox1Change copies the chosen slot into the
 * edits. Button2Click writes the edits to the settings file through StoreToolSlot, emptying them
 * first for a delete. Only after a successful write does it update Slots and the slot's combo
 * line, so the dialog's copy follows the file. event sends status tips to StatusBar1 while the
 * dialog is active. LayoutForFont keeps the width at 460 and takes the height from the controls'
 * size hints.
 */
#include "manager/formv6.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <algorithm>

#include "app/help.h"
#include "manager/programbrowser.h"
#include "platform/cp932.h"
#include "settings/settings.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace {

// The client width is fixed; only the height follows the font.
constexpr int kClientWidth = 460;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kTextMax = 1000;

// The control's hint: no tooltip, the text after "|" in the status bar.
void SetHint(QWidget* control, const char* hint) {
  // The tooltip is cleared so that hovering shows the hint only in the status bar.
  control->setToolTip(QString());
  // Every hint given here begins with "|", and substr(1) drops that first character.
  control->setStatusTip(FromCp932(std::string(hint).substr(1)));
}

}  // namespace

TFormV6::TFormV6(const TAppPaths& paths, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      paths_(paths) {
  setObjectName(QStringLiteral("TFormV6"));
  SetHelpContext(this, kHelpScreenTools);
  setWindowTitle(FromCp932("ツールの登録 - 管理画面メニュー用"));
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(kTextMax);  // Ctrl+A selects the whole text, as a line edit does anyway
    return e;
  };
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(FromCp932(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    // No button is made default, and with auto-default off the focus never makes one default
    // either.
    b->setAutoDefault(false);
    return b;
  };
  Label1 = label("Label1", "登録番号 ：");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // All ten slots show in the drop-down list without scrolling.
  ComboBox1->setMaxVisibleItems(kToolSlots);
  Label2 = label("Label2", "ツール ： 実行プログラム，フォルダ，ドキュメント，インターネットリソース等を指定");
  Edit2 = edit("Edit2");
  Label3 = label("Label3", "表示名 ： ツールの表示名を指定");
  Edit1 = edit("Edit1");
  Button1 = button("Button1", "参照(&B)");
  Button2 = button("Button2", "登録(&S)");
  Button3 = button("Button3", "削除(&D)");
  Button4 = button("Button4", "キャンセル");
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // Each label shares its control's hint, so hovering over either one shows it.
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(ComboBox1)}) SetHint(w, "|登録番号を選択する");
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2)})
    SetHint(w, "|実行プログラム（*.exe）やインターネットリソース（*.url）（http://...）等を指定する");
  for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit1)})
    SetHint(w, "|ツールの表示名（実行プログラムやウェブサイトの名称等）を指定する");

  // Created once and reused by each "参照(&B)".
  OpenDialog1 = NewProgramBrowser(this);

  // Slots is read only here; afterwards only a successful Button2Click changes it.
  Slots = ReadToolSlots(SettingsIni(paths_));
  for (int slot = 0; slot < kToolSlots; ++slot) ComboBox1->addItem(FromCp932(ToolSlotLine(slot, Slots.Names[slot])));
  ComboBox1->setCurrentIndex(0);
  // Called directly because setCurrentIndex does not emit activated.
  ComboBox1Change();

  // activated fires only on a user's choice, so the setCurrentIndex in Button2Click does not
  // reload the edits.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  // Delete shares Button2Click, which tells the two apart by the sender.
  connect(Button3, &QPushButton::clicked, this, [this] { Button2Click(Button3); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  LayoutForFont();
  KeepTextsWhole(*this, [this] { LayoutForFont(); });
}

void TFormV6::LayoutForFont() {
  const int width = kClientWidth - 2 * kMargin;
  auto place = [&](QWidget* w, int top, int height = -1) {
    w->setGeometry(kMargin, top, width, height < 0 ? w->sizeHint().height() : height);
    return top + w->height();
  };
  // Label1 sits 4 pixels below the top. The controls after it are placed from the bottom returned
  // by place.
  Label1->setGeometry(kMargin, 4, width, Label1->sizeHint().height());
  int bottom = place(ComboBox1, Label1->height() + 8);
  // The tool's long caption breaks into lines where on one line it would make the window wider
  // than its screen has room for (a large font on a laptop's screen).
  Label2->setWordWrap(false);
  // Wrapping is switched off first so that sizeHint gives the one-line width. For a one-line width
  // of 500, 8+500+8 = 516 exceeds 460, so the label wraps unless WidestWindow is at least 516.
  Label2->setWordWrap(2 * kMargin + Label2->sizeHint().width() > std::max(kClientWidth, WidestWindow(*this)));
  // A wrapped label takes the height its text needs at width 444.
  bottom = place(Label2, bottom + 4, Label2->wordWrap() ? Label2->heightForWidth(width) : -1);
  bottom = place(Edit2, bottom + 4);
  bottom = place(Label3, bottom + 4);
  bottom = place(Edit1, bottom + 4);
  const int buttonTop = bottom + 8;
  const int buttonHeight = Edit1->height() + 1;
  Button1->setGeometry(kMargin, buttonTop, kButtonWidth, buttonHeight);
  // Here left = 460−8−225−16 = 211. The three buttons start at 211, 294 and 377, and the last ends
  // 8 pixels short of the right edge.
  int left = kClientWidth - kMargin - 3 * kButtonWidth - 2 * 8;
  for (QPushButton* b : {Button2, Button3, Button4}) {
    b->setGeometry(left, buttonTop, kButtonWidth, buttonHeight);
    left += kButtonWidth + 8;
  }
  // The status bar's own height leaves out its message, which a large font makes higher.
  const int barHeight = std::max(StatusBar1->sizeHint().height(), StatusBar1->fontMetrics().height() + 4);
  // At least 27 pixels are kept below the buttons, or the bar's height plus 8 if that is more.
  const int clientHeight = buttonTop + buttonHeight + std::max(27, barHeight + 8);
  StatusBar1->setGeometry(0, clientHeight - barHeight, kClientWidth, barHeight);
  setFixedSize(kClientWidth, clientHeight);
  GrowToWholeTexts(*this);
}

void TFormV6::ShowModal() {
  if (!TMessageService::ScriptedModal("TFormV6")) exec();
}

bool TFormV6::event(QEvent* e) {
  // Tips arriving while the dialog is not the active window go on to QDialog's own handling.
  if (e->type() == QEvent::StatusTip && isActiveWindow()) {
    StatusBar1->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QDialog::event(e);
}

void TFormV6::ComboBox1Change() {
  const int slot = ComboBox1->currentIndex();
  // currentIndex is −1 only for an empty combo box.
  if (slot < 0) return;
  Edit1->setText(FromCp932(Slots.Names[slot]));
  Edit2->setText(FromCp932(Slots.Commands[slot]));
}

void TFormV6::Button1Click() {
  // In a scripted run no file chooser opens and the command stays as it is.
  if (TMessageService::ScriptedModal("OpenDialog1")) return;
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  Edit2->setText(OpenDialog1->selectedFiles().front());
}

void TFormV6::Button2Click(QObject* sender) {
  const int slot = ComboBox1->currentIndex();
  if (slot < 0) {
    TMessageService::ShowTarnwick(this, "登録番号が指定されていません。", TMessageIcon::Warning);
    return;
  }
  // A delete stores an empty name and command, after the user confirms with OK.
  if (sender == Button3) {
    if (TMessageService::ShowTarnwick(this, "ツールを削除しても宜しいですか？", TMessageIcon::Question,
                                      TMessageButtons::OkCancel) != kMrOk)
      return;
    Edit1->clear();
    Edit2->clear();
  } else if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
    TMessageService::ShowTarnwick(this, "表示名またはツールが指定されていません。", TMessageIcon::Warning);
    return;
  }
  const std::string name = ToCp932(Edit1->text());
  const std::string command = ToCp932(Edit2->text());
  tarn::IniFile ini = SettingsIni(paths_);
  // On a failed write, Slots, the combo line and the edits all keep their current state.
  if (!StoreToolSlot(ini, slot, name, command)) {
    TMessageService::ShowTarnwick(this, "設定の書き込みに失敗しました。\n" + tarn::PathText(ini.Path()), TMessageIcon::Error);
    return;
  }
  Slots.Names[slot] = name;
  Slots.Commands[slot] = command;
  ComboBox1->setItemText(slot, FromCp932(ToolSlotLine(slot, name)));
  ComboBox1->setCurrentIndex(slot);
  // The name is empty only after a delete, which gets no closing box.
  if (!name.empty()) TMessageService::ShowTarnwick(this, "ツールを登録しました。", TMessageIcon::Information);
}

void TFormV6::Button4Click() { close(); }
