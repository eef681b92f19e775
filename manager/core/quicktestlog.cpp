/*
 * Reads an individual log's key block and judges the mail it holds with the lists and settings as
 * they are now. JudgeLoggedMail takes the account line, attachment names and size through
 * ReadLoggedMailKeys, maps the account line to a slot with FindLoggedAccount, and builds header
 * and body with SplitMailForJudgeTest. It then fills the judge's mail fields, clears the shared
 * outcome's delete and keep reasons, loads the lists, runs the test and frees the lists, in that
 * order.
 */
#include "manager/core/quicktestlog.h"

#include <algorithm>
#include <climits>

#include "app/traymenu.h"
#include "app/trnmain.h"
#include "check/logtext.h"
#include "judge/outcome.h"
#include "judge/quicktest.h"
#include "manager/core/logrows.h"
#include "platform/cp932.h"
#include "platform/strutil.h"
#include "settings/settings.h"

namespace {

constexpr std::string_view kAccountKey = "アカウント";
constexpr std::string_view kAttachmentKey = "添付ファイル名 ： ";
constexpr std::string_view kSizeKey = "サイズ ： ";

}  // namespace

int LoggedSizeBytes(std::string_view value) {
  std::string number(value);
  for (std::string_view mark : {"*", "KB", ","}) StrReplaceAll(number, mark, "");
  long long kilobytes = 0;
  if (!tarn::ParseWholeNumber(tarn::TrimBlanks(number), kilobytes)) return 0;
  // The clamp is checked before multiplying so kilobytes * 1024 cannot overflow int: "* 1,205KB"
  // becomes 1205, which gives 1,233,920 bytes, while anything above 2,097,151 KB gives INT_MAX.
  if (kilobytes > INT_MAX / 1024) return INT_MAX;
  if (kilobytes < INT_MIN / 1024) return INT_MIN;
  return static_cast<int>(kilobytes * 1024);
}

TLoggedMailKeys ReadLoggedMailKeys(const std::vector<std::string>& logLines) {
  TLoggedMailKeys keys;
  // Without "理由" on the first line there is no key block, so every key stays empty and the size
  // stays 0.
  if (logLines.empty() || tarn::FindDbcs(logLines.front(), "理由") == std::string_view::npos) return keys;
  for (const std::string& line : logLines) {
    // The key block ends at the first empty line, so the mail's own lines after it are never taken
    // as keys.
    if (line.empty()) break;
    if (line.starts_with(kAccountKey)) keys.AccountLine = AccountInAngleBrackets(line);
    if (line.starts_with(kAttachmentKey)) keys.AttachmentNames = line.substr(kAttachmentKey.size());
    if (line.starts_with(kSizeKey)) keys.LoggedSize = LoggedSizeBytes(std::string_view(line).substr(kSizeKey.size()));
  }
  return keys;
}

int FindLoggedAccount(const TSettings& settings, std::string_view accountLine) {
  if (accountLine.empty()) return -1;
  for (int slot = 0; slot < 10; ++slot) {
    const TAccountSettings& a = settings.Host[slot];
    if (!IsComplete(a)) continue;
    std::string_view host = a.POP3HostName;
    // Incomplete slots are skipped, and a leading "=" is dropped so that the label is built from
    // the bare host name.
    if (host.starts_with('=')) host.remove_prefix(1);
    if (tarn::FindDbcs(accountLine, tarn::AccountLabel(a.POP3Display, host)) != std::string_view::npos) return slot;
  }
  return -1;
}

void SplitMailForJudgeTest(const std::vector<std::string>& mailLines, int bodyLines, std::string& header,
                           std::string& body) {
  header.clear();
  body.clear();
  size_t i = 0;
  for (; i < mailLines.size() && !mailLines[i].empty(); ++i) header += mailLines[i] + "\r\n";
  header += "\r\n";
  size_t end = mailLines.size();
  if (i < end && bodyLines >= 10) end = std::min(end, i + 1 + static_cast<size_t>(bodyLines));
  for (size_t j = i + 1; j < end; ++j) {
    // CR LF goes only between lines, so the body has no trailing line break.
    if (j > i + 1) body += "\r\n";
    body += mailLines[j];
  }
}

std::string JudgeLoggedMail(Ttrnmain& form, const std::vector<std::string>& logLines,
                            const std::vector<std::string>& mailLines) {
  const TLoggedMailKeys keys = ReadLoggedMailKeys(logLines);
  const int account = FindLoggedAccount(Settings(), keys.AccountLine);
  std::string header, body;
  SplitMailForJudgeTest(mailLines, Settings().Mail.B_LINES, header, body);

  FillMailFieldsForJudgeTest(header, body.size(), keys.LoggedSize);
  // The outcome is shared state, so reasons left from an earlier judgement are cleared before this
  // verdict is formed.
  JudgeOutcome().DeleteReason.clear();
  JudgeOutcome().KeepReason.clear();
  LoadListsForJudgeTest(form.Paths);
  std::string text = RunJudgeTest(form, account, header, &body, keys.AttachmentNames);
  FreeListsForJudgeTest();
  return text;
}
