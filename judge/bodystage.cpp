#include "judge/bodystage.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "app/checkstate.h"
#include "judge/charsettest.h"
#include "judge/listmatch.h"
#include "judge/outcome.h"
#include "judge/regexlist.h"
#include "judge/rulefile.h"
#include "judge/rulematch.h"
#include "judge/stagecommon.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/headerutil.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"

namespace {

// A prepared body text holds at least this much, and twice the mail plus room for the line ends of
// a mail whose lines were all short; the matchers read no further.
constexpr size_t kPreparedMin = 65536;
constexpr size_t kPreparedSlack = 4100;

constexpr const char* kHtmlBodyPatterns[] = {
    "/<HTML|<BODY/kmi",
    "m#^Content-Type: text/html#kmi",
};

bool Contains(std::string_view text, std::string_view needle) { return tarn::FindDbcs(text, needle) != std::string::npos; }

size_t PacingPeriod(size_t base) {
  int factor = JudgeLink().PacingFactor();
  return base * static_cast<size_t>(factor > 0 ? factor : 1);
}

void Delete(const std::string& reason) {
  JudgeOutcome().DeleteFlag = 1;
  SetDeleteReason(reason);
}

// The value after "boundary=" (found in the lower-cased copy) with every double quote removed.
std::string BoundaryRest(const std::string& line, size_t lowerPos) {
  std::string rest = line.substr(lowerPos + 9);
  rest.erase(std::remove(rest.begin(), rest.end(), '"'), rest.end());
  return rest;
}

// Hides the data lines of encoded attachments. A part's lines become "?" when it is Base64 or
// quoted-printable, carries a file name, and is neither a text part nor an embedded message; the
// boundary lines lose their delimiter. The boundaries come from the mail's header and from every
// nested "boundary=" met in the body.
void HideEncodedAttachments(Ttrnmain& form, const std::vector<std::string>& headerLines,
                            std::vector<std::string>& lines) {
  std::string boundaries;
  for (const std::string& h : headerLines) {
    std::string lower = tarn::LowerAscii(h);
    size_t p = tarn::FindDbcs(lower, "boundary=");
    if (p != std::string::npos) {
      boundaries = "--" + BoundaryRest(h, p) + "--";
      break;
    }
  }
  tarn::Yield();
  if (boundaries.empty()) return;

  int state = 0;  // 0 outside a part, 1 on a boundary line, 2 in a part header, 3 in a part body
  bool textPart = false, encoded = false, named = false;
  for (size_t j = 0; j < lines.size(); ++j) {
    PaceBodyLine(form, j);
    std::string& line = lines[j];
    {
      std::string lower = tarn::LowerAscii(line);
      size_t p = tarn::FindDbcs(lower, "boundary=");
      if (p != std::string::npos) boundaries += "\r\n--" + BoundaryRest(line, p) + "--";
    }
    if (state == 1) state = 2;
    size_t dash = tarn::FindDbcs(line, "--");
    if (dash != std::string::npos && Contains(boundaries, std::string_view(line).substr(dash))) {
      line.erase(dash);
      textPart = encoded = named = false;
      state = 1;
    }
    if (state == 3 && !textPart && encoded && named) line = "?";
    if (state == 2) {
      std::string lower = tarn::LowerAscii(line);
      if (Contains(lower, "content-type: text/") || Contains(lower, "content-type: message/rfc822")) textPart = true;
      if (Contains(lower, "content-transfer-encoding: base64") ||
          Contains(lower, "content-transfer-encoding: quoted-printable"))
        encoded = true;
      if (Contains(lower, "name=") || Contains(lower, "filename*")) named = true;
      if (line.empty()) state = 3;
    }
  }
}

// Quoted lines become "?". The quote mark is the line's first character: one byte for ASCII, the
// whole character for a double-byte one, so that "＞" in Inyofu hides lines quoted with it and not
// every line that starts with another character of the same lead byte.
void HideQuotedLines(Ttrnmain& form, const std::string& quoteMarks, std::vector<std::string>& lines) {
  for (size_t j = 0; j < lines.size(); ++j) {
    PaceBodyLine(form, j);
    std::string& line = lines[j];
    if (line.empty()) continue;
    std::string_view mark = std::string_view(line).substr(0, tarn::CharLen(line, 0));
    if (Contains(quoteMarks, mark)) line = "?";
  }
}

// The lines each followed by "\n", cut to capacity - 1 bytes. The join goes through pieces of at
// least 1/100 of the capacity, pacing once per piece, so a large body keeps the session and the
// window alive at a cost linear in its size.
std::string PrepareBodyText(Ttrnmain& form, const std::vector<std::string>& lines, size_t capacity) {
  const size_t limit = capacity - 1;
  const size_t pieceMax = std::max<size_t>(capacity / 100, 8192);
  std::string out;
  size_t pieceBytes = 0, pieces = 1;
  for (const std::string& line : lines) {
    if (out.size() < limit) {
      size_t room = limit - out.size();
      out.append(line, 0, std::min(room, line.size()));
      if (out.size() < limit) out += '\n';
    }
    pieceBytes += line.size() + 1;
    if (pieceBytes > pieceMax && pieces <= 100) {
      ++pieces;
      pieceBytes = 0;
    }
  }
  const size_t period = PacingPeriod(4);
  for (size_t k = 1; k <= pieces; ++k) {
    if (k % period == 1) {
      tarn::Yield();
      KeepAliveDuringJudge(form);
    }
    if (k % 100 == 0) tarn::Yield();
  }
  return out;
}

// True when subject and body together hold no more than maxLeadBytes double-byte lead bytes. Each
// byte is tested by itself, as the count was always made.
bool HasFewDoubleByteChars(Ttrnmain& form, std::string_view subject, std::string_view body, int maxLeadBytes) {
  long long count = 0;
  for (char c : subject)
    if (tarn::IsLeadByte(c) && ++count > maxLeadBytes) return false;
  const size_t period = PacingPeriod(7680);
  for (size_t b = 0; b < body.size(); ++b) {
    if (b % period == 1) {
      tarn::Yield();
      KeepAliveDuringJudge(form);
    }
    if (b % 100 == 0) tarn::Yield();
    if (tarn::IsLeadByte(body[b]) && ++count > maxLeadBytes) return false;
  }
  return true;
}

}  // namespace

std::string BlockedAttachmentName(std::string_view attachmentNames, std::string_view delExtNormalised) {
  std::string names(attachmentNames);
  StrReplaceAll(names, ", ", ",");
  StrReplaceAll(names, " ,", ",");
  StrReplaceAll(names, "\",", "\":");
  names.erase(std::remove(names.begin(), names.end(), '"'), names.end());
  size_t start = 0;
  while (start < names.size()) {
    size_t colon = names.find(':', start);  // ":" is below 0x40: never a trail byte
    if (colon == std::string::npos) colon = names.size();
    std::string_view piece = std::string_view(names).substr(start, colon - start);
    start = colon + 1;
    if (piece.empty()) continue;
    std::string_view file = piece;
    size_t slash = tarn::RFindDbcs(file, "\\");
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    size_t dot = tarn::RFindDbcs(file, ".");
    if (dot == std::string_view::npos) continue;
    std::string ext = tarn::LowerAscii(file.substr(dot)) + ":";
    if (Contains(delExtNormalised, ext)) return std::string(piece);
  }
  return {};
}

bool BodyStageWanted(int accountIndex) {
  const TSettings& s = Settings();
  const auto& chk = s.Mail.CHK_DEL;
  if (chk[22]) return false;
  const TJudgeOutcome& o = JudgeOutcome();
  const bool undecided = o.KeepFlag == 0 && o.DeleteFlag == 0;
  const int index = StageAccountIndex(accountIndex);
  const auto& lists = CheckRunState().LoadedLists;
  if (undecided) {
    if (chk[6] && !lists[kLoadedList04].empty()) return true;
    if (chk[9] && chk[10] && o.HeaderWithoutCharset) return true;
    if (chk[11]) return true;
    if (chk[12] && MailHeaderFields().MultipartIndicator == 0) return true;
    if (chk[16] && chk[17] && o.DenyListBodyCount[index] >= 1) return true;
    if (chk[21] && o.TemplateBodyCount >= 1) return true;
    if (RegexLibrary().ModuleLoaded && o.RegexBodyEntryCount >= 1) return true;
  }
  return o.AllowBodyRegex && o.KeepFlag == 0 && o.DeleteFlag == 1;
}

bool JudgeBody(Ttrnmain& form, int accountIndex, std::string_view headerText, std::string& bodyText,
               uint32_t startSeconds, std::string_view attachmentNames, int converted) {
  const int index = StageAccountIndex(accountIndex);
  TJudgeOutcome& o = JudgeOutcome();
  const TMailHeaderFields& f = MailHeaderFields();
  const TSettings& s = Settings();
  const auto& chk = s.Mail.CHK_DEL;
  const auto& lists = CheckRunState().LoadedLists;
  const auto& allow = lists[kLoadedList05];
  const auto& bodyList = lists[kLoadedList04];
  const auto& regexList = lists[kLoadedList06];
  const bool regexUsable = RegexLibrary().Usable;
  auto undecided = [&o] { return o.KeepFlag == 0 && o.DeleteFlag == 0; };
  auto checkpoint = [&](const char* code) { return JudgeCheckpoint(form, code, startSeconds); };

  BeginJudgeStage(startSeconds, StageNoopSeconds(index));
  if (!checkpoint("91-00")) return false;

  // Engine error report: only the mail the check routine built itself. It is kept even when the
  // header stage deleted it.
  if (o.KeepFlag == 0 && o.OwnErrorReport) {
    o.KeepFlag = 1;
    o.DeleteFlag = 0;
    SetKeepReason(reason::kKeepEngineError);
  }

  RemoveCarriageReturns(bodyText);
  // The body is a NUL-terminated text to every rule: nothing after a NUL byte is judged.
  const std::string_view raw(bodyText.data(), std::min(bodyText.size(), bodyText.find('\0')));
  std::vector<std::string> lines = tarn::SplitLines(raw);
  if (!checkpoint("91-01")) return false;

  TStageHeaderLines headerLines(headerText);
  if (f.MultipartIndicator != -1) HideEncodedAttachments(form, headerLines.Lines(), lines);
  if (!checkpoint("91-02")) return false;

  if (chk[18] && !s.Mail.Inyofu.empty()) HideQuotedLines(form, s.Mail.Inyofu, lines);
  if (!checkpoint("91-03")) return false;

  std::string prepared;
  try {
    long long size = std::max(0, f.MailSize);
    size_t capacity = std::max<size_t>(static_cast<size_t>(2 * size) + kPreparedSlack, kPreparedMin);
    prepared = PrepareBodyText(form, lines, capacity);
  } catch (const std::bad_alloc&) {
    return true;  // no room for the prepared text: the header stage's verdict stands
  }
  if (!checkpoint("91-04")) return false;

  TRuleLineLists ruleLines;
  ruleLines.HeaderLines = &headerLines.Lines();
  ruleLines.BodyLines = &lines;
  // The rule files take the raw body as a string; it is copied only when a NUL byte cut it short.
  std::string rawCut;
  if (raw.size() != bodyText.size()) rawCut.assign(raw);
  const std::string& rawBody = raw.size() != bodyText.size() ? rawCut : bodyText;

  // Allow-list body entries: may keep a mail the header stage deleted.
  if (o.AllowBodyRegex && o.KeepFlag == 0) {
    int i = MatchListRegexEntries(form, headerText, std::string_view(rawBody), allow);
    if (i >= 0) {
      o.KeepFlag = 1;
      o.DeleteFlag = 0;
      SetKeepReason(FormatReason(reason::kKeepAllowBody, {allow[i]}));
    }
  }
  if (!checkpoint("91-05")) return false;

  // Multi-element deny lists of stage "B".
  if (chk[16] && chk[17] && o.DenyListBodyCount[index] > 0 && undecided()) {
    std::string comment;
    int n = MatchRuleFiles(form, index, headerText, &rawBody, &prepared, comment, kRuleKindDenyList, attachmentNames,
                           converted, ruleLines);
    if (n >= 0) {
      Delete(FormatReason(reason::kDenyListB, {static_cast<long long>(n), comment}));
      ApplyCommentMarks(comment);
    }
  }
  if (!checkpoint("91-06")) return false;

  // LIST06 body pass.
  if (chk[19] && regexUsable && undecided() && o.RegexBodyEntryCount > 0 && !regexList.empty()) {
    std::string why;
    if (JudgeByRegexDenyList(form, headerText, std::string_view(prepared), headerLines.Lines(), regexList, why))
      Delete(why);
  }
  if (!checkpoint("91-07")) return false;

  // Templates of stage "B".
  if (chk[21] && o.TemplateBodyCount > 0 && undecided()) {
    std::string comment;
    int n = MatchRuleFiles(form, index, headerText, &rawBody, &prepared, comment, kRuleKindTemplate, attachmentNames,
                           converted, ruleLines);
    if (n >= 0) {
      Delete(FormatReason(reason::kTemplateB, {static_cast<long long>(n), comment}));
      ApplyCommentMarks(comment);
    }
  }
  if (!checkpoint("91-08")) return false;

  // Body charset, when the header named none: a "charset=" on a Content-Type line or on the line
  // after one (a folded part header).
  if (chk[9] && chk[10] && o.HeaderWithoutCharset && undecided()) {
    const size_t period = PacingPeriod(240);
    bool previousIsContentType = false;
    for (size_t j = 0; j < lines.size(); ++j) {
      if (j % period == 1) {
        tarn::Yield();
        KeepAliveDuringJudge(form);
      }
      if (j % 100 == 0) tarn::Yield();
      std::string lower = tarn::LowerAscii(lines[j]);
      bool isContentType = Contains(lower, "content-type:");
      if (Contains(lower, "charset=") && (isContentType || previousIsContentType)) {
        std::string name;
        if (IsBlockedCharset(form, lines[j], name)) {
          Delete(FormatReason(reason::kBodyCharset, {name}));
          break;
        }
      }
      previousIsContentType = isContentType;
    }
  }
  if (!checkpoint("91-09")) return false;

  // Body list.
  if (chk[6] && !bodyList.empty() && undecided()) {
    int i = MatchTextListEntries(form, bodyList, TTextTarget::Body, prepared, &lines, converted);
    if (i >= 0) Delete(FormatReason(reason::kBodyList, {bodyList[i]}));
  }
  if (!checkpoint("91-10")) return false;

  // No double-byte text in subject and body.
  if (chk[11] && undecided() && HasFewDoubleByteChars(form, f.Subject, raw, s.Mail.MBCS_CNT))
    Delete(reason::kNoDoubleByte);
  if (!checkpoint("91-11")) return false;

  // Attachment extensions.
  if (chk[12] && f.MultipartIndicator != -1 && !attachmentNames.empty() && undecided()) {
    std::string name = BlockedAttachmentName(attachmentNames, s.Mail.DelExtNormalised);
    if (!name.empty()) Delete(FormatReason(reason::kAttachmentExt, {name}));
  }
  if (!checkpoint("91-12")) return false;

  // HTML test: whatever the verdict.
  if (regexUsable && s.Mail.HTML_NOMES && o.HtmlFlag == 0) {
    for (const char* pattern : kHtmlBodyPatterns) {
      if (RegexMatch(raw, pattern)) {
        o.HtmlFlag = 1;
        break;
      }
    }
  }
  return checkpoint("91-13");
}
