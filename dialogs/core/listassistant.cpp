/*
 * Implements both list assistants on top of the rule-file helpers. Clipboard or memo text is split
 * into lines, checked against regex forms of a published list, turned into a TRuleFile and written
 * under the lowest free deny-list number. Each outcome the user sees goes through the ask callback
 * as it happens. SwitchOnDenyLists runs only after a successful write, so refusals and failed
 * writes leave the settings untouched.
 */
#include "dialogs/core/listassistant.h"

#include <climits>

#include "dialogs/core/settingsframe.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "pop3/mimetext.h"
#include "settings/mailaddr.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"

namespace {

constexpr const char kSizeNotANumber[] = "メールサイズの入力値が不適切です。";
constexpr const char kSizeTooSmall[] = "メールサイズの入力値が不適切です。\nメールサイズは 1,024 バイト以上として下さい。";
constexpr const char kNoSenderOrSubject[] = "差出人および件名が未登録です。";
constexpr const char kVirusListFailed[] = "ウィルス対策リスト（禁止リスト@複数要素）の作成に失敗しました。";
constexpr const char kSwitchedOn[] = "禁止リスト@複数要素を使用する設定に変更しました。";

// The form of a published list's lines: version, account (0 every account, 1 to 10 a slot), needed
// count, stage, element.
constexpr const char kVersionLine[] = "/^\\d\\.\\d\\d/";
// A single digit or exactly 10, so the account line allows 0 to 10.
constexpr const char kAccountLine[] = "/^(\\d|10)$/";
constexpr const char kNeededLine[] = "/^\\d+$/";
constexpr const char kStageLine[] = "/^[HB]$/";
constexpr const char kElementLine[] = "/^\\d{8} [A-Z<]/i";
// Lines a list needs beyond the head: more than five lines in all.
constexpr size_t kBoardListMinLines = 6;

// Lines 1 and 3 to 5 of a list (0-based indexes 0, 2, 3, 4).
bool HeadLinesHaveTheirForm(const std::vector<std::string>& lines) {
  // Index 1 is the comment line, which is free text and so is not checked. Callers must ensure at
  // least six lines before indexing.
  return RegexMatch(lines[0], kVersionLine) && RegexMatch(lines[2], kAccountLine) && RegexMatch(lines[3], kNeededLine) &&
         RegexMatch(lines[4], kStageLine);
}

bool ZeroOrOne(char digit) { return digit == '0' || digit == '1'; }

// An element line that the judging reads as one, whose case and required columns mean what they
// say ("0" or "1"; the judging reads any other digit as "0", the element dialog as "1").
bool IsBoardElement(const std::string& line) {
  TRuleElement element;
  return RegexMatch(line, kElementLine) && ParseRuleElement(line, element) == TRuleElementParse::Element &&
         ZeroOrOne(element.CaseDigit) && ZeroOrOne(element.RequiredDigit);
}

// The content checks of "登録" over the non-empty lines.
bool BoardListAcceptable(const std::vector<std::string>& lines) {
  // The size check comes first, so the head indexing stays in range. Every line from
  // kRuleHeadLines on must then be an element.
  if (lines.size() < kBoardListMinLines || !HeadLinesHaveTheirForm(lines)) return false;
  for (size_t i = kRuleHeadLines; i < lines.size(); ++i)
    if (!IsBoardElement(lines[i])) return false;
  return true;
}

// The lowest free number's file name, or the limit message and empty.
std::string FreeDenyListName(const TAppPaths& paths, const TAskUser& ask) {
  // A negative number means every number is taken. The empty name tells the caller that the limit
  // box was already shown.
  const int number = LowestFreeDenyListNumber(paths.ProgramDir);
  if (number >= 0) return RuleFileName(kRuleKindDenyList, number);
  ask(TarnwickBox(kRuleLimitMessage, TMessageIcon::Warning));
  return {};
}

bool WriteNewDenyList(const TAppPaths& paths, const std::string& name, const TRuleFile& file) {
  return WriteRuleFile(RuleFilePathOfName(paths.ProgramDir, name), file);
}

}  // namespace

std::string CheckVirusListSize(std::string_view text, int& bytes) {
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ') digits += c;
  int value = 0;
  // Reads over the full int range, so a negative value parses and is then refused with the
  // too-small message.
  if (!ReadWholeNumber(digits, INT_MIN, INT_MAX, value)) return kSizeNotANumber;
  if (value < kVirusListMinSize) return kSizeTooSmall;
  bytes = value;
  return {};
}

bool BuildVirusList(const TVirusListDraft& draft, TRuleFile& out) {
  // Whole kilobytes by integer division: 1024 gives 1, 2047 gives 1, 10240 gives 10.
  std::vector<std::string> elements = {FormatRuleElement(0, 0, 1, "<attachment>", ""),
                                       FormatRuleElement(0, 0, 1, "<size>", std::to_string(draft.SizeBytes / 1024))};
  // The count of the required elements. If nothing is added beyond them, the list has no sender or
  // subject and is refused.
  const size_t head = elements.size();
  for (const std::string& sender : draft.Senders)
    if (!sender.empty()) elements.push_back(FormatRuleElement(0, draft.SenderCase, 0, "From:", sender));
  for (const std::string& subject : draft.Subjects)
    if (!subject.empty())
      elements.push_back(FormatRuleElement(draft.SubjectEquals ? 2 : 0, draft.SubjectCase, 0, "Subject:", subject));
  if (elements.size() == head) return false;
  out.Version = kVirusListVersion;
  out.Comment = draft.Comment;
  out.Account = "0";
  out.Needed = "3";
  out.Stage = "H";
  out.ElementLines = std::move(elements);
  return true;
}

bool WriteVirusList(const TAppPaths& paths, const TVirusListDraft& draft, const TAskUser& ask) {
  // The free number is found before the list is built. With every number taken, the limit box
  // shows even for a draft without senders or subjects.
  const std::string name = FreeDenyListName(paths, ask);
  if (name.empty()) return false;
  TRuleFile file;
  if (!BuildVirusList(draft, file)) {
    ask(TarnwickBox(kNoSenderOrSubject, TMessageIcon::Warning));
    return false;
  }
  if (!WriteNewDenyList(paths, name, file)) {
    ask(TarnwickBox(kVirusListFailed, TMessageIcon::Error));
    return false;
  }
  ask(TarnwickBox("ウィルス対策リスト（禁止リスト@複数要素）を作成しました。\n\nファイル名 ： " + name +
                      "\nコメント ： " + draft.Comment + "\nサイズの下限値 ： " + std::to_string(draft.SizeBytes / 1024) +
                      "KB",
                  TMessageIcon::Information));
  // A virus list has stage "H", so only the header-stage switch is needed.
  SwitchOnDenyLists(paths, false, ask);
  return true;
}

std::vector<std::string> ClipboardAddresses(std::string_view text) {
  std::string found;
  if (!ExtractAllAddresses(text, found)) return {};
  return tarn::SplitLines(found);
}

std::vector<std::string> ClipboardSubjects(std::string_view text) {
  std::vector<std::string> subjects;
  for (const std::string& line : tarn::SplitLines(text)) {
    const std::string_view trimmed = mimetext::TrimRight(line);
    if (!trimmed.empty()) subjects.emplace_back(trimmed);
  }
  return subjects;
}

std::vector<std::string> ClipboardListLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string& line : tarn::SplitLines(text))
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool LooksLikeBoardList(std::string_view text) {
  const std::vector<std::string> lines = tarn::SplitLines(text);
  return lines.size() >= kBoardListMinLines && HeadLinesHaveTheirForm(lines) && RegexMatch(lines[5], kElementLine);
}

bool WriteBoardList(const TAppPaths& paths, std::string_view memoText, const TAskUser& ask) {
  const auto refuse = [&ask] {
    ask(TarnwickBox(kBoardListRefused, TMessageIcon::Warning));
    return false;
  };
  // This count includes empty lines. A memo that passes here can still be refused once
  // ClipboardListLines drops its blank lines.
  if (tarn::SplitLines(memoText).size() < kBoardListMinLines) return refuse();
  const std::string name = FreeDenyListName(paths, ask);
  if (name.empty()) return false;
  const std::vector<std::string> lines = ClipboardListLines(memoText);
  TRuleFile file;
  // The content is checked only after a free number was found, so a full folder shows the limit
  // box rather than the refusal.
  if (!BoardListAcceptable(lines) || !ParseRuleFile(lines, file)) return refuse();
  if (!WriteNewDenyList(paths, name, file)) {
    ask(TarnwickBox(kRuleWriteFailedMessage, TMessageIcon::Error));
    return false;
  }
  ask(TarnwickBox("禁止リスト@複数要素を登録しました。\n\nファイル名 ： " + name + "\nコメント ： " + file.Comment,
                  TMessageIcon::Information));
  SwitchOnDenyLists(paths, file.Stage == "B", ask);
  return true;
}

void SwitchOnDenyLists(const TAppPaths& paths, bool bodyStage, const TAskUser& ask) {
  uint8_t* chk = Settings().Mail.CHK_DEL;
  // True only when a body-stage list needs CHK_DEL_17 and that switch is still off.
  const bool body = bodyStage && !chk[17];
  // Returns silently when the header switch is on and nothing more is needed, for example both
  // switches on, or CHK_DEL_16 on with a list of stage "H".
  if (chk[16] && !body) return;
  tarn::IniFile ini = SettingsIni(paths);
  // CHK_DEL_16 is written again when only the body stage was off, so that both keys stand in the
  // file as the user sees them now.
  chk[16] = 1;
  std::string failed;
  if (!ini.WriteBool("MAIL", "CHK_DEL_16", true)) failed = "MAIL CHK_DEL_16";
  if (body) {
    chk[17] = 1;
    // After one failed write the next write is skipped, so the box names the first key that
    // failed. Memory is switched on regardless.
    if (failed.empty() && !ini.WriteBool("MAIL", "CHK_DEL_17", true)) failed = "MAIL CHK_DEL_17";
  }
  ask(failed.empty() ? TarnwickBox(kSwitchedOn, TMessageIcon::Warning) : WriteFailedBox(failed));
}
