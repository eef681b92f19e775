/*
 * Runs a judgement of an already stored mail outside a check run, on the same global records a
 * check run uses. FillMailFieldsForJudgeTest fills MailHeaderFields from the stored header, and
 * LoadListsForJudgeTest tidies and loads the seven address lists. RunJudgeTest then reloads the
 * no-IP list and the template switches, resets the outcome flags and runs the header stage and,
 * when wanted, the body stage. It releases its scratch state and composes the verdict text from
 * JudgeOutcome. FreeListsForJudgeTest gives the list memory back afterwards.
 */
#include "judge/quicktest.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "judge/bodystage.h"
#include "judge/headerstage.h"
#include "judge/htmlbridge.h"
#include "judge/listclean.h"
#include "judge/outcome.h"
#include "judge/relayip.h"
#include "judge/rulefile.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

constexpr const char kVerdictNoNotify[] = "テスト結果 ： ‰ \"非通知対象\" に該当する\n\n";
constexpr const char kVerdictDelete[] = "テスト結果 ： 〓 \"削除対象\" に該当する\n\n";
constexpr const char kVerdictHtml[] = "テスト結果 ： ‰ \"非通知対象\" に該当する （html形式）\n\n";
constexpr const char kVerdictNotify[] = "テスト結果 ： ♪ \"通知対象\" に該当する\n\n";
constexpr const char kAccountLine[] = "\nアカウント ： ";
constexpr const char kAccountUnknown[] = " （※実際のアカウントは不明）";
constexpr const char kNoDate[] = "0000/00/00 00:00:00";

// "display <host>" when the account has both, else the host (or nothing).
std::string AccountName(int slot) {
  // Callers pass a slot already limited to 0..9; RunJudgeTest passes 0 for an unknown account.
  const TAccountSettings& a = Settings().Host[slot];
  if (!a.POP3Display.empty() && !a.POP3HostName.empty()) return a.POP3Display + " <" + a.POP3HostName + ">";
  return a.POP3HostName;
}

// Chooses one verdict by precedence. NoNotify wins over everything, and deletion counts only while
// KeepFlag is clear. Otherwise the mail is announced, shown as the HTML non-notice verdict when
// the HTML_NOMES setting is on, HtmlFlag is set and KeepFlag is clear. An announced mail without a
// KeepReason gets reason::kKeepNoRule.
std::string VerdictText() {
  const TJudgeOutcome& o = JudgeOutcome();
  std::string text;
  if (o.NoNotify) {
    text = kVerdictNoNotify + o.KeepReason;
  } else if (o.DeleteFlag && !o.KeepFlag) {
    text = kVerdictDelete + o.DeleteReason;
  } else {
    std::string keepReason = o.KeepReason.empty() ? std::string(reason::kKeepNoRule) : o.KeepReason;
    if (Settings().Mail.HTML_NOMES && o.HtmlFlag && !o.KeepFlag)
      text = kVerdictHtml + keepReason;
    else
      text = kVerdictNotify + keepReason;
  }
  // The verdict and its reason are cut to TJudgeOutcome::kReasonMax bytes before the account line
  // is appended, so a long reason never crowds out the account line.
  return std::string(tarn::CutBytes(text, TJudgeOutcome::kReasonMax));
}

}  // namespace

std::string RunJudgeTest(Ttrnmain& form, int account, std::string& headerText, std::string* bodyText,
                         std::string_view attachmentNames) {
  TCheckRunState& run = CheckRunState();
  TJudgeOutcome& o = JudgeOutcome();
  const TMailHeaderFields& f = MailHeaderFields();
  const TSettings& s = Settings();
  const std::string& dir = form.Paths.ProgramDir;

  // The no-IP list and the template switches, read afresh as a check run does.
  auto& noIp = run.LoadedLists[kLoadedNoIp];
  noIp.clear();
  // A failed read clears whatever was read, so the test runs with no exemptions rather than a
  // partial list.
  if (!LoadNoIpList(dir, noIp)) noIp.clear();
  LoadTemplateSwitches(dir, run.TemplateSwitches);
  // In relay-IP test mode every switch is forced to 1, so every template takes part whatever
  // PLUS.CFG holds.
  if (o.RelayIpTestMode) run.TemplateSwitches.fill(1);
  // The template cache is emptied before judging and again afterwards, so nothing cached by an
  // earlier run is used and nothing stays behind.
  o.ClearTemplateCache();

  // An unknown (-1) or out-of-range account is judged as slot 0; the account line of the text says
  // so.
  const int index = account >= 0 && account <= 9 ? account : 0;
  // Flags left by an earlier test or check run are reset, so only this judgement sets them.
  o.DeleteFlag = o.KeepFlag = o.HtmlFlag = o.NoNotify = o.AllowBodyRegex = 0;
  o.OwnErrorReport = 0;  // a stored mail is never the check routine's own error report in hand
  o.ConnectionAlive = 1;
  // A stored file without any mail header: nothing to judge, it is announced.
  if (f.From.empty() && f.Subject.empty() && f.FirstReceived.empty() && f.EngineStamp.empty()) o.KeepFlag = 1;

  // The CRs are removed before BuildJudgeHeaderLines, so the header lines split at LF carry no
  // trailing CR.
  headerText.erase(std::remove(headerText.begin(), headerText.end(), '\r'), headerText.end());
  BuildJudgeHeaderLines(headerText);
  o.ClearFoldCaches();

  JudgeHeader(form, index, headerText, 0, 1, attachmentNames);
  // The body stage runs only with a body given, the CHK_DEL[22] setting off, relay-IP test mode
  // off and BodyStageWanted true for the slot.
  if (!s.Mail.CHK_DEL[22] && !o.RelayIpTestMode && BodyStageWanted(index) && bodyText) {
    JudgeBody(form, index, headerText, *bodyText, 0, attachmentNames, 0);
    // The HTML-to-text pass runs only when the first body pass did not delete and HTOX_ON is set;
    // a failed conversion skips it.
    if (o.DeleteFlag == 0 && s.Debug.HTOX_ON) {
      std::string converted;
      if (ConvertHtmlToText(form, *bodyText, converted, bodyText->size() + 1))
        JudgeBody(form, index, headerText, converted, 0, attachmentNames, 1);
    }
  }

  // Scratch state is released before the text is built, leaving the shared records empty for the
  // next test; the verdict itself stays in JudgeOutcome.
  FreeJudgeHeaderLines();
  o.ClearFoldCaches();
  noIp.clear();
  o.ClearTemplateCache();

  std::string text = VerdictText();
  text += kAccountLine;
  // For an unknown account the line names slot 0 as "1." and adds the note that the real account
  // is not known.
  if (account < 0 || account > 9) {
    text += "1. " + AccountName(0) + kAccountUnknown;
  } else {
    char number[8];
    // The number is printed in hex, so slots 0..8 show 1..9 and slot 9 shows "a. ", matching the
    // account choice.
    std::snprintf(number, sizeof number, "%x. ", account + 1);
    text += number + AccountName(account);
  }
  return text;
}

void FillMailFieldsForJudgeTest(std::string_view headerText, size_t bodyLength, int loggedSize) {
  TMailHeaderFields& f = MailHeaderFields();
  GetHeaderValueStr(f.From, headerText, "From:");
  GetHeaderValueStr(f.Subject, headerText, "Subject:");
  GetHeaderValueStr(f.ReturnPath, headerText, "Return-Path:");
  GetHeaderValueStr(f.ReplyTo, headerText, "Reply-To:");
  GetHeaderValueStr(f.To, headerText, "To:");
  GetHeaderValueStr(f.Cc, headerText, "Cc:");
  GetHeaderValueStr(f.FirstReceived, headerText, "Received:");
  GetHeaderValueStr(f.EngineStamp, headerText, "X-TRN-POP3Engine:");
  f.ContentType.clear();

  std::string date;
  // Date: counts only when it is present and accepted by ParseMailDate; DateDerived 0 marks it as
  // the mail's own date.
  if (GetHeaderValueStr(date, headerText, "Date:") && ParseMailDate(date)) {
    f.DateText = date;
    f.DateDerived = 0;
  } else {
    // Fallback: the text after the last ";" of the first Received, with one leading space dropped,
    // so "from a by b; X" gives "X". Without a ";" the whole Received value is tried. If that
    // fails to parse as well, the all-zero date text is used.
    std::string_view received = f.FirstReceived;
    size_t semicolon = received.rfind(';');  // ";" is below 0x40: never a trail byte
    if (semicolon != std::string_view::npos) received.remove_prefix(semicolon + 1);
    if (!received.empty() && received.front() == ' ') received.remove_prefix(1);
    date.assign(received);
    f.DateText = ParseMailDate(date) ? date : kNoDate;
    f.DateDerived = 1;
  }

  // The size is header plus body, at least loggedSize (a negative one counts as 0), computed in 64
  // bits and capped at INT_MAX. For example, header 2000 and body 3000 with loggedSize 4500 give
  // 5000, and with loggedSize 6000 they give 6000.
  unsigned long long size = static_cast<unsigned long long>(headerText.size()) + bodyLength;
  size = std::max<unsigned long long>(size, static_cast<unsigned long long>(std::max(loggedSize, 0)));
  f.MailSize = static_cast<int>(std::min<unsigned long long>(size, INT_MAX));
  f.MultipartIndicator = IsMultipartMail(headerText);
}

void LoadListsForJudgeTest(const TAppPaths& paths) {
  auto& lists = CheckRunState().LoadedLists;
  // List numbers 1..7 map to the slots kLoadedList01 to kLoadedList01 + 6.
  for (int n = 1; n <= 7; ++n) {
    const std::string path = paths.ListFile(n);
    CleanListFile(path);
    auto& list = lists[kLoadedList01 + n - 1];
    list.clear();
    // A missing or unreadable file leaves an empty list rather than a partial one.
    if (tarn::LoadLines(path, list) != tarn::ReadStatus::Ok) list.clear();
  }
}

void FreeListsForJudgeTest() {
  auto& lists = CheckRunState().LoadedLists;
  for (int n = 0; n < 7; ++n) {
    lists[kLoadedList01 + n].clear();
    // shrink_to_fit also hands back the capacity, which clear alone keeps.
    lists[kLoadedList01 + n].shrink_to_fit();
  }
}
