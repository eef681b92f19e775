/*
 * Holds the one judgement record and the installed link as statics, builds reason texts that fit a
 * byte limit, and decides on which loop indexes the judging keeps the connection alive and yields.
 * BeginJudgeStage sets the keep-alive clock fields, KeepAliveDuringJudge reads and updates them,
 * and JudgeCheckpoint reports a lost connection from them.
 */
#include "judge/outcome.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/cp932.h"

namespace {

TJudgeOutcome& Instance() {
  static TJudgeOutcome outcome;
  return outcome;
}

TJudgeLink* g_link = nullptr;

std::string CutReason(std::string_view text) {
  return std::string(tarn::CutBytes(text, TJudgeOutcome::kReasonMax));
}

}  // namespace

TJudgeOutcome& JudgeOutcome() { return Instance(); }
// Assigning a default-built record resets every field, the counters, the keep-alive clock and the
// template cache included, unlike ResetForMail.
void ResetJudgeOutcome() { Instance() = TJudgeOutcome{}; }

void TJudgeOutcome::ResetForMail() {
  DeleteReason.clear();
  KeepReason.clear();
  DeleteFlag = 0;
  KeepFlag = 0;
  HtmlFlag = 0;
  NoNotify = 0;
  AllowBodyRegex = 0;
  OwnErrorReport = 0;
  SaveDeletedData = 1;
  SaveDeletedBody = 0;
  ClearFoldCaches();
}

void TJudgeOutcome::ClearFoldCaches() {
  // The counter belongs to the function, not to a record, so MailSerial keeps rising even after
  // ResetJudgeOutcome replaces the record.
  static uint64_t serials = 0;
  MailSerial = ++serials;
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 2; ++k) {
      FoldCache[t][k].clear();
      // Releases the memory of a large folded body instead of keeping its capacity for the next
      // mail.
      FoldCache[t][k].shrink_to_fit();
      FoldCacheBuilt[t][k] = false;
    }
}

void TJudgeOutcome::ClearTemplateCache() {
  for (int i = 0; i < 11; ++i) {
    TemplateCache[i].clear();
    TemplateCached[i] = false;
  }
}

// Worked example: fmt "(%s)" with "abcdef" and maxBytes 5 gives fixed "(" and ")" (2 bytes) and 6
// inserted bytes; the 3 bytes over are cut from "abcdef", giving "(abc)".
std::string FormatReason(std::string_view fmt, std::initializer_list<TReasonArg> args, size_t maxBytes) {
  // Split fmt into fixed pieces and inserted texts, then cut the inserted texts to fit.
  std::vector<std::string> fixed(1);
  std::vector<std::string> inserted;
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      fixed.back() += fmt[i];
      continue;
    }
    size_t j = i + 1;
    if (fmt[j] == '%') {
      fixed.back() += '%';
      i = j;
      continue;
    }
    int width = 0;
    bool zero = false;
    if (fmt[j] == '0') {
      zero = true;
      ++j;
    }
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') width = width * 10 + (fmt[j++] - '0');
    // A spec not ending in s, d or u keeps only the '%' and scanning resumes after it, so "%5x" is
    // copied as written.
    if (j >= fmt.size() || (fmt[j] != 's' && fmt[j] != 'd' && fmt[j] != 'u')) {
      fixed.back() += fmt[i];
      continue;
    }
    std::string value;
    if (arg != args.end()) {
      if (const auto* s = std::get_if<std::string_view>(&*arg)) {
        value.assign(*s);
      } else {
        // A number is printed with the parsed width and zero flag whatever the letter, and a text
        // argument is inserted whole even for "%d".
        long long n = std::get<long long>(*arg);
        char buf[32];
        std::snprintf(buf, sizeof buf, zero ? "%0*lld" : "%*lld", width, n);
        value = buf;
      }
      ++arg;
    }
    inserted.push_back(std::move(value));
    fixed.emplace_back();
    i = j;
  }

  size_t fixedLen = 0, insertedLen = 0;
  for (const auto& f : fixed) fixedLen += f.size();
  for (const auto& s : inserted) insertedLen += s.size();
  // Inserted texts are cut only when the fixed parts fit on their own; otherwise the final
  // CutBytes cuts the joined text.
  if (fixedLen + insertedLen > maxBytes && fixedLen <= maxBytes) {
    // Cut the longest inserted text first until everything fits.
    size_t over = fixedLen + insertedLen - maxBytes;
    while (over > 0) {
      auto longest = std::max_element(inserted.begin(), inserted.end(),
                                      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
      if (longest == inserted.end() || longest->empty()) break;
      size_t keep = longest->size() > over ? longest->size() - over : 0;
      size_t before = longest->size();
      *longest = std::string(tarn::CutBytes(*longest, keep));
      // CutBytes can keep fewer bytes than asked so as not to split a character, so over falls by
      // the bytes actually removed.
      over -= std::min(over, before - longest->size());
    }
  }
  std::string out = fixed[0];
  for (size_t k = 0; k < inserted.size(); ++k) {
    out += inserted[k];
    out += fixed[k + 1];
  }
  return std::string(tarn::CutBytes(out, maxBytes));
}

void SetDeleteReason(std::string_view text) { Instance().DeleteReason = CutReason(text); }
void SetKeepReason(std::string_view text) { Instance().KeepReason = CutReason(text); }

void ApplyCommentMarks(std::string_view comment) {
  if (comment.size() < 2) return;
  auto& o = Instance();
  if (tarn::StartsWithNoCase(comment, "vc") || tarn::StartsWithNoCase(comment, "ns"))
    o.SaveDeletedData = 0;
  else if (tarn::StartsWithNoCase(comment, "as"))
    o.SaveDeletedBody = 1;
}

void SetJudgeLink(TJudgeLink* link) { g_link = link; }

TJudgeLink& ProgramJudgeLink();  // judge/judgelink.cpp: the main form's socket and the engine

TJudgeLink& JudgeLink() { return g_link ? *g_link : ProgramJudgeLink(); }

void KeepAliveDuringJudge(Ttrnmain& form) {
  auto& o = Instance();
  if (o.KeepAliveStart == 0 || o.ConnectionAlive == 0) return;
  TJudgeLink& link = JudgeLink();
  int socket = link.Socket(form);
  if (socket == -1) return;
  uint32_t now = tarn::SecondsSinceStart();
  o.KeepAliveLast = now;
  // Unsigned subtraction keeps the elapsed time right across the clock's wrap: a start of
  // 4294967290 and a now of 10 give 16.
  if (static_cast<uint32_t>(now - o.KeepAliveStart) <= o.KeepAliveInterval) return;
  if (link.Noop(form, socket) != 1) {
    o.ConnectionAlive = 0;
    return;
  }
  // The clock is read again after the NOOP because its round trip can take seconds.
  o.KeepAliveStart = tarn::SecondsSinceStart();
}

void BeginJudgeStage(uint32_t startSeconds, uint32_t noopSeconds) {
  tarn::Yield();
  auto& o = Instance();
  o.KeepAliveStart = 0;
  if (startSeconds != 0) {
    o.KeepAliveStart = startSeconds;
    o.KeepAliveInterval = noopSeconds;
  }
}

bool JudgeCheckpoint(Ttrnmain& form, std::string_view code, uint32_t startSeconds) {
  if (startSeconds == 0) return true;
  KeepAliveDuringJudge(form);
  auto& o = Instance();
  if (o.ConnectionAlive != 0) return true;
  char line[64];
  // At most 16 bytes of the code are printed so the line fits the 64-byte buffer; the seconds run
  // from KeepAliveStart to the last keep-alive test.
  std::snprintf(line, sizeof line, "(0: error code %.*s %us)\r\n", static_cast<int>(std::min<size_t>(code.size(), 16)),
                code.data(), static_cast<unsigned>(o.KeepAliveLast - o.KeepAliveStart));
  JudgeLink().Trace(form, line);
  return false;
}

void PaceListLine(Ttrnmain& form, size_t i, bool keepAliveEveryLine) {
  if (keepAliveEveryLine || i % 2 == 0) KeepAliveDuringJudge(form);
  PaceListPart(i);
}

void PaceListPart(size_t i) {
  // Yields at i = 0, 1, 101, 201, 301, 400, 401 and so on.
  if (i % 400 == 0 || i % 100 == 1) tarn::Yield();
}

void PaceBodyLine(Ttrnmain& form, size_t j) {
  if (j % 2 == 0) KeepAliveDuringJudge(form);
  int factor = JudgeLink().PacingFactor();
  // A factor of 0 or below counts as 1: the period is then 240, so j = 1, 241, 481 yield besides
  // every j divisible by 100.
  size_t period = 240 * static_cast<size_t>(factor > 0 ? factor : 1);
  if (j % period == 1) tarn::Yield();
  if (j % 100 == 0) tarn::Yield();
}
