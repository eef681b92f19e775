// The one crossing between the core's CP932 text and Qt's strings, and the one place that decides
// which installed fonts and which of Qt's own texts the windows use.
//
// Texts: every text a window shows comes from a CP932 literal or core string through FromCp932;
// every text a window hands to the core goes through ToCp932. Bytes CP932 cannot decode cross
// losslessly (private-use code points) and come back unchanged.
//
// Fonts: the forms were designed with the Windows Japanese faces. "ＭＳ ゴシック" is the
// fixed-pitch gothic; every other gothic face, and the system's own UI font, become the
// proportional Japanese gothic (IPAPGothic of fonts-ipafont-gothic, else Noto Sans CJK JP). A
// desktop with a Japanese locale would otherwise draw menus and dialogs in the fixed-pitch gothic,
// which fontconfig prefers for Japanese. Where none of the named Japanese fonts is installed, the
// Japanese font of the same kind that fontconfig ranks first stands in.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <string>

class QApplication;

QString FromCp932(const std::string& cp932);
std::string ToCp932(const QString& text);
// A file-system name (a path the system gave us, or tarn::FileSystemName of a setting) as text: not
// CP932, which would garble a folder named in Japanese.
QString FromFileName(const std::string& name);

// The installed families for a Windows face (CP932): "ＭＳ ゴシック" the fixed-pitch gothic, a
// Mincho face the Mincho fonts, "ＭＳ Ｐゴシック" the proportional gothic, any other face itself
// with the proportional gothic behind it for the characters it lacks.
QStringList FontFamiliesFor(const std::string& windowsFace);

// The kinds of Japanese face the Windows names stand for.
enum class TJapaneseFace { ProportionalGothic, FixedGothic, Mincho };
// The installed family that fontconfig ranks first for Japanese text of that kind (a font that
// covers Japanese, of fixed or proportional pitch as the kind wants); "" when no Japanese font is
// installed.
QString FontconfigJapaneseFamily(TJapaneseFace kind);

// The family, as the font database lists it, that a font of these families is drawn in: the first
// of them that is installed (a Windows name such as "ＭＳ Ｐゴシック" is not), else the family Qt
// matches. A font picker starts on this entry of its list.
QString InstalledFamilyOf(const QFont& font);
// The system's UI font (its size and style) in the proportional Japanese gothic.
QFont JapaneseUiFont(const QFont& systemFont);

// At start, before any window: menu items measured as they are drawn (tray/textfit.h), Qt's own texts (standard buttons, the font and colour dialogs) in
// Japanese from Qt's translations (qtbase_ja), and the proportional Japanese gothic as the font of
// every window, menus included. False when the translations are not installed: the standard
// buttons then read in English.
bool SetupJapaneseDesktop(QApplication& app);
