/*
 * Holds the tester's window-free logic. PrepareTesterSample turns the mail of an individual log
 * into sample lines. ReadTesterPlace and TesterStart choose the initial target, field and pattern;
 * RunTesterPattern tests a pattern on the sample by field, and TesterResultBox reports the result.
 * TesterEntry, CheckTesterEntry and the text builders serve registering the pattern into a list.
 * The window place and last target live in the PERLCHK section of the settings ini, reached
 * through SettingsIni; the target names are built once and cached.
 */
#include "dialogs/core/regextester.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/core/rulemanager.h"
#include "judge/listmatch.h"
#include "manager/core/mailcopy.h"
#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"

namespace {

constexpr const char kSection[] = "PERLCHK";
// Eight targets: list kinds 0 to 6 plus element target 7. ReadTesterPlace and TesterStart fall
// back to 1 for anything outside this range.
constexpr int kTargets = 8;

// Stands for a line of a cut part while the sample is prepared; it never reaches the sample.
constexpr std::string_view kCutMarker = "_#カット#_";
constexpr size_t kLongLine = 1000;

// A line over kLongLine bytes keeps 995 bytes, or 996 when the 996th is the second byte of a
// double-byte character, and gets " ...".
std::string CutLongLine(std::string line) {
  if (line.size() <= kLongLine) return line;
  // Example: a 1200-byte line becomes 995 or 996 bytes plus " ...", which is 999 or 1000 bytes in
  // all.
  line.resize(tarn::IsCharBoundary(line, 995) ? 995 : 996);
  return line + " ...";
}

bool HasNoCase(std::string_view line, std::string_view text) {
  return tarn::FindDbcsNoCase(line, text) != std::string_view::npos;
}

// The flags of the part the walk is in.
struct TPartFlags {
  // All three flags are reset at each delimiter and then set from that part's header lines; Cut
  // needs all three from the same header.
  bool Text = false, Encoded = false, Named = false;
  // An attachment's data: named and encoded, not text.
  bool Cut() const { return !Text && Encoded && Named; }
};

// The state of the walk: 0 the mail's header and any part not yet delimited, 1 on a delimiter
// line, 2 in a part's header, 3 after it, 4 in the data of a part being cut.
enum TWalk { kOutside = 0, kDelimiter = 1, kPartHeader = 2, kPartBody = 3, kCutting = 4 };

}  // namespace

const std::vector<std::string>& TesterTargetNames() {
  static const std::vector<std::string> names = [] {
    // The first seven fixed view entries (targets 0 to 6) are taken, and one name is added for
    // element target 7, which gives the eight entries kTargets counts.
    std::vector<std::string> n(FixedViewEntries().begin(), FixedViewEntries().begin() + kTesterElementTarget);
    n.push_back("禁止リスト@複数要素");
    return n;
  }();
  return names;
}

TTesterFields TesterFields(int target) {
  switch (target) {
    case ListAllow: return {{"<header>", "<body>"}, "<header>"};
    case ListSender: return {{"Return-Path:", "From:", "Reply-To:"}, "From:"};
    case ListRecipient: return {{"To:", "Cc:"}, "To:"};
    case ListSubject: return {{"Subject:"}, "Subject:"};
    case ListHeader: return {{"<header>"}, "<header>"};
    case ListBody: return {{"<body>"}, "<body>"};
    // Any target not listed above, such as ListRegex, offers all fourteen choices and starts on
    // "<header>".
    default:
      return {{"<header>", "<body>", "Return-Path:", "From:", "Reply-To:", "To:", "Cc:", "Date:", "Subject:",
               "Received:", "X-Mailer:", "Message-Id:", "Content-Type:", "Content-Transfer-Encoding:"},
              "<header>"};
  }
}

TTesterPlace ReadTesterPlace(const TAppPaths& paths) {
  const tarn::IniFile ini = SettingsIni(paths);
  TTesterPlace place;
  place.Left = ini.ReadInteger(kSection, "POS_X", 0);
  place.Top = ini.ReadInteger(kSection, "POS_Y", 0);
  place.Target = ini.ReadInteger(kSection, "LIST_NO", 1);
  if (place.Target < 0 || place.Target >= kTargets) place.Target = 1;
  return place;
}

void WriteTesterPlace(const TAppPaths& paths, int left, int top, int target) {
  tarn::IniFile ini = SettingsIni(paths);
  ini.WriteInteger(kSection, "POS_X", left);
  ini.WriteInteger(kSection, "POS_Y", top);
  if (target >= 0) ini.WriteInteger(kSection, "LIST_NO", target);
}

std::vector<std::string> PrepareTesterSample(const std::vector<std::string>& logLines) {
  std::vector<std::string> sample;
  std::string mail;
  // A log with no mail part gives an empty sample, which TesterRefusal then refuses for a test.
  if (!LogMailPart(logLines, mail)) return sample;
  std::vector<std::string> closing;  // "--boundary--" of every boundary met so far
  int state = kOutside;
  TPartFlags part;
  for (std::string& line : tarn::SplitLines(mail)) {
    // Each line carrying "boundary=" adds a closing delimiter built from the rest of the line with
    // its quotes removed: boundary="abc" adds "--abc--". Boundaries pile up and are never removed,
    // so nested parts are recognised.
    const size_t boundary = tarn::FindDbcsNoCase(line, "boundary=");
    if (boundary != std::string::npos) {
      std::string name = line.substr(boundary + 9);
      std::erase(name, '"');
      closing.push_back("--" + name + "--");
    }
    // The switch to kPartHeader happens on the line after a delimiter, so the header checks below
    // begin with that line.
    if (state == kDelimiter) state = kPartHeader;
    // "-" is below 0x40, never the trail byte of a double-byte character.
    const size_t dashes = line.find("--");
    if (dashes != std::string::npos) {
      const std::string_view tail = std::string_view(line).substr(dashes);
      // A line is a delimiter when its text from the first "--" is contained in some closing
      // string. Both "--abc" and "--abc--" are inside "--abc--", so opening and closing delimiters
      // are emptied alike; erasing from the dashes keeps any text before them.
      if (std::any_of(closing.begin(), closing.end(), [&](const std::string& c) { return c.find(tail) != std::string::npos; })) {
        line.erase(dashes);
        state = kDelimiter;
        part = {};
      }
    }
    // While cutting, every line of the part is dropped until the next delimiter resets the state
    // and the flags.
    if (state == kCutting && part.Cut()) continue;
    // Blank lines between the part header and its data are kept. The first non-empty data line is
    // replaced by "?" and an empty line, and the rest of the data is then dropped.
    if (state == kPartBody && part.Cut() && !line.empty()) {
      sample.insert(sample.end(), {"?", ""});
      state = kCutting;
      continue;
    }
    // Flags gather over all header lines. The empty line that ends the header switches to
    // kPartBody and is still added to the sample.
    if (state == kPartHeader) {
      if (HasNoCase(line, "content-type: text/") || HasNoCase(line, "content-type: message/rfc822")) part.Text = true;
      if (HasNoCase(line, "content-transfer-encoding: base64") ||
          HasNoCase(line, "content-transfer-encoding: quoted-printable"))
        part.Encoded = true;
      if (HasNoCase(line, "name=") || HasNoCase(line, "filename*")) part.Named = true;
      if (line.empty()) state = kPartBody;
    }
    if (line == kCutMarker) continue;
    sample.push_back(CutLongLine(std::move(line)));
  }
  return sample;
}

TTesterStart TesterStart(int listNo, std::string_view reasonLabel) {
  TTesterStart start;
  start.Target = listNo >= 0 && listNo < kTargets ? listNo : 1;
  const size_t marks = tarn::FindDbcs(reasonLabel, "##");
  // Both marks must occur. The pattern runs from after the first "##" to the next full-width
  // closing parenthesis, or to the end of the label when there is none.
  if (tarn::FindDbcs(reasonLabel, "新着理由") != std::string_view::npos && marks != std::string_view::npos) {
    start.Target = ListAllow;
    const std::string_view rest = reasonLabel.substr(marks + 2);
    start.Pattern = std::string(rest.substr(0, tarn::FindDbcs(rest, "）")));
  }
  start.Field = TesterFields(start.Target).Default;
  if (start.Target == ListAllow && start.Pattern.find("<body>") != std::string::npos) {
    start.Field = "<body>";
    // Every "<body>" is removed, not only a leading one: "<body>/x/" becomes "/x/" with the field
    // "<body>".
    for (size_t at; (at = start.Pattern.find("<body>")) != std::string::npos;) start.Pattern.erase(at, 6);
  }
  return start;
}

std::string TesterRefusal(bool checkSample, bool sampleEmpty, std::string_view field, std::string_view pattern) {
  // The sample is checked only for a test; registration passes checkSample false and skips it.
  if (checkSample && sampleEmpty) return "対象データが入力されていません。";
  if (field.empty()) return "対象フィールドが指定されていません。";
  if (pattern.empty()) return "正規表現パターンが指定されていません。";
  return "";
}

TTesterRun RunTesterPattern(const std::vector<std::string>& sample, std::string_view field, std::string_view pattern) {
  const uint32_t started = tarn::SecondsSinceStart();
  // The first empty line splits header from body. When there is none, the whole sample is header
  // and "<body>" tests an empty string.
  const auto headerEnd = std::find(sample.begin(), sample.end(), std::string());
  auto joined = [](auto from, auto to) {
    std::string text;
    for (auto line = from; line != to; ++line) {
      if (line != from) text += '\n';
      text += *line;
    }
    return text;
  };
  TTesterRun run;
  // LastMatch is read at once: the events served between lines may run other matches.
  auto test = [&](std::string_view text) {
    // Hit is overwritten on each call, and the header-line loop stops at the first true result, so
    // Match belongs to that hit.
    run.Hit = RegexMatch(text, pattern);
    if (run.Hit) run.Match = MailHeaderFields().LastMatch;
  };
  if (field == "<header>") {
    test(joined(sample.begin(), headerEnd));
  } else if (field == "<body>") {
    test(headerEnd == sample.end() ? std::string() : joined(headerEnd + 1, sample.end()));
  } else {
    // Each header line that starts with the field is tested on its own. Folded continuation lines
    // begin with white space, so they are never included. The value starts two bytes after the
    // colon, clamped to the line end: "Subject: hi" tests "hi".
    for (auto line = sample.begin(); line != headerEnd && !run.Hit; ++line) {
      if (!tarn::StartsWithNoCase(*line, field)) continue;
      const size_t colon = line->find(':');
      if (colon == std::string::npos) continue;
      test(std::string_view(*line).substr(std::min(colon + 2, line->size())));
      if (!run.Hit) tarn::Yield();
    }
  }
  run.Seconds = tarn::SecondsSinceStart() - started;
  return run;
}

TMessageBoxRequest TesterResultBox(const TTesterRun& run) {
  std::string text = run.Hit ? "文字列 （" + run.Match + "） が\n正規表現パターンに一致しました。"
                             : "正規表現パターンに一致する文字列は含まれていません。";
  // A hit that took 30 seconds or more still gets the warning icon instead of information.
  const bool slow = run.Seconds >= 30;
  if (slow) {
    char note[160];
    std::snprintf(note, sizeof note, "\n\n確認に要する時間が %u 秒以上です。\nタイムアウトの原因となる可能性があります。",
                  static_cast<unsigned>(run.Seconds));
    text += note;
  }
  TMessageBoxRequest box = TarnwickBox(text, run.Hit && !slow ? TMessageIcon::Information : TMessageIcon::Warning);
  box.TopMost = true;
  return box;
}

std::string TesterEntry(int target, std::string_view field, std::string_view pattern, bool noNotify,
                        std::string_view comment) {
  // The comment comes first, so an empty comment still leaves the leading ", ".
  if (target == ListRegex) return std::string(comment) + ", " + std::string(field) + ", " + std::string(pattern);
  // Example: allow list, field "<body>", noNotify and pattern "/x/" give "%%##<body>/x/"; any
  // other list with "/x/" gives "##/x/".
  std::string entry = target == ListAllow && noNotify ? "%%##" : "##";
  if (target == ListAllow && field == "<body>") entry += "<body>";
  return entry + std::string(pattern);
}

std::optional<TListRegister> CheckTesterEntry(const TAppPaths& paths, int kind, const std::string& entry) {
  std::vector<std::string> lines;
  const tarn::ReadStatus status = tarn::LoadLines(ListFilePath(paths, kind), lines);
  // A status other than Ok or Error skips the duplicate search and lets the entry be written.
  if (status == tarn::ReadStatus::Error) return TListRegister::Unreadable;
  if (status == tarn::ReadStatus::Ok && std::find(lines.begin(), lines.end(), entry) != lines.end())
    return TListRegister::Duplicate;
  return std::nullopt;
}

std::string TesterRegisterQuestion(int kind, std::string_view entry) {
  return ListName(kind) + "に （" + std::string(entry) + "） を登録しますか？";
}

std::string TesterAssignedText(std::string_view entry, std::string_view elementCaption) {
  return "（" + std::string(entry) + "） を" + std::string(elementCaption) + "の指定文字列に代入しました。";
}
