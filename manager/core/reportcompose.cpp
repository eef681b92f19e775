/*
 * Stores the report formats as three [MAILTO] keys and two text files each, gathers logged mails
 * into one report, looks up abuse recipients in trnabuse.txt, expands placeholders and builds the
 * mailto: address. StoreReportFormat picks DeleteFormat or RegisterFormat by whether the name is
 * empty; both write the keys through WriteFormatKeys before any file is saved or removed.
 * CollectReportMails drops each log's key block and X-TRN- lines and calls LookupAbuseAddresses
 * when a mail's header ends. BuildMailtoAddress expands the recipient's address placeholders and
 * the subject's report placeholders, then percent-encodes both through PercentEncode.
 */
#include "manager/core/reportcompose.h"

#include <cstdio>

#include "check/logtext.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/headerutil.h"
#include "settings/mailaddr.h"
#include "settings/regexwrap.h"

namespace {

// A rule's address needs at least five characters before its comma.
constexpr size_t kAbuseAddressMinLength = 5;
constexpr const char* kMailSeparator = "--------------------";

// The format takes the name as its %s and n after it, so a "%x" there prints the number: name
// "spam", n 10 gives "書式 #a". The result is cut to 1199 bytes.
std::string Formatted(const char* format, const std::string& name, int n) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, format, name.c_str(), n);
  return buf;
}

// [MAILTO] ITEM_%X, SUBJ_%X and TO_%X of format n; false at the first key that cannot be written.
bool WriteFormatKeys(tarn::IniFile& ini, int n, const TReportFormat& format) {
  return ini.WriteString("MAILTO", ReportKey("ITEM_", n), format.Name) &&
         ini.WriteString("MAILTO", ReportKey("SUBJ_", n), format.Subject) &&
         ini.WriteString("MAILTO", ReportKey("TO_", n), format.Recipient);
}

TReportStoreResult RegisterFormat(const TAppPaths& paths, tarn::IniFile& ini, int n, const TReportFormat& format) {
  // Built first so both failure returns below share one message.
  const std::string failed = Formatted("登録名 ： %s \n書式 #%x の登録に失敗しました。", format.Name, n);
  // An empty caption tells the caller the keys stand as they were, so the menus keep their old
  // caption.
  if (!WriteFormatKeys(ini, n, format)) return {failed, true, ""};
  const std::string caption = ReportMenuCaption(n, format.Name);
  // The keys stand: the menus show the name even when a text cannot be saved.
  if (!tarn::SaveLines(ReportTextPath(paths, n), format.Text) ||
      !tarn::SaveLines(ReportSignaturePath(paths, n), format.Signature))
    return {failed, true, caption};
  return {Formatted("登録名 ： %s \n書式 #%x に登録しました。", format.Name, n), false, caption};
}

TReportStoreResult DeleteFormat(const TAppPaths& paths, tarn::IniFile& ini, int n) {
  // The empty name fills the %s so the same two-argument Formatted serves a deletion.
  const std::string failed = Formatted("%s書式 #%x の削除に失敗しました。", "", n);
  // A default TReportFormat has an empty name, subject and recipient, so all three keys are
  // emptied.
  if (!WriteFormatKeys(ini, n, {})) return {failed, true, ""};
  const std::string caption = ReportMenuCaption(n, "");
  // Both removals run before either result is checked, so one failure does not leave the other
  // file in place.
  const bool textGone = tarn::RemoveFile(ReportTextPath(paths, n));
  const bool signatureGone = tarn::RemoveFile(ReportSignaturePath(paths, n));
  if (!textGone || !signatureGone) return {failed, true, caption};
  return {Formatted("%s書式 #%x を削除しました。", "", n), false, caption};
}

// Eight bytes hold up to seven characters; formats 1 to 15 give one digit: 10 is "A" with "%X",
// "a" with "%x".
std::string Hex(int format, const char* pattern) {
  char buf[8];
  std::snprintf(buf, sizeof buf, pattern, format);
  return buf;
}

// The entry's column (0-based) or "".
const std::string& EntryColumn(const TReportContext& context, size_t column) {
  // A static empty string, so the returned reference stays valid after the call.
  static const std::string kEmpty;
  return column < context.EntryText.size() ? context.EntryText[column] : kEmpty;
}

// An entry needs all eight columns (index 7 is the account); fewer count as no entry.
bool HasEntry(const TReportContext& context) { return context.EntryText.size() > 7; }

std::string TimeText(const std::tm& t, const char* format) {
  char buf[32];
  std::strftime(buf, sizeof buf, format, &t);
  return buf;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Line breaks become CR LF before the conversion to UTF-8, and each UTF-8 byte is then kept or
// written as "%XX": "a b" becomes "a%20b", and "@" stays only where alsoKept holds it.
std::string PercentEncode(std::string_view cp932Text, std::string_view alsoKept) {
  std::string crlf = NormalizeLineBreaks(cp932Text);
  std::string utf8;
  tarn::Cp932ToUtf8(crlf, utf8);
  std::string out;
  for (unsigned char c : utf8) {
    if (IsUnreserved(c) || alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Room for "%XX" and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

// For example ReportKey("ITEM_", 10) gives "ITEM_A".
std::string ReportKey(const char* prefix, int format) { return prefix + Hex(format, "%X"); }

std::string ReportTextPath(const TAppPaths& paths, int format) { return paths.At("tarnwk.md" + Hex(format, "%x")); }

std::string ReportSignaturePath(const TAppPaths& paths, int format) {
  return paths.At("tarnwk.sg" + Hex(format, "%x"));
}

std::string ReportMailsPath(const TAppPaths& paths) { return paths.At("TEMP/ISPTMP.$$$"); }

std::string ReportMenuCaption(int format, std::string_view name) {
  return Hex(format, "%x") + ". " + (name.empty() ? std::string("新規書式") : std::string(name));
}

bool ParseAbuseRule(std::string_view line, std::string& address, std::string& pattern) {
  size_t comma = line.find(',');
  // The address must have at least five characters: "a@b,x" has its comma at 3 and is refused.
  if (comma == std::string_view::npos || comma < kAbuseAddressMinLength) return false;
  address = tarn::TrimBlanks(line.substr(0, comma));
  pattern = tarn::TrimBlanks(line.substr(comma + 1));
  return !address.empty() && !pattern.empty();
}

void LookupAbuseAddresses(const TAppPaths& paths, std::string& addresses, std::string_view text) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(paths.At("trnabuse.txt"), lines) != tarn::ReadStatus::Ok) return;
  for (const std::string& line : lines) {
    std::string address, pattern;
    if (!ParseAbuseRule(line, address, pattern) || !RegexMatch(text, pattern)) continue;
    if (("," + tarn::LowerAscii(addresses) + ",").find("," + tarn::LowerAscii(address) + ",") != std::string::npos)
      continue;
    if (!addresses.empty()) addresses += ",";
    addresses += address;
  }
}

std::vector<std::string> CollectReportMails(const TAppPaths& paths, const std::vector<std::string>& logPaths,
                                            std::string& addresses) {
  std::vector<std::string> report;
  std::string reportText;  // the report so far, for the address lookup
  bool first = true;
  for (const std::string& path : logPaths) {
    std::vector<std::string> lines;
    if (!tarn::FileExists(path) || tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) continue;
    if (lines.empty() || lines.front().find("理由") == std::string::npos) lines.insert(lines.begin(), {"削除理由 ： ", ""});
    if (!first) report.push_back(kMailSeparator);
    first = false;
    bool inKeyBlock = true, inHeader = true;
    for (const std::string& line : lines) {
      if (inKeyBlock) {
        // The key block ends at its first empty line, and that line is skipped as well.
        inKeyBlock = !line.empty();
        continue;
      }
      if (line.rfind("X-TRN-", 0) == 0) continue;
      report.push_back(line);
      if (inHeader && line.empty()) {
        inHeader = false;
        // The lookup text is rebuilt from every line collected so far, earlier mails included, and
        // cleared after each lookup.
        for (size_t i = 0; i < report.size(); ++i) reportText += report[i] + "\r\n";
        LookupAbuseAddresses(paths, addresses, reportText);
        reportText.clear();
      }
    }
  }
  return report;
}

std::string ExpandReportPlaceholders(const TReportContext& context, std::string text) {
  // An empty text is returned without formatting any time.
  if (text.empty()) return text;
  static const std::pair<const char*, const char*> kTimes[] = {
      {"#year", "%Y"}, {"#month", "%m"}, {"#day", "%d"},        {"#hour", "%H"},
      {"#minute", "%M"}, {"#second", "%S"}, {"#date", "%Y/%m/%d"}, {"#time", "%H:%M:%S"}};
  for (const auto& [placeholder, format] : kTimes)
    StrReplaceAll(text, placeholder, TimeText(context.ReportTime, format));
  // Without an entry, "#DATE" to "#RETURN-PATH" stay as written.
  if (!HasEntry(context)) return text;
  static const char* const kColumns[] = {"#DATE", "#SIZE", "#FROM", "#SUBJECT", "#TO", "#REPLY-TO", "#RETURN-PATH"};
  // StrReplaceAll refuses a value that holds its own placeholder, which leaves it as written.
  for (size_t i = 0; i < 7; ++i) StrReplaceAll(text, kColumns[i], EntryColumn(context, i));
  return text;
}

std::string ExpandAddressPlaceholders(const TReportContext& context, std::string text) {
  if (text.empty() || !HasEntry(context)) return text;
  std::string sender, reply;
  // A column without an address gives an empty value, so its placeholder is replaced by nothing.
  if (!ExtractFirstAddress(EntryColumn(context, 2), sender)) sender.clear();
  if (!ExtractFirstAddress(EntryColumn(context, 5), reply)) reply.clear();
  StrReplaceAll(text, "#FROM", sender);
  StrReplaceAll(text, "#REPLY-TO", reply.empty() ? sender : reply);
  return text;
}

std::string EscapeMailtoText(std::string_view cp932Text) { return PercentEncode(cp932Text, ""); }

std::string EscapeMailtoRecipient(std::string_view cp932Text) { return PercentEncode(cp932Text, "@,"); }

std::string BuildMailtoAddress(const TReportContext& context, const std::string& recipient,
                               const std::string& subject) {
  std::string to = ExpandAddressPlaceholders(context, recipient);
  // The full-width at sign is turned into "@" before encoding, so the recipient encoding keeps it
  // unescaped.
  StrReplaceAll(to, "＠", "@");
  std::string address = "mailto:" + EscapeMailtoRecipient(to);
  // The subject gets the report placeholders, not the address ones the recipient got.
  if (!subject.empty()) address += "?subject=" + EscapeMailtoText(ExpandReportPlaceholders(context, subject));
  return address;
}

TReportStoreResult StoreReportFormat(const TAppPaths& paths, tarn::IniFile& ini, int n, const TReportFormat& format) {
  return format.Name.empty() ? DeleteFormat(paths, ini, n) : RegisterFormat(paths, ini, n, format);
}
