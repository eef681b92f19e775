#include "judge/headerstage.h"

#include <optional>

#include "app/checkstate.h"
#include "judge/charsettest.h"
#include "judge/listmatch.h"
#include "judge/outcome.h"
#include "judge/regexlist.h"
#include "judge/rulefile.h"
#include "judge/rulematch.h"
#include "judge/stagecommon.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/headerutil.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"

namespace {

std::vector<std::string> g_headerLines;
bool g_headerLinesBuilt = false;
TJudgeBuiltins g_builtins;

// The three advertisement patterns: the kanji of 未承諾広告 in their usual order, in the order of a
// subject that moved 広告 to the front, and reversed (spam writes the words backwards to slip past
// plain filters). Each character class holds the look-alike kanji that spam substitutes.
constexpr const char* kAdPatterns[] = {
    "/[未末非不否無].*[承証詳許].*[諾認言].*[広廣公].*告/k",
    "/[広廣公].*告.*[未末非不否無].*[承証詳許].*[諾認言]/k",
    "/告.*[広廣公].*[諾認言].*[承証詳許].*[未末非不否無]/k",
};

// Patterns of an HTML mail in the header, tried in order.
constexpr const char* kHtmlHeaderPatterns[] = {
    "m#^Content-Type: text/html#kmi",
    "m#^Content-Type: multipart/alternative#kmi",
    "m#^Content-Type: multipart/related#kmi",
};

// An encoded word of the header ("=?charset?B?" or "?Q?"): its charset is tested when the header
// names no charset in Content-Type.
constexpr const char* kEncodedWordPattern = "/=\\?.{3,}\\?[BQ]\\?/ki";

void Keep(const char* fmt, std::string_view entry) {
  TJudgeOutcome& o = JudgeOutcome();
  o.KeepFlag = 1;
  SetKeepReason(FormatReason(fmt, {entry}));
}

void Delete(const std::string& reason) {
  JudgeOutcome().DeleteFlag = 1;
  SetDeleteReason(reason);
}

bool AnyCharsetSwitchOn() {
  const auto& chk = Settings().Charset.CHK;
  for (int n = 1; n <= 21; ++n)
    if (chk[n]) return true;
  return false;
}

// The account's required To addresses: half-width blanks dropped, full-width colons read as ":",
// split at ":" with empty pieces dropped. A full-width blank stays part of an address.
std::vector<std::string> RequiredAddresses(const std::string& toGenMeado) {
  std::string text = toGenMeado;
  StrReplaceAll(text, " ", "");
  StrReplaceAll(text, "：", ":");
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t colon = text.find(':', start);  // ":" is below 0x40: never a trail byte
    if (colon == std::string::npos) colon = text.size();
    if (colon > start) out.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitHeaderLines(std::string_view headerText) {
  std::string text;
  text.reserve(headerText.size());
  for (char c : headerText)
    if (c != '\r') text += c;
  return tarn::SplitLines(text);
}

TStageHeaderLines::TStageHeaderLines(std::string_view headerText) {
  if (const auto* shared = JudgeHeaderLines()) {
    lines_ = shared;
  } else {
    local_ = SplitHeaderLines(headerText);
    lines_ = &local_;
  }
}

void BuildJudgeHeaderLines(std::string_view headerText) {
  g_headerLines = SplitHeaderLines(headerText);
  g_headerLinesBuilt = true;
}

void FreeJudgeHeaderLines() {
  g_headerLines.clear();
  g_headerLines.shrink_to_fit();
  g_headerLinesBuilt = false;
}

const std::vector<std::string>* JudgeHeaderLines() { return g_headerLinesBuilt ? &g_headerLines : nullptr; }

TJudgeBuiltins& JudgeBuiltins() { return g_builtins; }
void ResetJudgeBuiltins() { g_builtins = TJudgeBuiltins{}; }

int StageAccountIndex(int accountIndex) { return accountIndex >= 0 && accountIndex <= 9 ? accountIndex : 0; }

uint32_t StageNoopSeconds(int accountIndex) {
  int sec = Settings().Host[StageAccountIndex(accountIndex)].NOOP_SEC;
  return sec > 0 ? static_cast<uint32_t>(sec) : 0;
}

bool IsUnsolicitedAdSubject(Ttrnmain&, std::string_view subject, std::string& reasonOut) {
  for (const char* pattern : kAdPatterns) {
    if (RegexMatch(subject, pattern)) {
      reasonOut = reason::kAdSubject;
      return true;
    }
  }
  return false;
}

bool HasAdMarkerWords(std::string_view subject) {
  if (tarn::FindDbcs(subject, "！") == std::string_view::npos && subject.find('!') == std::string_view::npos)
    return false;
  std::string t(subject);
  // Spam writes 広告 as "！広 告!", "!公告!", "!廣告!", "!告広!" or says "連絡方法なし" backwards; each
  // replacement is applied until its text no longer occurs, in this order.
  static constexpr std::pair<const char*, const char*> kSteps[] = {
      {" ", ""},      {"　", ""},     {"!", "！"},   {"なし", "無"}, {"しな", "無"},
      {"し", ""},     {"廣", "広"},   {"公", "広"},  {"告広", "広告"}, {"無法方絡連", "連絡方法無"},
  };
  for (const auto& [from, to] : kSteps) StrReplaceAll(t, from, to);
  for (const char* marker : {"！広告", "広告！", "！連絡方法無", "連絡方法無！"})
    if (tarn::FindDbcs(t, marker) != std::string::npos) return true;
  return false;
}

bool JudgeHeader(Ttrnmain& form, int accountIndex, std::string_view headerText, uint32_t startSeconds, int firstPass,
                 std::string_view attachmentNames) {
  const int index = StageAccountIndex(accountIndex);
  TJudgeOutcome& o = JudgeOutcome();
  TMailHeaderFields& f = MailHeaderFields();
  const TSettings& s = Settings();
  const auto& lists = CheckRunState().LoadedLists;
  const auto& allow = lists[kLoadedList05];
  const auto& sender = lists[kLoadedList01];
  const auto& recipient = lists[kLoadedList02];
  const auto& headerList = lists[kLoadedList03];
  const auto& regexList = lists[kLoadedList06];
  const auto& subjectList = lists[kLoadedList07];
  const auto& chk = s.Mail.CHK_DEL;

  const bool first = firstPass != 0;
  const bool testMode = o.RelayIpTestMode != 0;
  const bool regexUsable = RegexLibrary().Usable;
  auto undecided = [&o] { return o.KeepFlag == 0 && o.DeleteFlag == 0; };
  auto checkpoint = [&](const char* code) { return JudgeCheckpoint(form, code, startSeconds); };

  TStageHeaderLines headerLines(headerText);
  TRuleLineLists ruleLines;
  ruleLines.HeaderLines = &headerLines.Lines();

  BeginJudgeStage(startSeconds, StageNoopSeconds(index));
  if (!checkpoint("90-00")) return false;

  // Engine error report: only the mail the check routine built itself, never one that names itself so.
  if (o.KeepFlag == 0 && first && o.OwnErrorReport) {
    o.KeepFlag = 1;
    SetKeepReason(reason::kKeepEngineError);
  }

  // Allow list.
  if (!allow.empty() && chk[7] && o.KeepFlag == 0 && first && !testMode) {
    int i;
    if ((i = MatchListEntry(form, f.ReturnPath, allow)) >= 0) Keep(reason::kKeepAllowReturnPath, allow[i]);
    if (o.KeepFlag == 0 && (i = MatchListEntry(form, f.From, allow)) >= 0) Keep(reason::kKeepAllowFrom, allow[i]);
    if (o.KeepFlag == 0 && (i = MatchListEntry(form, f.ReplyTo, allow)) >= 0)
      Keep(reason::kKeepAllowReplyTo, allow[i]);
    if (o.KeepFlag == 0 && (i = MatchListRegexEntries(form, headerText, std::nullopt, allow)) >= 0)
      Keep(reason::kKeepAllowHeader, allow[i]);
  }

  // Maker allow text (off while empty).
  const std::string& maker = JudgeBuiltins().MakerAllowText;
  if (o.KeepFlag == 0 && first && !testMode && !maker.empty() && f.From.compare(0, maker.size(), maker) == 0) {
    o.KeepFlag = 1;
    SetKeepReason(reason::kKeepMaker);
  }
  if (!checkpoint("90-01")) return false;

  // Multi-element deny lists of stage "H".
  if (chk[16] && undecided() && first && !testMode) {
    std::string comment;
    int n = MatchRuleFiles(form, index, headerText, nullptr, nullptr, comment, kRuleKindDenyList, attachmentNames, 0,
                           ruleLines);
    if (n >= 0) {
      Delete(FormatReason(reason::kDenyListH, {static_cast<long long>(n), comment}));
      ApplyCommentMarks(comment);
    }
  }
  if (!checkpoint("90-02")) return false;

  // LIST06 header pass (both passes).
  if (chk[19] && regexUsable && undecided() && !testMode && !regexList.empty()) {
    o.RegexBodyEntryCount = 0;
    std::string why;
    if (JudgeByRegexDenyList(form, headerText, std::nullopt, headerLines.Lines(), regexList, why)) Delete(why);
  }
  if (!checkpoint("90-03")) return false;

  // Templates of stage "H"; the relay test mode tries its templates whatever the switch.
  if ((chk[21] || testMode) && undecided() && first) {
    std::string comment;
    int n = MatchRuleFiles(form, index, headerText, nullptr, nullptr, comment, kRuleKindTemplate, attachmentNames, 0,
                           ruleLines);
    if (n >= 0) {
      Delete(FormatReason(reason::kTemplateH, {static_cast<long long>(n), comment}));
      ApplyCommentMarks(comment);
    }
  }
  if (!checkpoint("90-04")) return false;

  // An address list on one field: the plain entries, then the pattern entries on the field's value.
  auto addressRule = [&](bool on, const std::string& value, const std::vector<std::string>& list, const char* fmt) {
    if (!on || o.DeleteFlag) return;
    int i = MatchListEntry(form, value, list);
    if (i < 0) i = MatchListRegexEntries(form, value, std::nullopt, list);
    if (i >= 0) Delete(FormatReason(fmt, {list[i]}));
  };

  // Sender list.
  if (!sender.empty() && o.KeepFlag == 0 && first && !testMode) {
    addressRule(chk[1], f.ReturnPath, sender, reason::kSenderReturnPath);
    addressRule(chk[2], f.From, sender, reason::kSenderFrom);
    addressRule(chk[3], f.ReplyTo, sender, reason::kSenderReplyTo);
  }
  if (!checkpoint("90-05")) return false;

  // Recipient list.
  if (!recipient.empty() && o.KeepFlag == 0 && first && !testMode) {
    addressRule(chk[4], f.To, recipient, reason::kRecipientTo);
    addressRule(chk[23], f.Cc, recipient, reason::kRecipientCc);
  }
  if (!checkpoint("90-06")) return false;

  // Required To address of the account.
  if (chk[13] && undecided() && first && !testMode) {
    std::vector<std::string> required = RequiredAddresses(s.Host[index].ToGenMeado);
    if (!required.empty() && MatchListEntry(form, f.To, required) == -1) Delete(reason::kRequiredTo);
  }
  if (!checkpoint("90-07")) return false;

  // Date missing or not valid.
  if (chk[20] && undecided() && first && !testMode && f.DateDerived) Delete(reason::kBadDate);
  if (!checkpoint("90-08")) return false;

  // Allow-only account: body entries of the allow list do not count here.
  if (chk[14] && s.Host[index].TO_ONLY && !allow.empty() && undecided() && first && !testMode) {
    if (MatchListEntry(form, f.ReturnPath, allow) == -1 && MatchListEntry(form, f.From, allow) == -1 &&
        MatchListEntry(form, f.ReplyTo, allow) == -1 &&
        MatchListRegexEntries(form, headerText, std::nullopt, allow) == -1)
      Delete(reason::kAllowOnly);
  }
  if (!checkpoint("90-09")) return false;

  // Subject list (both passes).
  if (chk[24] && !f.Subject.empty() && !subjectList.empty() && undecided() && !testMode) {
    int i = MatchTextListEntries(form, subjectList, TTextTarget::Subject, f.Subject);
    if (i >= 0) Delete(FormatReason(reason::kSubjectList, {subjectList[i]}));
  }
  if (!checkpoint("90-16")) return false;

  // Header list (both passes).
  if (chk[5] && !headerText.empty() && !headerList.empty() && undecided() && !testMode) {
    int i = MatchTextListEntries(form, headerList, TTextTarget::Header, headerText);
    if (i >= 0) Delete(FormatReason(reason::kHeaderList, {headerList[i]}));
  }
  if (!checkpoint("90-10")) return false;

  // Advertisement subject: the patterns, then the marker words (which need no pattern library).
  if (chk[8] && regexUsable && !f.Subject.empty() && undecided() && first && !testMode) {
    std::string why;
    if (IsUnsolicitedAdSubject(form, f.Subject, why)) Delete(why);
  }
  if (!checkpoint("90-11")) return false;
  if (chk[8] && !f.Subject.empty() && undecided() && first && !testMode && HasAdMarkerWords(f.Subject))
    Delete(reason::kAdSubject);
  if (!checkpoint("90-12")) return false;

  // Size.
  if (chk[15] && s.Mail.MAIL_SIZE >= 1 && f.MailSize > 0 && undecided() && first && !testMode &&
      static_cast<long long>(f.MailSize) > static_cast<long long>(s.Mail.MAIL_SIZE) * 1024) {
    Delete(FormatReason(reason::kMailSize,
                        {static_cast<long long>(f.MailSize / 1024), static_cast<long long>(s.Mail.MAIL_SIZE)}));
  }
  if (!checkpoint("90-13")) return false;

  // Charset. HeaderWithoutCharset tells the body stage whether its own charset rule is needed.
  o.HeaderWithoutCharset = 1;
  if (chk[9] && undecided() && first && !testMode) {
    if (!AnyCharsetSwitchOn()) {
      o.HeaderWithoutCharset = 0;
    } else {
      f.ContentType.clear();
      GetHeaderValueStr(f.ContentType, headerText, "Content-Type:");
      std::string name;
      if (tarn::FindDbcs(tarn::LowerAscii(f.ContentType), "charset=") != std::string::npos) {
        if (IsBlockedCharset(form, f.ContentType, name)) Delete(FormatReason(reason::kHeaderCharset, {name}));
        o.HeaderWithoutCharset = 0;
      } else if (RegexMatch(headerText, kEncodedWordPattern)) {
        std::string_view word = f.LastMatch;
        word.remove_prefix(std::min<size_t>(2, word.size()));
        word = word.substr(0, word.find('?'));
        std::string probe = "Content-Type: text/plain; charset=\"" + std::string(word) + "\"";
        if (IsBlockedCharset(form, probe, name)) Delete(FormatReason(reason::kHeaderEncodedCharset, {name}));
        o.HeaderWithoutCharset = 0;
      }
    }
  }
  if (!checkpoint("90-14")) return false;

  // HTML test: whatever the verdict, also in the relay test mode; it never clears the flag.
  if (regexUsable && s.Mail.HTML_NOMES && first) {
    for (const char* pattern : kHtmlHeaderPatterns) {
      if (RegexMatch(headerText, pattern)) {
        o.HtmlFlag = 1;
        break;
      }
    }
  }
  return checkpoint("90-15");
}
