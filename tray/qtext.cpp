#include "tray/qtext.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

#include "platform/cp932.h"
#include "tray/textfit.h"

QString FromCp932(const std::string& cp932) {
  std::string utf8;
  tarn::Cp932ToUtf8(cp932, utf8, tarn::Undecodable::PrivateUse);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromFileName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

std::string ToCp932(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string out;
  tarn::Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), out,
                    tarn::Undecodable::PrivateUse);
  return out;
}

namespace {

// The Japanese fonts the forms are drawn in when installed, then fontconfig's choice of the kind.
QStringList WithFontconfigChoice(QStringList families, TJapaneseFace kind) {
  const QString chosen = FontconfigJapaneseFamily(kind);
  if (!chosen.isEmpty() && !families.contains(chosen, Qt::CaseInsensitive)) families << chosen;
  return families;
}

QStringList ProportionalGothic() {
  return WithFontconfigChoice({QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")},
                              TJapaneseFace::ProportionalGothic);
}

QString AskFontconfig(TJapaneseFace kind) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  const char* generic = kind == TJapaneseFace::Mincho ? "serif" : kind == TJapaneseFace::FixedGothic ? "monospace" : "sans-serif";
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  QString family;
  // The ranking puts the fonts of the generic family first; the first of them that covers
  // Japanese and has the wanted pitch is taken. Fontconfig's own Japanese default is often the
  // fixed-pitch gothic, which would be wrong for a proportional face.
  for (int i = 0; fonts && i < fonts->nfont && family.isEmpty(); ++i) {
    FcPattern* font = fonts->fonts[i];
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch ||
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual)
      continue;
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    const bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
    if (kind == TJapaneseFace::FixedGothic ? !fixed : (kind == TJapaneseFace::ProportionalGothic && fixed)) continue;
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch) family = QString::fromUtf8(reinterpret_cast<const char*>(name));
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

QString FontconfigJapaneseFamily(TJapaneseFace kind) {
  // Installed fonts do not change while the program runs.
  static const QString answers[] = {AskFontconfig(TJapaneseFace::ProportionalGothic),
                                    AskFontconfig(TJapaneseFace::FixedGothic), AskFontconfig(TJapaneseFace::Mincho)};
  return answers[static_cast<int>(kind)];
}

QStringList FontFamiliesFor(const std::string& windowsFace) {
  if (tarn::FindDbcs(windowsFace, "明朝") != std::string::npos)
    return WithFontconfigChoice(
        {QStringLiteral("IPAMincho"), QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP")},
        TJapaneseFace::Mincho);
  if (windowsFace == "ＭＳ ゴシック")
    return WithFontconfigChoice({QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")},
                                TJapaneseFace::FixedGothic);
  if (windowsFace == "ＭＳ Ｐゴシック") return ProportionalGothic();
  return QStringList{FromCp932(windowsFace)} + ProportionalGothic();
}

QString InstalledFamilyOf(const QFont& font) {
  const QStringList listed = QFontDatabase::families();
  for (const QString& family : font.families()) {
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&family](const QString& f) { return f.compare(family, Qt::CaseInsensitive) == 0; });
    if (it != listed.end()) return *it;
  }
  // None listed under these names: what Qt draws the font in (an alias, such as a family's
  // Japanese name, resolves to its listed name there).
  return QFontInfo(font).family();
}

QFont JapaneseUiFont(const QFont& systemFont) {
  QFont font = systemFont;
  // The system's family stays last, for a script neither Japanese font has.
  font.setFamilies(ProportionalGothic() << systemFont.family());
  return font;
}

bool SetupJapaneseDesktop(QApplication& app) {
  InstallWholeMenuItems(app);
  // A theme may give menus a font of their own (its size); they get the Japanese gothic as well.
  const QFont menu = QApplication::font("QMenu"), menuBar = QApplication::font("QMenuBar");
  QApplication::setFont(JapaneseUiFont(QApplication::font()));
  QApplication::setFont(JapaneseUiFont(menu), "QMenu");
  QApplication::setFont(JapaneseUiFont(menuBar), "QMenuBar");

  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}
