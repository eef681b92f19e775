// The abuse-report composer without its window: the ten report formats ([MAILTO] ITEM_%X, SUBJ_%X,
// TO_%X with tarnwk.md%x and tarnwk.sg%x), the mails collected into TEMP/ISPTMP.$$$, the recipients
// looked up in trnabuse.txt, the placeholders, and the mailto: address handed to the mail program.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inifile.h"
#include "platform/paths.h"

// Format numbers 1 to 15 ("%X" in key names, "%x" in file names).
std::string ReportKey(const char* prefix, int format);       // "ITEM_" -> "ITEM_A"
std::string ReportTextPath(const TAppPaths& paths, int format);       // tarnwk.md%x
std::string ReportSignaturePath(const TAppPaths& paths, int format);  // tarnwk.sg%x
std::string ReportMailsPath(const TAppPaths& paths);                  // TEMP/ISPTMP.$$$

// The caption of format n in the three report menus: "%x. name", or "%x. 新規書式" without a name.
std::string ReportMenuCaption(int format, std::string_view name);

// One rule of trnabuse.txt: an address, "," and a pattern for RegexMatch, both trimmed. False for
// an empty line, a first "," before the sixth character, or an empty address or pattern.
bool ParseAbuseRule(std::string_view line, std::string& address, std::string& pattern);

// Appends to the comma-separated addresses every trnabuse.txt address whose pattern matches text
// and that the list does not hold yet (compared without regard to case), in file order. A missing
// or unreadable file, a line that is no rule and a pattern the library rejects add nothing.
void LookupAbuseAddresses(const TAppPaths& paths, std::string& addresses, std::string_view text);

// The mails of the report from the logs in row order: without each log's key block and its ending
// empty line and without "X-TRN-" lines, separated by a line of 20 "-". A stored .eml file (no
// "理由" in its first line) is taken whole; a missing or unreadable log is passed over. At the end
// of each mail's header, the addresses of trnabuse.txt matching the report so far are looked up.
std::vector<std::string> CollectReportMails(const TAppPaths& paths, const std::vector<std::string>& logPaths,
                                            std::string& addresses);

// What the placeholders refer to: the report's time and the eight column texts of the entry
// selected when the format was chosen (date, size, From, Subject, To, Reply-To, Return-Path,
// account); an empty entry leaves the entry placeholders as written.
struct TReportContext {
  std::tm ReportTime{};
  std::vector<std::string> EntryText;
};

// "#year" ... "#time" by the report time, then "#DATE" ... "#RETURN-PATH" by the entry's columns.
// A value holding its own placeholder leaves that placeholder as written.
std::string ExpandReportPlaceholders(const TReportContext& context, std::string text);

// "#FROM" by the first address of the From column, "#REPLY-TO" by that of the Reply-To column (the
// sender's when it has none).
std::string ExpandAddressPlaceholders(const TReportContext& context, std::string text);

// Percent-encoding of the mailto: address (RFC 6068): the text goes to UTF-8 with its line breaks
// as CR LF, and every byte but the unreserved characters is written as "%XX". A recipient keeps "@"
// and the "," between addresses as well. So a subject taken from a spam mail can neither add header
// fields, recipients or attachments nor cut the address.
std::string EscapeMailtoText(std::string_view cp932Text);
std::string EscapeMailtoRecipient(std::string_view cp932Text);

// "mailto:" with the expanded recipient (full-width "＠" turned into "@") and, when subject is not
// empty, "?subject=" and the expanded subject.
std::string BuildMailtoAddress(const TReportContext& context, const std::string& recipient,
                               const std::string& subject);

// A report format as the composer's fields hold it.
struct TReportFormat {
  std::string Name;       // ITEM_%X; empty deletes the format
  std::string Subject;    // SUBJ_%X
  std::string Recipient;  // TO_%X
  std::vector<std::string> Text;       // tarnwk.md%x
  std::vector<std::string> Signature;  // tarnwk.sg%x
};

// What registering or deleting a format leaves to show: the message, whether it reports a failure,
// and, when the keys were written, the format's new caption for the three report menus (empty when
// the keys stand as they were).
struct TReportStoreResult {
  std::string Message;
  bool Failed = false;
  std::string Caption;
};

// Registers format n (a name given) or deletes it (an empty name). The keys are written first, each
// checked: a key that cannot be written stops there, before any file is saved or removed. Then a
// registration saves the two texts, a deletion removes the two files. A deletion empties the three
// keys whatever subject and recipient format holds.
TReportStoreResult StoreReportFormat(const TAppPaths& paths, tarn::IniFile& ini, int n, const TReportFormat& format);
