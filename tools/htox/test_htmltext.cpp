#include "tools/htox/htmltext.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/tempdir.h"

namespace tarn::htox {
namespace {

using tarn::test::Hex;
using tarn::test::ToHex;

// Narrow literals of this file are Shift-JIS bytes (the build's execution charset), so the rows
// hold the converter's real input and output.
struct Row {
  const char* name;
  std::string html;
  std::string text;
};

TEST(HtmlToText, ConvertsVisibleTextInOrder) {
  const std::vector<Row> rows = {
      {"empty", "", ""},
      {"blocks and br", "<p>a</p><div>b<br>c</div>d", "a\r\nb\r\nc\r\nd\r\n"},
      {"blanks collapse", "<p>  a \r\n\t b  </p>  <p>c</p>", "a b\r\nc\r\n"},
      {"br runs keep one empty line", "a<br><br><br><br>b<br>", "a\r\n\r\nb\r\n"},
      {"inline elements join", "<b>V</b><i>i</i><span>agra</span>", "Viagra\r\n"},
      {"entities", "&amp; &lt;x&gt; A&nbsp;B &#12354;&#x3042;&quot;", "& <x> A B ああ\"\r\n"},
      {"invisible characters dropped", "V&#x200B;i&shy;a&#xFEFF;g&zwj;ra", "Viagra\r\n"},
      {"hidden content dropped",
       "<html><head><title>T</title><style>p{color:red}</style></head><body>x<script>var a='<p>y</p>';"
       "</script><!-- <p>hidden</p> -->z</body></html>",
       "xz\r\n"},
      {"link", "<a href=\"http://spam.example/x?a=1&amp;b=2\">Click</a> now",
       "Click <http://spam.example/x?a=1&b=2> now\r\n"},
      {"link showing its target", "<a href=\"http://a.example/\"> http://a.example/ </a>",
       "http://a.example/\r\n"},
      {"mailto showing its address", "<a href=\"MAILTO:x@y.example\">x@y.example</a>", "x@y.example\r\n"},
      {"link without text", "<a href=\" http://a.example/\r\nimg \"><img src=\"i.gif\"></a>",
       "<http://a.example/img>\r\n"},
      {"links side by side", "<a href=x>a</a><a href=y>b</a>c", "a <x> b <y> c\r\n"},
      {"jump within the page", "<a href=\"#top\">top</a><a name=x>y</a>", "topy\r\n"},
      {"conditional comments and cdata", "<p><![if !supportLists]>1.<![endif]>a<![CDATA[b]]></p>", "1.a\r\n"},
      {"table", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>",
       "a b\r\nc d\r\n"},
      {"pre keeps blanks", "<pre>a  b\r\n\r\n\r\nc</pre>d", "a  b\r\n\r\nc\r\nd\r\n"},
      {"unclosed tags", "<div><p>a<p>b<ul><li>c<li>d", "a\r\nb\r\nc\r\nd\r\n"},
      {"shift-jis text", "<p>日本語の本文</p><p>ｶﾅ①～</p>", "日本語の本文\r\nｶﾅ①～\r\n"},
      {"meta charset ignored",
       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\"></head><p>日本</p>",
       "日本\r\n"},
      {"meta charset attribute ignored", "<meta charset=\"iso-8859-1\"><p>表示</p>", "表示\r\n"},
      {"characters cp932 lacks", "a&#x1F600;b&#xE9;", "a?b?\r\n"},
      {"undecodable byte", "a\xFDz", "a?z\r\n"},
      {"nul and control bytes", std::string("a\0b\x01z<p>d</p>", 13), "a b z\r\nd\r\n"},
      {"nul character reference", "a&#0;b&#1;c", "abc\r\n"},
  };
  for (const auto& row : rows) {
    HtmlTextResult r = HtmlToText(row.html);
    EXPECT_EQ(ToHex(r.text), ToHex(row.text)) << row.name;
    EXPECT_FALSE(r.truncated) << row.name;
  }
}

TEST(HtmlToText, LimitsCutAtTheBound) {
  HtmlTextLimits limits;
  limits.maxOutputBytes = 10;
  // 8 letters + CR LF fill the cap exactly; one more letter is cut, and the line still ends.
  HtmlTextResult fits = HtmlToText("<p>abcdefgh</p><p></p>", limits);
  EXPECT_EQ(fits.text, "abcdefgh\r\n");
  EXPECT_FALSE(fits.truncated);
  HtmlTextResult over = HtmlToText("<p>abcdefghi</p>", limits);
  EXPECT_EQ(over.text, "abcdefgh\r\n");
  EXPECT_TRUE(over.truncated);
  // A double-byte character is never split by the cap.
  HtmlTextResult kanji = HtmlToText("<p>あいうえお</p>", limits);
  EXPECT_LE(kanji.text.size(), 10u);
  EXPECT_EQ(kanji.text.substr(0, 4), "あい");
  EXPECT_EQ(kanji.text.substr(kanji.text.size() - 2), "\r\n");
  EXPECT_TRUE(kanji.truncated);

  limits = {};
  limits.maxUrlBytes = 10;
  EXPECT_EQ(HtmlToText("<a href=\"http://abcdefghij/\">x</a>", limits).text, "x <http://abc>\r\n");

  limits = {};
  limits.maxInputBytes = 9;  // "<p>abc</p" and not the rest
  HtmlTextResult cut = HtmlToText("<p>abc</p><p>def</p>", limits);
  EXPECT_EQ(cut.text, "abc\r\n");
  EXPECT_TRUE(cut.truncated);
}

TEST(HtmlToText, SurvivesHostilePages) {
  // No time budget here, so that a slow (sanitizer) build still sees whole texts; the budget has a
  // case of its own below.
  HtmlTextLimits noBudget;
  noBudget.parseBudgetMs = 0;
  const int kDeep = 100000;
  std::string deep;
  for (int i = 0; i < kDeep; ++i) deep += "<div>";
  deep += "bottom";
  for (int i = 0; i < kDeep; ++i) deep += "</span>";  // end tags that match nothing open
  deep += "<p>after</p>";
  HtmlTextResult r = HtmlToText(deep, noBudget);
  EXPECT_EQ(r.text, "bottom\r\nafter\r\n");

  std::string inlines;
  for (int i = 0; i < kDeep; ++i) inlines += "<b><a href=x>";
  inlines += "y";
  r = HtmlToText(inlines, noBudget);
  EXPECT_NE(r.text.find("y <x>"), std::string::npos);

  // Attributes past the cap are dropped (the parser compares each with all before it); quoted
  // values may hold ">" and blanks, and a script's "<b" is not a tag.
  std::string crowded = "<a";
  for (int i = 0; i < 5000; ++i) crowded += " a" + std::to_string(i) + "=\"v > w\"";
  crowded += " href=\"http://late.example/\">x</a><a href=\"http://ok.example/\" b=1>y</a>";
  crowded += "<script>if (a <b";
  for (int i = 0; i < 1000; ++i) crowded += " c";
  crowded += ") {}</script>z";
  r = HtmlToText(crowded, noBudget);
  EXPECT_EQ(r.text, "xy <http://ok.example/> z\r\n");

  // A 2 MB attribute and a 2 MB unterminated comment and tag.
  std::string huge = "<a title=\"" + std::string(2 << 20, 'a') + "\" href=\"http://h.example/" +
                     std::string(2 << 20, 'b') + "\">link</a><p>text</p>";
  r = HtmlToText(huge, noBudget);
  EXPECT_EQ(r.text.substr(0, 26), "link <http://h.example/bbb");
  EXPECT_LT(r.text.size(), 8192u);
  EXPECT_NE(r.text.find("text"), std::string::npos);
  r = HtmlToText("<p>seen</p><!-- " + std::string(2 << 20, '-') + "<div x=\"" + std::string(2 << 20, 'c'),
                 noBudget);
  EXPECT_EQ(r.text.substr(0, 6), "seen\r\n");

  // Output cap: a page that expands to more text than the cap.
  std::string many;
  for (int i = 0; i < 30000; ++i) many += "<p>0123456789012345678901234567890123456789</p>";
  HtmlTextLimits limits = noBudget;
  limits.maxOutputBytes = 1 << 20;
  r = HtmlToText(many, limits);
  EXPECT_TRUE(r.truncated);
  EXPECT_LE(r.text.size(), limits.maxOutputBytes);
  EXPECT_EQ(r.text.substr(r.text.size() - 2), "\r\n");

  // Time budget: the text parsed so far.
  limits = {};
  limits.parseBudgetMs = 1;
  r = HtmlToText(many, limits);
  EXPECT_TRUE(r.truncated);
  EXPECT_LT(r.text.size(), 30000u * 42);
}

// The program itself, run as the judging runs it.
struct ProgramRun {
  int exitCode = -1;
  std::string err;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& errFile) {
  std::vector<std::string> all = {HTOX_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProgramRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.err = tarn::test::ReadFile(errFile);
  return run;
}

TEST(HtoxProgram, WritesTheTextBesideTheInput) {
  tarn::test::TempDir dir;
  const std::string input = dir.File("TEMP/TEMPTRN2.HTM");
  const std::string output = dir.File("TEMP/TEMPTRN2.TXT");
  // Shift-JIS page as the judging extracts it: CR LF lines, a link, a charset the page does not use.
  tarn::test::WriteFile(input,
                        "<html><head><meta charset=\"utf-8\"><title>件名</title></head>\r\n"
                        "<body><p>未承諾広告</p>\r\n<a href=\"http://spam.example/\">こちら</a></body></html>");
  ProgramRun run = RunProgram({"/C78", "/T0", "/O0", input}, dir.File("err.txt"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ToHex(tarn::test::ReadFile(output)),
            ToHex(Hex("96 A2 8F B3 91 F8 8D 4C 8D 90 0D 0A"                          // 未承諾広告
                      "82 B1 82 BF 82 E7 20 3C 68 74 74 70 3A 2F 2F 73 70 61 6D 2E"  // こちら <http://spam.
                      "65 78 61 6D 70 6C 65 2F 3E 0D 0A")));                         // example/>
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("TEMP"))) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TEMPTRN2.HTM", "TEMPTRN2.TXT"}));  // no temporary left
}

TEST(HtoxProgram, FailsWithAMessage) {
  tarn::test::TempDir dir;
  tarn::test::WriteFile(dir.File("in.htm"), "<p>x</p>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"missing input", {"/C78", "/T0", "/O0", dir.File("none.htm")}, 1},
      {"input is a folder", {"/C78", dir.Path()}, 1},
      {"no arguments", {}, 2},
      {"options without input", {"/C78", "/T0", "/O0"}, 2},
      {"unknown option", {"/X1", dir.File("in.htm")}, 2},
      {"option without number", {"/C", dir.File("in.htm")}, 2},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunProgram(c.args, dir.File("err.txt"));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_FALSE(run.err.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.File("TEMPTRN2.TXT"))) << c.name;
  }
  // The same input with the judging's options is accepted.
  ProgramRun ok = RunProgram({"/c78", "/t0", "/o0", dir.File("in.htm")}, dir.File("err.txt"));
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(tarn::test::ReadFile(dir.File("TEMPTRN2.TXT")), "x\r\n");
}

}  // namespace
}  // namespace tarn::htox
