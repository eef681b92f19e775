/*
 * Turns an individual log's lines into clipboard text. LogMailPart joins the lines and cuts off
 * the key block; MakeMailCopy splits the mail into header and body, drops the engine's X-TRN-
 * lines from the header, and keeps the header, header and body, or the SplitStoredMail result. It
 * then applies the mask rules (replacing kinds only) and the Shift rules, and makes every line
 * break CR LF.
 */
#include "manager/core/mailcopy.h"

#include "manager/core/replacerules.h"
#include "pop3/headerutil.h"
#include "pop3/mailsplit.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

const char* const kNoMaskRulesText =
    "置換文字列が登録されていません。\n\nメニューの［設定→置換文字列］で登録を行なって下さい。";

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Kinds 10 and up replace; Variant keeps the last digit, so MaskedWithoutFiles (12) acts as
// WithoutFiles (2).
bool IsMasked(TCopyKind kind) { return static_cast<int>(kind) >= 10; }

int Variant(TCopyKind kind) { return static_cast<int>(kind) % 10; }

}  // namespace

bool LogMailPart(const std::vector<std::string>& logLines, std::string& mail) {
  mail.clear();
  if (logLines.empty()) return false;
  std::string joined;
  // A file without the reason mark on its first line gets an empty key block in front, so the
  // first CR LF CR LF found below ends that block and not the mail's own header.
  if (logLines.front().find("理由") == std::string::npos) joined = "削除理由 ： \r\n\r\n";
  for (size_t i = 0; i < logLines.size(); ++i) {
    if (i) joined += "\r\n";
    joined += logLines[i];
  }
  size_t end = joined.find(kHeaderEnd);
  if (end == std::string::npos) return false;
  mail = joined.substr(end + kHeaderEnd.size());
  return !mail.empty();
}

std::string WithoutEngineLines(const std::string& header) {
  // The pattern starts at a line feed, so a first line, having none before it, stays.
  if (header.find("X-TRN-") == std::string::npos) return header;
  // When the substitution fails the header comes back unchanged; on success the result is read
  // from MailHeaderFields().LastMatch.
  if (!RegexSubstitute(header, "s/\\nX-TRN-.+:.*//g")) return header;
  return MailHeaderFields().LastMatch;
}

TCopyResult MakeMailCopy(const std::vector<std::string>& logLines, TCopyKind kind,
                         const std::vector<std::string>& maskRules, const std::vector<std::string>& shiftRules,
                         std::string& text) {
  text.clear();
  if (IsMasked(kind) && maskRules.empty()) return TCopyResult::NoMaskRules;
  std::string mail;
  if (!LogMailPart(logLines, mail)) return TCopyResult::NothingToCopy;
  size_t end = mail.find(kHeaderEnd);
  // With no CR LF CR LF in the mail the whole mail is the header and the body is empty; otherwise
  // the header keeps its ending blank line.
  std::string header = end == std::string::npos ? mail : mail.substr(0, end + kHeaderEnd.size());
  std::string body = end == std::string::npos ? std::string() : mail.substr(end + kHeaderEnd.size());
  header = WithoutEngineLines(header);
  text = Variant(kind) == 0 ? header : header + body;
  if (Variant(kind) == 2 && !body.empty()) {
    std::string splitHeader, splitBody, names;
    SplitStoredMail(text, splitHeader, splitBody, names);
    text = splitHeader + "\r\n" + splitBody + "\r\n";
  }
  // Mask rules run before Shift rules, so the Shift rules see the masked text.
  if (IsMasked(kind)) ApplyReplaceLines(text, maskRules);
  ApplyReplaceLines(text, shiftRules);
  AdjustLineBreaksInPlace(text);
  return TCopyResult::Copied;
}
