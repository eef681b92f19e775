// The quick test's reading of an individual log: the key lines of its info block, the account the
// mail came from, and the header and body handed to the judge, then the judgement itself through
// the quick-test core (judge/quicktest.h).
//
// An individual log is a block of key lines ended by the first empty line, then the mail. A file
// whose first line has no "理由" has no key block (it is a bare mail): no account, no size, no
// attachments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;
struct TSettings;

// What the key block tells the judge. A later line of a kind replaces an earlier one.
struct TLoggedMailKeys {
  std::string AccountLine;      // the whole "アカウント" line, "(" and ")" as "<" and ">"
  std::string AttachmentNames;  // the rest of the "添付ファイル名 ： " line
  int LoggedSize = 0;           // the "サイズ ： " value in bytes; 0 when it is no number
};
TLoggedMailKeys ReadLoggedMailKeys(const std::vector<std::string>& logLines);

// The size value of the key line ("1,205KB", "* 3KB"): "*", "KB" and "," dropped, blanks trimmed,
// the whole number read as kilobytes; 0 when it is no number. At most INT_MAX.
int LoggedSizeBytes(std::string_view value);

// The account the log names: the first slot (0 to 9) with host, user and password whose
// identification ("display <host>", or the host alone, with a disabled host's "=" dropped) occurs
// in the account line, letter case counting. -1 when none does or the line is empty.
int FindLoggedAccount(const TSettings& settings, std::string_view accountLine);

// The mail text's header (every line before the first empty one, each with CR LF, and one CR LF
// more) and body (the lines after it joined by CR LF; only the first bodyLines lines when bodyLines
// is 10 or more, as a check fetches them). Without an empty line all of it is header.
void SplitMailForJudgeTest(const std::vector<std::string>& mailLines, int bodyLines, std::string& header,
                           std::string& body);

// Judges the logged mail with the lists and settings as they are now and returns the verdict text
// for the box captioned kJudgeTestCaption. logLines: the log file's lines (account, size and
// attachments); mailLines: the mail as the screen shows it. The relay-address mode is the caller's
// (JudgeOutcome().RelayIpTestMode). Tidies the list files as a check run does.
std::string JudgeLoggedMail(Ttrnmain& form, const std::vector<std::string>& logLines,
                            const std::vector<std::string>& mailLines);
