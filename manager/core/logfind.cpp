#include "manager/core/logfind.h"

#include "check/indivlog.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

namespace {

constexpr std::string_view kIdentifierKey = "識別情報 ： ";
constexpr int kLastCandidate = 999;

enum class TCandidate { Missing, Other, Found };

// Reads the header block of one candidate for its identifier line, as far as the head's bound;
// anything but a file (a fifo would hold an open for good) is no candidate.
TCandidate TryCandidate(const std::string& path, std::string_view identifier) {
  tarn::TFileLines in(path, kIndividualLogHeadBytes);
  if (!in.Open()) return TCandidate::Missing;
  std::string line, logIdentifier;
  while (in.Next(line)) {
    tarn::Pump();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (line.starts_with(kIdentifierKey)) logIdentifier = line.substr(kIdentifierKey.size());
  }
  return logIdentifier.empty() || logIdentifier == identifier ? TCandidate::Found : TCandidate::Other;
}

}  // namespace

std::string FindIndividualLogForEntry(const TAppPaths& paths, std::string_view dateText, bool newMailLog,
                                      std::string_view identifier) {
  if (!RegexMatch(dateText, "/\\d{4}\\/\\d{2}\\/\\d{2} \\d{2}:\\d{2}:\\d{2}.*/k")) return "";
  const std::string date = MailHeaderFields().LastMatch.substr(0, 19);
  for (int n = 0; n <= kLastCandidate; ++n) {
    const std::string path = IndividualLogCandidate(paths, date, newMailLog, n);
    if (TryCandidate(path, identifier) == TCandidate::Found) return path;
  }
  return "";
}

void OpenLogFile(TFileOpener& opener, const std::string& path, std::function<void(TLogOpen)> done) {
  const std::string_view extension = std::string_view(path).substr(path.size() < 4 ? 0 : path.size() - 4);
  const bool document = tarn::EqualsNoCase(extension, ".TXT") || tarn::EqualsNoCase(extension, ".EML");
  // Runs from the association's callback: the opener is alive then (a gone one calls nothing).
  auto inEditor = [&opener, path, done] {
    if (!tarn::FileExists(path)) return done(TLogOpen::Gone);
    opener.OpenInTextEditorThen(path, [done](bool opened) { done(opened ? TLogOpen::Opened : TLogOpen::Failed); });
  };
  if (!document) return inEditor();
  opener.OpenWithAssociationThen(path, [done, inEditor](bool opened) {
    if (opened) return done(TLogOpen::Opened);
    inEditor();
  });
}
