// TAboutBoxTrn: the version dialog. Product line (filled by the caller), the POP3 engine's version,
// the program's notice, three links (support mail, home page, bulletin board) and the libraries the
// program really uses for regular expressions (PCRE2, its version and release date read from the
// library) and for the Japanese charsets (glibc's iconv, its version read from the C library).
//
// The addresses and notices are the program maker's own texts (TAboutTexts); they are fixed in the
// program, not read from tarnwk.ini, and empty here: an empty link shows nothing and does nothing.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "platform/paths.h"

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

// The maker's texts. In a notice, "{year}" becomes the year of what the notice covers: the year of
// the program file's last change (ProgramNotice) or of the PCRE2 release (RegexNotice).
struct TAboutTexts {
  std::string SupportAddress;  // a mail address, without "mailto:"
  std::string HomePage;        // an address the browser opens
  std::string BoardPage;       // the bulletin board's address
  std::string ProgramNotice;
  std::string RegexNotice;
  std::string CharsetNotice;
};

// The program's texts. Tests may change them.
TAboutTexts& AboutTexts();

// Where the links go: by default the desktop's handler of the address (browser, mail program).
// Tests record the addresses instead; an empty function restores the default.
void SetAboutLinkOpener(std::function<void(const std::string& address)> opener);

class TAboutBoxTrn : public QDialog {
  Q_OBJECT

 public:
  // Builds the box and fills its texts. The notice's year comes from the program file "tarnwk" in
  // the program folder of paths (when it is missing, the year the program was built).
  explicit TAboutBoxTrn(QWidget* owner = nullptr, const TAppPaths& paths = TAppPaths::ForExecutable());

  // The box with productName in ProductName, centred on (x, y), or on the desktop when both are
  // -999999, shown modally until it closes (at once in a scripted run, tray/msgbox.h). tag: the
  // window that opened it (Tag below).
  static void ShowModalAt(const std::string& productName, int x, int y, const TAppPaths& paths,
                          QWidget* owner = nullptr, int tag = 0);

  // Which window opened the box, for the window order kept at activation: 1 the management screen,
  // 2 the manual deletion window, 3 the multi-element deny-list manager; 0 the tray menu.
  int Tag = 0;

  // The home page and the bulletin board in the user's browser; nothing when the address is empty.
  static void OpenHomePage();
  static void OpenBoardPage();

  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* nMailVersion;
  QLabel* Copyright;  // the notice label
  QLabel* Label1;     // support mail address
  QToolButton* SpeedButton1;
  QLabel* Label2;     // home page
  QToolButton* SpeedButton2;
  QLabel* Label7;     // bulletin board
  QToolButton* SpeedButton3;
  QFrame* Bevel1;
  QLabel* Label3;     // the regular-expression library and its release
  QLabel* Label4;     // its notice
  QLabel* Label5;     // the charset converter
  QLabel* Label6;     // its notice
  QPushButton* OKButton;

  // Places the rows that have text one below the other and sizes the box to them; called by the
  // constructor and again when a text changes.
  void LayOutRows();

 public slots:
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void OKButtonClick();
};
