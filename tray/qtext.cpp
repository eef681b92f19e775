#include "tray/qtext.h"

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
