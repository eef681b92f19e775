#include "tray/aboutbox.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gnu/libc-version.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <cstdio>
#include <ctime>

#include "platform/cp932.h"
#include "platform/strutil.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tray/desktopopen.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

std::function<void(const std::string&)>& LinkOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

void OpenAddress(const std::string& address) {
  if (address.empty()) return;
  if (LinkOpener()) {
    LinkOpener()(address);
    return;
  }
  // A failure (no browser, no mail program) is not reported, as the shell's was not.
  OpenOnDesktop(tarn::FileSystemName(address), [](bool) {});
}

// "{year}" of a notice filled in.
std::string NoticeWithYear(const std::string& notice, const std::string& year) {
  std::string text = notice;
  StrReplaceEachOnce(text, "{year}", year);
  return text;
}

// The year the program was built ("Mmm dd yyyy"): the notice's year when the program file is not
// where it is looked for.
std::string BuildYear() { return std::string(__DATE__).substr(7, 4); }

// The local year of a file's last change; empty when the file cannot be looked at.
std::string FileYear(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::tm local{};
  const std::time_t when = st.st_mtime;
  if (!::localtime_r(&when, &local)) return {};
  char year[16];
  std::snprintf(year, sizeof year, "%04d", local.tm_year + 1900);
  return year;
}

// PCRE2's version and release date as the linked library reports them ("10.42 2022-12-11").
void RegexLibrary(std::string& version, std::string& date) {
  char text[64] = {};
  const int length = pcre2_config(PCRE2_CONFIG_VERSION, nullptr);
  if (length <= 0 || static_cast<size_t>(length) > sizeof text || pcre2_config(PCRE2_CONFIG_VERSION, text) < 0) return;
  const std::string all(text);
  const size_t space = all.find(' ');
  version = all.substr(0, space);
  if (space != std::string::npos) date = all.substr(space + 1);
  if (date.size() == 10 && date[4] == '-' && date[7] == '-') date[4] = date[7] = '/';
}

// The program icon, 32 x 32: the application's own when it has one, else the tray's drawn mark.
QPixmap ProgramPicture() {
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon.pixmap(32, 32);
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 112, 192));
  p.drawEllipse(2, 2, 28, 28);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(18);
  p.setFont(font);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("T"));
  return pixmap;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const std::string& text) {
  auto* label = new QLabel(FromCp932(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// A link: the address in blue, underlined, with a flat button lying over it 2 pixels larger on
// every side. An empty address shows nothing and its button is off.
QToolButton* MakeLink(QWidget* parent, QLabel* label, const char* buttonName) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  label->adjustSize();
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(buttonName));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"
                                       "QToolButton:hover { border: 1px solid palette(mid); }"));
  button->setGeometry(label->geometry().adjusted(-2, -2, 2, 2));
  button->setEnabled(!label->text().isEmpty());
  button->raise();
  return button;
}

}  // namespace

TAboutTexts& AboutTexts() {
  static TAboutTexts texts;
  return texts;
}

void SetAboutLinkOpener(std::function<void(const std::string&)> opener) { LinkOpener() = std::move(opener); }

TAboutBoxTrn::TAboutBoxTrn(QWidget* owner, const TAppPaths& paths)
    // A dialog's frame: a title and the close box, no minimise or maximise button. Without
    // CustomizeWindowHint the window manager is told to give the full set of buttons.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  const TAboutTexts& texts = AboutTexts();
  setObjectName(QStringLiteral("AboutBoxTrn"));
  setWindowTitle(FromCp932("バージョン情報"));
  QFont font;
  font.setFamilies(FontFamiliesFor("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  setFont(font);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);
  Panel1->setGeometry(8, 8, 321, 181);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(8, 8, 32, 32);
  ProgramIcon->setPixmap(ProgramPicture());

  ProductName = MakeLabel(Panel1, "ProductName", 48, 8, "Tarnwick Version");

  // The engine's version v as v / 100 "." v % 100.
  char engine[64];
  const int v = Pop3EngineVersion();
  std::snprintf(engine, sizeof engine, "POP3 Engine Version %d.%02d", v / 100, v % 100);
  nMailVersion = MakeLabel(Panel1, "nMailVersion", 48, 24, engine);

  std::string programYear = FileYear(paths.At("tarnwk"));
  if (programYear.empty()) programYear = BuildYear();
  Copyright = MakeLabel(Panel1, "Copyright", 48, 40, NoticeWithYear(texts.ProgramNotice, programYear));

  Label1 = MakeLabel(Panel1, "Label1", 48, 56, texts.SupportAddress);
  SpeedButton1 = MakeLink(Panel1, Label1, "SpeedButton1");
  Label2 = MakeLabel(Panel1, "Label2", 48, 72, texts.HomePage);
  SpeedButton2 = MakeLink(Panel1, Label2, "SpeedButton2");
  Label7 = MakeLabel(Panel1, "Label7", 48, 88, texts.BoardPage);
  SpeedButton3 = MakeLink(Panel1, Label7, "SpeedButton3");

  Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  Bevel1->setGeometry(46, 104, 266, 2);

  // The libraries in place of the Windows DLLs: PCRE2 for the regular expressions, glibc's iconv
  // for UTF-7 and UTF-8.
  std::string regexVersion, regexDate;
  RegexLibrary(regexVersion, regexDate);
  std::string regexLine = "PCRE2 " + regexVersion;
  if (!regexDate.empty()) regexLine += " （" + regexDate + "）";
  Label3 = MakeLabel(Panel1, "Label3", 48, 112, regexLine);
  const std::string regexYear = regexDate.size() >= 4 ? regexDate.substr(0, 4) : BuildYear();
  Label4 = MakeLabel(Panel1, "Label4", 48, 128, NoticeWithYear(texts.RegexNotice, regexYear));
  Label5 = MakeLabel(Panel1, "Label5", 48, 144, std::string("glibc iconv Version ") + gnu_get_libc_version());
  Label6 = MakeLabel(Panel1, "Label6", 48, 160, texts.CharsetNotice);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(128, 200, 81, 21);
  OKButton->setDefault(true);

  LayOutRows();

  connect(SpeedButton1, &QToolButton::clicked, this, &TAboutBoxTrn::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TAboutBoxTrn::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TAboutBoxTrn::SpeedButton3Click);
  connect(OKButton, &QPushButton::clicked, this, &TAboutBoxTrn::OKButtonClick);
}

void TAboutBoxTrn::LayOutRows() {
  // The designed rows, 16 pixels apart; a row without text (an empty notice or link) is hidden and
  // the rows below move up, so that no gap is left where it would stand.
  int y = 8;
  auto row = [&y](QLabel* label, QToolButton* link = nullptr) {
    const bool shown = !label->text().isEmpty();
    label->setVisible(shown);
    if (link) link->setVisible(shown);
    if (!shown) return;
    label->move(label->x(), y);
    if (link) link->setGeometry(label->geometry().adjusted(-2, -2, 2, 2));
    y += 16;
  };
  for (QLabel* label : {ProductName, nMailVersion, Copyright}) row(label);
  row(Label1, SpeedButton1);
  row(Label2, SpeedButton2);
  row(Label7, SpeedButton3);
  Bevel1->move(Bevel1->x(), y);
  y += 8;
  for (QLabel* label : {Label3, Label4, Label5, Label6}) row(label);
  // As designed with every row: the panel 181 high, OK below it, the box 337 x 232.
  Panel1->resize(Panel1->width(), y + 5);
  const int okTop = Panel1->y() + Panel1->height() + 11;
  OKButton->move(OKButton->x(), okTop);
  setFixedSize(337, okTop + OKButton->height() + 11);
}

void TAboutBoxTrn::ShowModalAt(const std::string& productName, int x, int y, const TAppPaths& paths, QWidget* owner,
                               int tag) {
  TAboutBoxTrn box(owner, paths);
  box.Tag = tag;
  box.ProductName->setText(FromCp932(productName));
  box.ProductName->adjustSize();
  box.LayOutRows();
  QRect desktop(0, 0, 1280, 1024);
  if (QScreen* screen = QGuiApplication::primaryScreen()) desktop = screen->geometry();
  if (x == -999999 && y == -999999)
    box.move(desktop.center() - QPoint(box.width() / 2, box.height() / 2));
  else
    box.move(x - box.width() / 2, y - box.height() / 2);
  if (TMessageService::ScriptedModal("TAboutBoxTrn")) return;
  box.exec();
}

void TAboutBoxTrn::OpenHomePage() { OpenAddress(AboutTexts().HomePage); }
void TAboutBoxTrn::OpenBoardPage() { OpenAddress(AboutTexts().BoardPage); }

void TAboutBoxTrn::SpeedButton1Click() {
  const std::string& address = AboutTexts().SupportAddress;
  if (address.empty()) return;
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = "Tarnwick のメールによるサポートは終了しました。\nまた、新規に転載・収録許可を出すこともありません。\n"
             "サポートおよび転載・収録に関する連絡はご遠慮下さい。";
  box.Icon = TMessageIcon::Warning;
  box.Buttons = TMessageButtons::OkCancel;
  if (TMessageService::Show(box, this) != kMrOk) return;  // Cancel: the box stays open
  OpenAddress("mailto:" + address + "?subject=[trn" + kProgramVersion + "]");
  close();
}

void TAboutBoxTrn::SpeedButton2Click() {
  if (AboutTexts().HomePage.empty()) return;
  OpenHomePage();
  close();
}

void TAboutBoxTrn::SpeedButton3Click() {
  if (AboutTexts().BoardPage.empty()) return;
  OpenBoardPage();
  close();
}

void TAboutBoxTrn::OKButtonClick() { accept(); }
