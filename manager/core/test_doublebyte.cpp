// Tokens searched or replaced in CP932 text whose first byte can be the trail byte of a double-byte
// character: "\" (0x5C, the trail byte of ソ 表 能 予 十), "[" (ー 81 5B), "@" (機 8B 40), "b"
// (ッ 83 62), "U" (ザ 83 55). Every place finds such a token only where a character starts, and still
// finds one that follows a double-byte character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/errorreport.h"
#include "judge/bodystage.h"
#include "judge/judge_testkit.h"
#include "manager/core/mailexport.h"
#include "manager/core/quicktestlog.h"
#include "manager/core/replacerules.h"
#include "manager/core/viewlist.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/bartext.h"

namespace {

// Fixture for the double-byte rows. BodyVerdict rebuilds the whole mail on every call, so each
// verdict depends only on the body it is given.
class DoubleByteTokens : public judgetest::StageTestBase {
 protected:
  // The body stage on a multipart mail whose body list holds "CASINO": "deleted" when the word was
  // judged, "kept" when the stage hid it as an encoded attachment's data.
  std::string BodyVerdict(std::string body) {
    // Turns on delete check 6 and loads list kLoadedList04 with the one word "CASINO", so a judged
    // part holding that word marks the mail for deletion.
    Settings().Mail.CHK_DEL[6] = 1;
    CheckRunState().LoadedLists[kLoadedList04] = {"CASINO"};
    TMailHeaderFields& f = MailHeaderFields();
    f.From = "sender@example.jp";
    f.MailSize = 2000;
    f.MultipartIndicator = 0;
    const std::string header = "From: sender@example.jp\r\nContent-Type: multipart/mixed; boundary=b1\r\n";
    // Clears the outcome of the previous row, so the DeleteFlag read below comes only from this
    // call.
    JudgeOutcome().ResetForMail();
    EXPECT_TRUE(JudgeBody(*form, 0, header, body, 0, "", 0));
    return JudgeOutcome().DeleteFlag ? "deleted" : "kept";
  }
};

// Joins with "\n" and adds no final newline: {"a","b"} gives "a\nb". No separator is added while
// the text is still empty, so leading empty lines vanish: {"","b"} gives "b".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
  return text;
}

TEST_F(DoubleByteTokens, FoundOnlyWhereACharacterStarts) {
  // Fixed at 07:07, so "%t" in a bar template renders as "07:07" in the expected rows.
  tarn::CivilTime at0707;
  at0707.year = 2024, at0707.month = 5, at0707.day = 6, at0707.hour = 7, at0707.minute = 7;
  TSettings accounts;
  // Both slots share host and password and differ only in user and display name, so only the
  // display name tells them apart in a logged line.
  for (int slot : {0, 1}) {
    accounts.Host[slot].POP3HostName = "pop.example.jp";
    accounts.Host[slot].POP3UserName = "user" + std::to_string(slot);
    accounts.Host[slot].POP3Password = "x";
  }
  accounts.Host[0].POP3Display = "bc";
  // A byte search for "bc" would also match this slot. The "bc" row expects 0, which shows a match
  // has to start at a character.
  accounts.Host[1].POP3Display = "ッc";  // 83 62 63: "bc" in its bytes
  // Refusal text for a rule whose before-text lies in its after-text. In "十\\n" the "\n" stands at
  // a character start, so only that rule row is refused.
  const std::string loop = "置換前の文字列が置換後の文字列に含まれています。";

  using Place = std::function<std::string(const std::string&)>;
  const Place bar = [&](const std::string& tmpl) { return RenderBarTemplate(tmpl, at0707, 0); };
  const Place tag = [](const std::string& subject) { return HasErrorReportTag(subject) ? "tag" : "-"; };
  // Input carries subject and sender split by a tab; substr(tab + 1) takes everything after the
  // first tab.
  const Place red = [](const std::string& subjectTabFrom) {
    const size_t tab = subjectTabFrom.find('\t');
    return LooksLikeErrorReport(subjectTabFrom.substr(0, tab), subjectTabFrom.substr(tab + 1)) ? "red" : "-";
  };
  const Place body = [&](const std::string& text) { return BodyVerdict(text); };
  // Runs the export's line rules. Input and output both use "\n", so a mail the export leaves
  // alone compares equal to its input.
  const Place eml = [](const std::string& mail) {
    std::vector<std::string> lines = tarn::SplitLines(mail);
    NeutraliseTransferEncodings(lines);
    return Joined(lines);
  };
  const Place account = [&](const std::string& line) { return std::to_string(FindLoggedAccount(accounts, line)); };
  // CheckReplaceLines returns "" for an accepted line and its refusal text otherwise.
  const Place rule = [](const std::string& line) { return CheckReplaceLines(TReplaceFile::Mask, {line}); };
  const Place entry = [](const std::string& e) { return ViewEntryName(e); };

  // CASINO placed after this header is hidden as attachment data only when zz is taken as a real
  // boundary.
  const std::string part = "Content-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: base64\n\n";
  // The export neutralises this text part's encoding header with "X-" only when zz is a real
  // boundary.
  const std::string textPart = "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=";
  // run is a reference; the Place lambdas above are declared earlier in the same scope and outlive
  // rows.
  struct Row {
    const char* place;
    const Place& run;
    std::string input, expected;
  } rows[] = {
      {"bar", bar, "ソnet %t", "ソnet 07:07"},
      {"bar", bar, "表n能n予n十n", "表n能n予n十n"},
      {"bar", bar, "十\\n%t", "十\n07:07"},
      {"error report tag", tag, "エラーTRN-Error-Report] x", "-"},
      {"error report tag", tag, "ソ[TRN-Error-Report] x", "tag"},
      {"error report look", red, "[TRN-Error-Report] x\tザnknown", "-"},
      {"error report look", red, "[TRN-Error-Report] x\t表Unknown", "red"},
      {"body attachments", body, "--b1\nContent-Type: text/plain\n\nッoundary=zz\n--zz\n" + part + "CASINO\n--b1--\n",
       "deleted"},
      {"body attachments", body,
       "--b1\nContent-Type: multipart/alternative; 表boundary=zz\n\n--zz\n" + part + "CASINO\n--zz--\n--b1--\n", "kept"},
      {"eml export", eml, "Subject: ッoundary=zz\n\n--zz\n" + textPart, "Subject: ッoundary=zz\n\n--zz\n" + textPart},
      {"eml export", eml, "Content-Type: multipart/mixed; 能boundary=zz\n\n--zz\n" + textPart,
       "Content-Type: multipart/mixed; 能boundary=zz\n\n--zz\nContent-Type: text/plain\n"
       "X-Content-Transfer-Encoding: base64\n\naGk="},
      {"logged account", account, "アカウント ： ッc <pop.example.jp>", "1"},
      {"logged account", account, "アカウント ： bc <pop.example.jp>", "0"},
      {"replace rule", rule, "\\n,ソn表n能n予n十n", ""},
      {"replace rule", rule, "\\n,十\\n", loop},
      {"view entry", entry, "@2024機能表", "2024機能表"},
      {"view entry", entry, "@予\\x", "予x"},
  };
  // The place and input in the failure message tell which row broke.
  for (const Row& row : rows) EXPECT_EQ(row.run(row.input), row.expected) << row.place << ": " << row.input;
}

}  // namespace
