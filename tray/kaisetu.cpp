/*
 * Shows a fixed-size, always-on-top dialog holding one painted picture and an OK button. The
 * picture is drawn once, in the constructor, by HintPicture. ShowModal runs the dialog until OK
 * closes it, unless a scripted run takes the modal over.
 */
#include "tray/kaisetu.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

// The hint picture: the tray menu as it opens from the icon, with a callout saying that every
// operation starts with a right click on the resident icon.
QPixmap HintPicture() {
  // The size matches Image1's geometry, so the label shows the picture unscaled.
  QPixmap picture(320, 336);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);

  // The menu.
  const QRect menu(96, 120, 200, 156);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(QColor(240, 240, 240));
  p.drawRect(menu);
  const char* const items[] = {"Tarnwick の管理(S)...", "メールの手動チェック(C)", "自動チェックの停止(P)",
                               "ツールの実行(T)", "バージョン情報(A)...", "Tarnwick の終了(X)"};
  p.setPen(Qt::black);
  // Six rows 24 pixels apart, starting 8 below the top: 8 + 5 × 24 + 20 = 148 pixels, inside the
  // menu's 156.
  int y = menu.top() + 8;
  for (const char* item : items) {
    p.drawText(QRect(menu.left() + 12, y, menu.width() - 16, 20), Qt::AlignVCenter | Qt::AlignLeft, FromCp932(item));
    y += 24;
  }

  // The task bar with the icon and the pointer on it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(212, 208, 200));
  // The task bar fills the bottom 36 pixels, from 300 to 336.
  p.drawRect(0, 300, 320, 36);
  const QRect icon(268, 308, 20, 20);
  p.setBrush(QColor(0, 128, 192));
  p.drawEllipse(icon);
  p.setPen(Qt::white);
  p.drawText(icon, Qt::AlignCenter, QStringLiteral("T"));
  p.setPen(QPen(QColor(192, 0, 0), 2));
  // The pointer line runs from the icon's centre (277, 317) to (275, 275), near the menu's bottom
  // right corner.
  p.drawLine(icon.center(), QPoint(menu.right() - 20, menu.bottom()));

  // The callout.
  const QRect callout(8, 8, 304, 96);
  p.setPen(QPen(QColor(192, 0, 0), 2));
  p.setBrush(QColor(255, 255, 224));
  p.drawRoundedRect(callout, 8, 8);
  p.setPen(Qt::black);
  // The text is inset 10 pixels left and right and 6 top and bottom, and word-wrapped inside the
  // callout.
  p.drawText(callout.adjusted(10, 6, -10, -6), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
             FromCp932("Tarnwick の全ての操作は、常駐アイコンを右クリックして表示されるメニューから行います。"));
  return picture;
}

}  // namespace

TFormKaisetu::TFormKaisetu(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("TFormKaisetu"));
  setWindowTitle(FromCp932("Tarnwick Hint"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  // 425 = 8 + 320 for the picture, then 8 + 81 for the button, then 8. 353 = 8 + 336 + 9; the
  // button ends at 345.
  setFixedSize(425, 353);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(HintPicture());
  Image1->setGeometry(8, 8, 320, 336);

  Button1 = new QPushButton(FromCp932("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(336, 324, 81, 21);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TFormKaisetu::Button1Click);

  // The dialog is centred on the primary screen's full geometry. With no screen it stays where Qt
  // places it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TFormKaisetu::ShowModal() {
  // When the scripted-run check answers true, exec is skipped and the dialog never shows.
  if (TMessageService::ScriptedModal("TFormKaisetu")) return;
  exec();
}

// Closing ends exec, so ShowModal returns.
void TFormKaisetu::Button1Click() { close(); }
