#include "tray/qtext.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/cp932.h"

QString FromCp932(const std::string& cp932) {
  std::string utf8;
  tarn::Cp932ToUtf8(cp932, utf8, tarn::Undecodable::PrivateUse);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp932(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string out;
  tarn::Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), out,
                    tarn::Undecodable::PrivateUse);
  return out;
}

namespace {

QStringList ProportionalGothic() { return {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}; }

}  // namespace

QStringList FontFamiliesFor(const std::string& windowsFace) {
  if (tarn::FindDbcs(windowsFace, "明朝") != std::string::npos)
    return {QStringLiteral("IPAMincho"), QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP")};
  if (windowsFace == "ＭＳ ゴシック") return {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")};
  if (windowsFace == "ＭＳ Ｐゴシック") return ProportionalGothic();
  return QStringList{FromCp932(windowsFace)} + ProportionalGothic();
}

QFont JapaneseUiFont(const QFont& systemFont) {
  QFont font = systemFont;
  // The system's family stays last, for a script neither Japanese font has.
  font.setFamilies(ProportionalGothic() << systemFont.family());
  return font;
}

bool SetupJapaneseDesktop(QApplication& app) {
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
