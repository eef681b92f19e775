// Getting logged mails out of the screen without windows: the replacement files and their checks,
// the clipboard copies, the .eml export's names and line rules on mails made with Python's email
// package, and the report composer's recipients, placeholders and mailto: address.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manager/core/logs_fixture.h"
#include "manager/core/mailcopy.h"
#include "manager/core/mailexport.h"
#include "manager/core/mailopen.h"
#include "manager/core/replacerules.h"
#include "manager/core/reportcompose.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "tests/support/fixture.h"
#include "tests/support/tempdir.h"

using tarn::test::Fixture;
using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

// Log key block: "key ： value" lines closed by an empty line. Put before a mail it makes a stored
// log, which the copy, export and report code strip. A block with no closing empty line gives
// NothingToCopy or a failed export.
const std::string kKeyBlock = "削除理由 ： 拒否リスト\r\n日付 ： 2024/01/15 10:30:00\r\n\r\n";

// Splits with the shared splitter, so tests break lines the same way the code under test does.
std::vector<std::string> Lines(const std::string& text) { return tarn::SplitLines(text); }

// The lines of the mail's text, the way the export writes them.
std::vector<std::string> MailLines(const std::string& name) { return Lines(Fixture("export/" + name)); }

// Counts only a whole-line match; a line that merely contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- replacement files ----

TEST(ReplaceRules, EditorChecksEachFileByItsOwnRules) {
  // refusal holds the expected message; "" means the line is accepted.
  struct Case {
    TReplaceFile file;
    std::string line;
    std::string refusal;
  } cases[] = {
      {TReplaceFile::Mask, "foo", "置換前後の文字列がカンマで区切られていません。"},
      {TReplaceFile::Shift, "foo", ""},
      {TReplaceFile::Null, "foo", ""},
      {TReplaceFile::Mask, ",bar", "置換前の文字列が指定されていません。"},
      {TReplaceFile::Shift, ",bar", ""},
      {TReplaceFile::Mask, "a,[a]", "置換前の文字列が置換後の文字列に含まれています。"},
      {TReplaceFile::Shift, "a,[a]", "置換前の文字列が置換後の文字列に含まれています。"},
      {TReplaceFile::Null, "a,[a]", "置換前の文字列が置換後の文字列に含まれています。"},
      {TReplaceFile::Mask, "a,[A]", ""},  // letter case counts
      {TReplaceFile::Mask, "a,", ""},
      {TReplaceFile::Null, "a,", ""},
      {TReplaceFile::Mask, "##a,##a!", ""},  // substitutions are the library's business
      {TReplaceFile::Shift, "##a,##a!", "置換前の文字列が置換後の文字列に含まれています。"},
  };
  // The case line follows a valid line and an empty one, which the "" cases show are accepted.
  // Mask needs a comma and a before-text, Shift and Null take "foo" and ",bar", all three refuse a
  // before-text inside the after-text, and only Shift refuses "##a,##a!".
  for (const Case& c : cases) {
    EXPECT_EQ(CheckReplaceLines(c.file, {"ok,fine", "", c.line}), c.refusal)
        << ReplaceFileName(c.file) << " " << c.line;
  }
}

// "x,y,z" splits at its first comma, so "axbx" gives "ay,zby,z". "aa,a" turns "aaaa" into "aa",
// then "a". "cat,dog" then "dog,bird" gives "bird" because each rule works on the previous rule's
// output. "noc" has no comma and ",x" no before-text, so neither changes anything.
TEST(ReplaceRules, AppliesRulesInOrder) {
  struct Case {
    std::vector<std::string> rules;
    std::string in, out;
  } cases[] = {
      {{"x,y,z"}, "axbx", "ay,zby,z"},
      {{"aa,a"}, "aaaa", "a"},                 // repeated until none is left
      {{"secret,"}, "my secret word", "my  word"},
      {{"a,[a]"}, "abc", "abc"},               // a hand-edited loop is skipped
      {{"noc", ",x"}, "noc", "noc"},
      {{"##s/[0-9]+/N/"}, "1 and 22", "N and N"},  // g is appended
      {{"##s/(/x/"}, "(a)", "(a)"},           // refused by the library: unchanged
      {{"cat,dog", "dog,bird"}, "cat", "bird"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // ApplyReplaceLines edits text in place.
    ApplyReplaceLines(text, c.rules);
    EXPECT_EQ(text, c.out) << c.rules.front();
  }
}

// LogFolder supplies the temporary folder dir and the paths pointing into it.
class ReplaceEditor : public managertest::LogFolder {};

// A refused save writes no file. An accepted save drops empty lines and ends every line, the last
// included, with CRLF: {"a,b","","","c,d",""} becomes "a,b\r\nc,d\r\n".
TEST_F(ReplaceEditor, SavesWithoutEmptyLinesAndKeepsTextOnRefusal) {
  TReplaceFileEditor editor(paths, TReplaceFile::Mask);
  EXPECT_TRUE(editor.Lines().empty());
  std::string message;
  EXPECT_EQ(editor.Save({"foo"}, message), TReplaceFileEditor::TSaveResult::Refused);
  EXPECT_FALSE(tarn::FileExists(editor.Path()));
  EXPECT_EQ(editor.Save({"a,b", "", "", "c,d", ""}, message), TReplaceFileEditor::TSaveResult::Saved);
  EXPECT_EQ(ReadFile(dir.Path() + "/tarnwk.msk"), "a,b\r\nc,d\r\n");

  // The hook returns true for operations that are to fail; here write and rename both fail, and
  // the file keeps its two earlier rules. The hook is cleared right after Save, so later reads run
  // normally.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write" || op == "rename"; });
  EXPECT_EQ(editor.Save({"e,f"}, message), TReplaceFileEditor::TSaveResult::WriteFailed);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(message, "登録データの保存に失敗しました。");
  EXPECT_EQ(ReadFile(dir.Path() + "/tarnwk.msk"), "a,b\r\nc,d\r\n");
}

// The read fails while the editor is built, so it reports Unreadable and holds no lines. A save of
// an empty list then returns Unreadable instead of writing, and the file keeps "keep,this".
TEST_F(ReplaceEditor, UnreadableFileIsNeverOverwritten) {
  WriteFile(dir.Path() + "/tarnwk.nul", "keep,this\r\n");
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  TReplaceFileEditor editor(paths, TReplaceFile::Null);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_TRUE(editor.Unreadable());
  EXPECT_TRUE(editor.Lines().empty());
  std::string message;
  EXPECT_EQ(editor.Save({}, message), TReplaceFileEditor::TSaveResult::Unreadable);
  EXPECT_EQ(message, kReplaceFileUnreadableText);
  EXPECT_EQ(ReadFile(dir.Path() + "/tarnwk.nul"), "keep,this\r\n");
}

// ---- copies ----

const std::string kCopyMail =
    "X-TRN-First: stays\r\nFrom: s@x.example\r\nX-TRN-Judge: 拒否\r\nSubject: secret offer\r\n"
    "X-TRN-Other: gone\r\n\r\nbody line secret\r\n";

// Every expected copy drops the key block and the X-TRN-Judge and X-TRN-Other lines but keeps
// X-TRN-First. The mask rule "secret,******" takes effect only in the Masked kinds, while shift
// rules take effect in MaskedWhole and Whole. A whole copy ends without the body's last CRLF, and
// a header copy ends with its empty line.
TEST(MailCopy, VariantsTakeHeaderOrWholeMailWithoutEngineLines) {
  const std::string header = "X-TRN-First: stays\r\nFrom: s@x.example\r\nSubject: secret offer\r\n\r\n";
  const std::string whole = header + "body line secret";
  struct Case {
    TCopyKind kind;
    std::vector<std::string> shift;
    std::string expected;
  } cases[] = {
      {TCopyKind::Header, {}, header},
      {TCopyKind::Whole, {}, whole},
      {TCopyKind::MaskedHeader, {}, "X-TRN-First: stays\r\nFrom: s@x.example\r\nSubject: ****** offer\r\n\r\n"},
      {TCopyKind::MaskedWhole, {"offer,deal"},
       "X-TRN-First: stays\r\nFrom: s@x.example\r\nSubject: ****** deal\r\n\r\nbody line ******"},
      {TCopyKind::Whole, {"s@x.example,<hidden>"},
       "X-TRN-First: stays\r\nFrom: <hidden>\r\nSubject: secret offer\r\n\r\nbody line secret"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_EQ(MakeMailCopy(Lines(kKeyBlock + kCopyMail), c.kind, {"secret,******"}, c.shift, text),
              TCopyResult::Copied);
    // The kind's number in the message tells the variants apart.
    EXPECT_EQ(text, c.expected) << static_cast<int>(c.kind);
  }
}

// A stored .eml has no key block, yet it copies the same as a log of that mail. MaskedWhole with
// no mask rules returns NoMaskRules and clears text. A key block with no closing empty line, and
// an empty line list, both give NothingToCopy.
TEST(MailCopy, StoredEmlCopiesLikeALogAndEmptyMaskRefuses) {
  std::string fromEml, fromLog;
  ASSERT_EQ(MakeMailCopy(Lines(kCopyMail), TCopyKind::Whole, {}, {}, fromEml), TCopyResult::Copied);
  ASSERT_EQ(MakeMailCopy(Lines(kKeyBlock + kCopyMail), TCopyKind::Whole, {}, {}, fromLog), TCopyResult::Copied);
  EXPECT_EQ(fromEml, fromLog);

  std::string text = "untouched";
  EXPECT_EQ(MakeMailCopy(Lines(kKeyBlock + kCopyMail), TCopyKind::MaskedWhole, {}, {"a,b"}, text),
            TCopyResult::NoMaskRules);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(MakeMailCopy(Lines("削除理由 ： x\r\nno end of block"), TCopyKind::Whole, {}, {}, text),
            TCopyResult::NothingToCopy);
  EXPECT_EQ(MakeMailCopy({}, TCopyKind::Header, {}, {}, text), TCopyResult::NothingToCopy);
}

// WithoutFiles keeps the image part's Content-Type line and drops its Base64 data. The check on
// the fixture itself shows the data was there to drop.
TEST(MailCopy, WithoutFilesKeepsPartHeadersButNotAttachmentData) {
  std::string mail = Fixture("export/text_image.eml");
  std::string text;
  ASSERT_EQ(MakeMailCopy(Lines(kKeyBlock + mail), TCopyKind::WithoutFiles, {}, {}, text), TCopyResult::Copied);
  EXPECT_NE(text.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(text.find("iVBORw0KGgo"), std::string::npos);  // the PNG's Base64
  EXPECT_NE(mail.find("iVBORw0KGgo"), std::string::npos);
  // rfind at position 0 tests only the prefix, so no copied line may begin with "X-TRN-".
  for (const std::string& line : Lines(text)) EXPECT_NE(line.rfind("X-TRN-", 0), 0u) << line;
}

// ---- export ----

TEST(MailExport, NamesFollowTheRescueViewsNames) {
  // "20240115103000.TXT" keeps its own name with the dot removed. "15103000.001" under "202401"
  // gets the folder name in front: "202401" + "15103000" + "001".
  EXPECT_EQ(ExportFileName("/p/LOG/888888/20240115103000.TXT"), "20240115103000TXT.eml");
  EXPECT_EQ(ExportFileName("/p/LOG/202401/15103000.001"), "20240115103000001.eml");
  EXPECT_EQ(ExportFileName("/p/LOG/202401/15103000.TXT"), "20240115103000TXT.eml");
}

// Neutralising keeps the line count and changes a line only by putting "X-" in front, so the body
// of a single-part base64 mail stays as it was.
TEST(MailExport, SinglePartHeaderEncodingNeutralisedBodyUnchanged) {
  std::vector<std::string> lines = MailLines("single_base64.eml");
  std::vector<std::string> original = lines;
  NeutraliseTransferEncodings(lines);
  ASSERT_EQ(lines.size(), original.size());
  EXPECT_TRUE(Has(lines, "X-Content-Transfer-Encoding: base64"));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != original[i]) {
      EXPECT_EQ(lines[i], "X-" + original[i]);
    }
  }
}

// Which transfer-encoding lines the export neutralises, in the order they stand in the mail.
std::vector<std::string> EncodingLines(const std::string& name) {
  // The search also matches "X-Content-Transfer-Encoding: ", so the list holds neutralised and
  // untouched lines alike.
  std::vector<std::string> lines = MailLines(name);
  NeutraliseTransferEncodings(lines);
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find("Content-Transfer-Encoding: ") != std::string::npos) found.push_back(line);
  return found;
}

TEST(MailExport, OnlyTextPartsAndForwardedMessagesAreNeutralised) {
  using V = std::vector<std::string>;
  // The text part's encoding line is neutralised; the image part's is left as it is.
  EXPECT_EQ(EncodingLines("text_image.eml"),
            (V{"X-Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: base64"}));
  // The transfer encoding stands before "Content-Type: text/": nothing marks the part as text yet.
  EXPECT_EQ(EncodingLines("cte_first.eml"), (V{"Content-Transfer-Encoding: base64"}));
  EXPECT_EQ(EncodingLines("forwarded.eml"), (V{
                                                 "X-Content-Transfer-Encoding: quoted-printable",  // text part
                                                 "X-Content-Transfer-Encoding: base64",  // enclosed header
                                                 "X-Content-Transfer-Encoding: quoted-printable",  // enclosed text
                                                 "Content-Transfer-Encoding: base64",  // enclosed image
                                             }));
}

// The callback runs once per line, so the count equals the number of lines.
TEST(MailExport, YieldsAfterEveryLine) {
  std::vector<std::string> lines = MailLines("forwarded.eml");
  size_t yields = 0;
  NeutraliseTransferEncodings(lines, [&] { ++yields; });
  EXPECT_EQ(yields, lines.size());
}

class Export : public managertest::LogFolder {};

// The earlier export is longer than the new one. The exact match below shows it is replaced whole,
// with none of its tail left over.
TEST_F(Export, WritesTheMailAloneAndReplacesAnEarlierExport) {
  // 15103000.001 in month folder 202401 exports as 20240115103000001.eml into the rescue folder.
  std::string log = dir.Path() + "/LOG/202401/15103000.001";
  tarn::ForceDirectories(dir.Path() + "/LOG/202401");
  tarn::ForceDirectories(dir.Path() + "/LOG/999999");
  std::string rescue = dir.Path() + "/LOG/999999";
  WriteFile(rescue + "/20240115103000001.eml", "earlier export, longer than the new one ..................\r\n");
  WriteFile(log, kKeyBlock + Fixture("export/single_base64.eml"));
  ASSERT_TRUE(ExportLogAsEml(log, rescue));
  std::string eml = ReadFile(rescue + "/20240115103000001.eml");
  std::string expected = Fixture("export/single_base64.eml");
  // Expected text is the fixture without the key block, with "X-" inserted before its first
  // encoding header.
  expected.insert(expected.find("Content-Transfer-Encoding: base64"), "X-");
  EXPECT_EQ(eml, expected);

  // A key block with no closing empty line and a missing log both make the export return false.
  WriteFile(log, "削除理由 ： x\r\nno end of the key block\r\n");
  EXPECT_FALSE(ExportLogAsEml(log, rescue));
  EXPECT_FALSE(ExportLogAsEml(dir.Path() + "/LOG/202401/missing.TXT", rescue));
}

// ExportOutcome(selected, saved) gives Failed for 0 saved, Partial for some and Done for all. The
// bool picks the desktop wording over the rescue folder's, and the full-success text leaves out
// the counts.
TEST(MailExport, ResultMessagesByCount) {
  EXPECT_EQ(ExportOutcome(3, 0), TExportOutcome::Failed);
  EXPECT_EQ(ExportResultText(3, 0, false), "個別ログの保存に失敗しました。");
  EXPECT_EQ(ExportOutcome(3, 2), TExportOutcome::Partial);
  EXPECT_EQ(ExportResultText(3, 2, false), "選択中の個別ログ 3 件の内、2 件を救急フォルダ [@999999] に保存しました。");
  EXPECT_EQ(ExportResultText(3, 2, true), "選択中の個別ログ 3 件の内、2 件をデスクトップに保存しました。");
  EXPECT_EQ(ExportOutcome(3, 3), TExportOutcome::Done);
  EXPECT_EQ(ExportResultText(3, 3, true), "選択中の個別ログをデスクトップに保存しました。");
}

// ---- opening ----

TEST(MailOpen, EmlWarningsFromTheMailsSigns) {
  // Appended after any warning; a mail with no sign gets "" and no tail.
  const std::string tail = "\n\n必ず、危険なメールでないことを確認してから開封して下さい。\nこのまま、メーラーで開封しても宜しいですか？";
  const std::string attach = "添付ファイルが含まれている可能性があります。";
  const std::string tag = "タグの特徴からダイレクトアクション型ウィルスの可能性があります。";
  const std::string beacon = "タグの特徴からWEBビーコン（開封通知）が仕込まれている可能性があります。";
  struct Case {
    std::string mail, warning;
  } cases[] = {
      {"Content-Type: text/plain\r\n\r\nplain text", ""},
      {"Content-Type: image/png;\r\n\tname=\"a.png\"\r\n", attach + tail},
      {"Content-Disposition: attachment; filename=\"a.exe\"\r\n", attach + tail},
      {"<iframe src=\"cid:x\">", tag + tail},
      {"Content-Type: image/png; name=a.png\r\n<IFRAME width=1 src=\"cid:x\">", attach + "\n" + tag + tail},
      {"Content-Type: image/gif;\r\n name=b.gif\r\n<img src=\"http://t.example/o.gif?id=9\">", attach + beacon + tail},
      {"<img src=\"http://t.example/logo.gif\">", ""},  // no query: no beacon
  };
  // An image Content-Type with its name on a folded line, or an attachment disposition, gives the
  // attachment warning. An iframe with a cid: source gives the tag warning in either letter case
  // and is joined to the attachment warning by "\n". An image URL with a query puts the beacon
  // warning straight after the attachment warning.
  for (const Case& c : cases) EXPECT_EQ(EmlWarningText(c.mail), c.warning) << c.mail;
}

class OpenView : public managertest::LogFolder {};

// View 0 is LIST05.TXT and view 7 is LOG02.TXT under the folder; view 9 has no file and gives "".
// For folders, view 9 with "個別ログ" gives LOG, and view 12 with "@202401" gives its subfolder
// without the "@".
TEST_F(OpenView, FilesAndFoldersOfTheViews) {
  EXPECT_EQ(ViewFilePath(paths, 0), dir.Path() + "/LIST/LIST05.TXT");
  EXPECT_EQ(ViewFilePath(paths, 7), dir.Path() + "/LOG/LOG02.TXT");
  EXPECT_EQ(ViewFilePath(paths, 9), "");
  EXPECT_EQ(ViewFolderPath(paths, 9, "個別ログ"), dir.Path() + "/LOG");
  EXPECT_EQ(ViewFolderPath(paths, 12, "@202401"), dir.Path() + "/LOG/202401");

  const std::string list = ViewFilePath(paths, 1);
  // EnsureViewFile reports NoFolder while LIST is missing, then creates an empty file, then
  // reports Exists.
  EXPECT_EQ(EnsureViewFile(list), TViewFileReady::NoFolder);
  tarn::ForceDirectories(dir.Path() + "/LIST");
  EXPECT_EQ(EnsureViewFile(list), TViewFileReady::Created);
  EXPECT_EQ(ReadFile(list), "");
  EXPECT_EQ(EnsureViewFile(list), TViewFileReady::Exists);
}

// ---- report composer ----

class Report : public managertest::LogFolder {};

TEST_F(Report, AbuseAddressesOncePerAddressWhateverItsCase) {
  WriteFile(dir.Path() + "/trnabuse.txt",
            "abuse@isp.example,/Received:.*isp\\.example/i\r\n"
            "\r\n"
            "ABUSE@ISP.EXAMPLE,/From:/\r\n"
            "a@bc,/From:/\r\n"             // its comma stands at the fifth character
            "noc@isp.example , \r\n"       // no pattern
            "other@isp.example,/^Never/\r\n"
            "second@isp.example, /From:/ \r\n");
  std::string addresses;
  LookupAbuseAddresses(paths, addresses, "Received: from mx.ISP.example\r\nFrom: s@x.example\r\n");
  EXPECT_EQ(addresses, "abuse@isp.example,second@isp.example");

  std::string address, pattern;
  // A comma at the fifth character is refused; one at the sixth is accepted.
  EXPECT_FALSE(ParseAbuseRule("a@bc,/x/", address, pattern));
  EXPECT_TRUE(ParseAbuseRule("a@b.c,/x/", address, pattern));
}

// A line of twenty '-' stands between mails. The missing gone.TXT adds neither lines nor a
// separator. a.TXT loses its key block and X-TRN-Judge line, and only b.eml's Received line
// matches the abuse rule.
TEST_F(Report, MailsCollectedWithoutKeyBlocksAndEngineLines) {
  WriteFile(dir.Path() + "/trnabuse.txt", "abuse@isp.example,/Received:.*isp\\.example/\r\n");
  WriteFile(dir.Path() + "/a.TXT", kKeyBlock + "X-TRN-Judge: x\r\nSubject: one\r\n\r\nbody 1\r\n");
  WriteFile(dir.Path() + "/b.eml", "Received: from isp.example\r\nSubject: two\r\n\r\nbody 2\r\n");
  std::string addresses;
  std::vector<std::string> mails = CollectReportMails(
      paths, {dir.Path() + "/a.TXT", dir.Path() + "/gone.TXT", dir.Path() + "/b.eml"}, addresses);
  EXPECT_EQ(mails, (std::vector<std::string>{"Subject: one", "", "body 1", std::string(20, '-'),
                                             "Received: from isp.example", "Subject: two", "", "body 2"}));
  EXPECT_EQ(addresses, "abuse@isp.example");
}

// struct tm counts years from 1900 and months from 0, so the report time is 2024/01/05 09:07:03.
TReportContext Context() {
  TReportContext c;
  c.ReportTime.tm_year = 124;
  c.ReportTime.tm_mon = 0;
  c.ReportTime.tm_mday = 5;
  c.ReportTime.tm_hour = 9;
  c.ReportTime.tm_min = 7;
  c.ReportTime.tm_sec = 3;
  c.EntryText = {"2024/01/15 10:30:00", "3KB", "Spammer <s@x.example>", "Win #SUBJECT money", "u@example.jp",
                 "", "<r@x.example>", "仕事"};
  return c;
}

TEST(ReportText, PlaceholdersTakeTimeAndEntry) {
  TReportContext c = Context();
  // Lowercase placeholders take the report time zero-padded; #date and #time join its parts with
  // "/" and ":".
  EXPECT_EQ(ExpandReportPlaceholders(c, "#year-#month-#day #hour:#minute:#second #date #time"),
            "2024-01-05 09:07:03 2024/01/05 09:07:03");
  // Uppercase placeholders take entries 0, 1, 2, 4 and 6 as they stand, From with its display
  // name.
  EXPECT_EQ(ExpandReportPlaceholders(c, "#DATE #SIZE #FROM #TO #RETURN-PATH"),
            "2024/01/15 10:30:00 3KB Spammer <s@x.example> u@example.jp <r@x.example>");
  // A value holding its own placeholder leaves it as written.
  EXPECT_EQ(ExpandReportPlaceholders(c, "#SUBJECT"), "#SUBJECT");
  // With no entries, entry placeholders stay as written.
  c.EntryText.clear();
  EXPECT_EQ(ExpandReportPlaceholders(c, "#FROM"), "#FROM");
  EXPECT_EQ(ExpandReportPlaceholders(c, ""), "");
}

TEST(ReportText, MailtoAddressIsPercentEncoded) {
  TReportContext c = Context();
  // The mailto address keeps only the address inside angle brackets. #REPLY-TO yields the From
  // address here, and the full-width ＠ becomes "@".
  EXPECT_EQ(BuildMailtoAddress(c, "#FROM", ""), "mailto:s@x.example");
  EXPECT_EQ(BuildMailtoAddress(c, "#REPLY-TO,abuse＠isp.example", ""), "mailto:s@x.example,abuse@isp.example");
  // Text escaping encodes space, %, =, @, # and ?, turns a newline into %0D%0A, and
  // percent-encodes each byte of non-ASCII text. A recipient keeps "@" but has ? and = encoded, so
  // "?cc=" stays part of the address.
  EXPECT_EQ(EscapeMailtoText("Win 100%26cc=x@evil #1?"), "Win%20100%2526cc%3Dx%40evil%20%231%3F");
  EXPECT_EQ(EscapeMailtoText("迷惑"), "%E8%BF%B7%E6%83%91");
  EXPECT_EQ(EscapeMailtoText("a\nb&body=x"), "a%0D%0Ab%26body%3Dx");
  EXPECT_EQ(EscapeMailtoRecipient("a@b.example?cc=evil@x"), "a@b.example%3Fcc%3Devil@x");
  // The subject is expanded first, then escaped and appended after "?subject=".
  EXPECT_EQ(BuildMailtoAddress(c, "a@b.example", "#date ok?"), "mailto:a@b.example?subject=2024%2F01%2F05%20ok%3F");
}

TEST(ReportText, FormatNamesAndCaptions) {
  TAppPaths p;
  p.SetProgramDir("/prog");
  // Index 10 is written "A" in keys and "a" in file names, and 11 is "b" in captions. An empty
  // name shows "新規書式".
  EXPECT_EQ(ReportKey("ITEM_", 10), "ITEM_A");
  EXPECT_EQ(ReportTextPath(p, 10), "/prog/tarnwk.mda");
  EXPECT_EQ(ReportSignaturePath(p, 3), "/prog/tarnwk.sg3");
  EXPECT_EQ(ReportMenuCaption(11, ""), "b. 新規書式");
  EXPECT_EQ(ReportMenuCaption(3, "ISP"), "3. ISP");
}

// Registering and deleting format 3 over a stored "Old" format, with one write made to fail: a key
// that cannot be written leaves the stored format whole; a text or a file that cannot be saved or
// removed is reported while the keys stand.
TEST_F(Report, StoringAFormatChecksEveryWrite) {
  struct Case {
    const char* what;
    std::string name;  // empty: delete
    // Together with faultFile, this picks the one operation that fails; the cases with an empty op
    // expect no failure.
    const char* faultOp;
    const char* faultFile;
    bool failed;
    const char* caption;
    const char* storedName;
    const char* storedText;  // tarnwk.md3, "" when gone
  };
  const Case cases[] = {
      {"register", "ISP", "", "", false, "3. ISP", "ISP", "new\r\n"},
      {"register, ini refused", "ISP", "write", "tarnwk.ini", true, "", "Old", "old\r\n"},
      {"register, text refused", "ISP", "write", "tarnwk.sg3", true, "3. ISP", "ISP", "new\r\n"},
      {"delete", "", "", "", false, "3. 新規書式", "", ""},
      {"delete, ini refused", "", "write", "tarnwk.ini", true, "", "Old", "old\r\n"},
      {"delete, file kept", "", "remove", "tarnwk.sg3", true, "3. 新規書式", "", ""},
  };
  // Each case first restores ITEM_3 "Old", tarnwk.md3 and tarnwk.sg3, so no case depends on an
  // earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tarn::IniFile ini(paths.At("tarnwk.ini"));
    ASSERT_TRUE(ini.WriteString("MAILTO", "ITEM_3", "Old") && ini.WriteString("MAILTO", "SUBJ_3", "old subject"));
    WriteFile(paths.At("tarnwk.md3"), "old\r\n");
    WriteFile(paths.At("tarnwk.sg3"), "sig\r\n");
    const std::string faulty = paths.At(c.faultFile);
    // Only the named operation on the named path fails. c and faulty are captured by reference and
    // stay alive until the hook is cleared below.
    tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == c.faultOp && p == faulty; });
    const TReportStoreResult r =
        StoreReportFormat(paths, ini, 3, {c.name, "subject", "to@isp.example", {"new"}, {"-- "}});
    tarn::SetFileFaultHook(nullptr);
    EXPECT_EQ(r.Failed, c.failed);
    EXPECT_EQ(r.Caption, c.caption);
    // Failure messages contain "失敗" and success messages contain "しました".
    EXPECT_NE(r.Message.find(c.failed ? "失敗" : "しました"), std::string::npos) << r.Message;
    const tarn::IniFile after(paths.At("tarnwk.ini"));
    EXPECT_EQ(after.ReadString("MAILTO", "ITEM_3"), c.storedName);
    // md3 is read only if it exists, "" otherwise. A refused ini write leaves "Old" and "old". A
    // refused sg3 write or removal is reported as a failure, yet the ini keys and tarnwk.md3 still
    // show the change.
    EXPECT_EQ(tarn::FileExists(paths.At("tarnwk.md3")) ? ReadFile(paths.At("tarnwk.md3")) : "", c.storedText);
  }
}

}  // namespace
