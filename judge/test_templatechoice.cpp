// The template chooser's list and save on a temporary PLUS folder.
#include "judge/templatechoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::ReadFile;
using tarn::test::WriteFile;

std::string Template(const std::string& comment, const std::string& stage = "H") {
  return "2.31\r\n" + comment + "\r\n0\r\n0\r\n" + stage + "\r\n00000000 Subject: " + comment + "\r\n";
}

class TemplateChoiceTest : public ::testing::Test {
 protected:
  void TearDown() override { tarn::SetFileFaultHook(nullptr); }
  std::string Pls(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "PLUS/PLS%03d.TXT", n);
    return dir.File(name);
  }
  void WriteCfg(const std::string& bytes) { WriteFile(TemplateSwitchPath(dir.Path()), bytes); }
  std::string Cfg() const { return ReadFile(TemplateSwitchPath(dir.Path())); }
  TTemplateChoice Build() { return BuildTemplateChoice(dir.Path(), switches); }
  TTemplateSaveResult Save(TTemplateChoice& c) { return SaveTemplateChoice(dir.Path(), c, switches); }

  tarn::test::TempDir dir;
  std::array<uint8_t, kRuleFileCount> switches{};
};

TEST_F(TemplateChoiceTest, NoTemplatesSavesEveryNumberAsAbsent) {
  TTemplateChoice c = Build();
  EXPECT_TRUE(c.Items.empty());
  EXPECT_TRUE(Save(c).Unwritten.empty());
  EXPECT_EQ(Cfg(), std::string(1000, '\xff'));  // created with its folder's file
}

TEST_F(TemplateChoiceTest, CheckingASwitchedOffTemplateRewritesOnlyItsComment) {
  WriteFile(Pls(0), Template("=abc"));
  WriteFile(Pls(3), Template("Body rule", "B"));
  TTemplateChoice c = Build();
  ASSERT_EQ(c.Items.size(), 2u);
  EXPECT_EQ(c.Items[0].Text, "000 TYPE-H ： abc");
  EXPECT_FALSE(c.Items[0].Checked);
  EXPECT_EQ(c.Items[1].Text, "003 TYPE-B ： Body rule");
  EXPECT_TRUE(c.Items[1].Checked);
  EXPECT_EQ(switches[0], 0xFF);  // no PLUS.CFG: nothing brought in

  c.Items[0].Checked = true;
  EXPECT_TRUE(Save(c).Unwritten.empty());
  EXPECT_EQ(ReadFile(Pls(0)), "2.31\r\nabc\r\n0\r\n0\r\nH\r\n00000000 Subject: =abc\r\n");
  EXPECT_EQ(ReadFile(Pls(3)), Template("Body rule", "B"));  // unchanged item, file untouched
  std::string expected(1000, '\xff');
  expected[0] = 1;
  expected[3] = 1;
  EXPECT_EQ(Cfg(), expected);
  EXPECT_EQ(switches[0], 1);
  EXPECT_EQ(switches[1], 0xFF);

  // Unchecking puts "=" back in front.
  c = Build();
  c.Items[1].Checked = false;
  Save(c);
  EXPECT_EQ(ReadFile(Pls(3)), "2.31\r\n=Body rule\r\n0\r\n0\r\nB\r\n00000000 Subject: Body rule\r\n");
  EXPECT_EQ(Cfg()[3], 0);
}

TEST_F(TemplateChoiceTest, SwitchFileBytesBringItemsIntoLine) {
  struct Row {
    const char* comment;
    std::string cfg;  // PLUS.CFG from byte 0; the template is number 1
    bool checked;
  };
  for (const Row& r : std::vector<Row>{
           {"abc", std::string("\x01\x00", 2), false},  // byte 0 unchecks
           {"=abc", std::string("\x00\x01", 2), true},  // byte 1 checks
           {"abc", std::string("\x00\x02", 2), true},   // any other value keeps the comment's state
           {"=abc", std::string("\x00\x02", 2), false},
           {"abc", std::string("\x00\xff", 2), true},
           {"=abc", std::string("\x00\xff", 2), false},
           {"=abc", std::string("\x01", 1), false},  // a short file covers only its bytes
           {"abc", std::string("\x00", 1), true},
       }) {
    WriteFile(Pls(1), Template(r.comment));
    WriteCfg(r.cfg);
    TTemplateChoice c = Build();
    ASSERT_EQ(c.Items.size(), 1u);
    EXPECT_EQ(c.Items[0].Checked, r.checked) << r.comment << " " << int(uint8_t(r.cfg.back()));
  }

  // A comment without "=" switched off by its byte: the save puts "=" in front.
  WriteFile(Pls(1), Template("abc"));
  WriteCfg(std::string("\x01\x00", 2));
  TTemplateChoice c = Build();
  Save(c);
  EXPECT_EQ(ReadFile(Pls(1)).substr(0, 12), "2.31\r\n=abc\r\n");
  EXPECT_EQ(Cfg().substr(0, 3), std::string("\xff\x00\xff", 3));
}

TEST_F(TemplateChoiceTest, AFailedRewriteKeepsFileAndSwitchInAgreement) {
  WriteFile(Pls(2), Template("=abc"));
  WriteFile(Pls(4), Template("def"));
  TTemplateChoice c = Build();
  c.Items[0].Checked = true;
  c.Items[1].Checked = false;
  tarn::SetFileFaultHook([this](std::string_view op, const std::string& path) {
    return op == "write" && path == Pls(2);
  });
  const TTemplateSaveResult r = Save(c);
  EXPECT_EQ(r.Unwritten, std::vector<std::string>{Pls(2)});
  EXPECT_EQ(ReadFile(Pls(2)), Template("=abc"));
  EXPECT_FALSE(c.Items[0].Checked);  // shown as the file still is
  EXPECT_EQ(Cfg()[2], 0);            // off in the judging, as its comment says
  EXPECT_EQ(ReadFile(Pls(4)).substr(0, 12), "2.31\r\n=def\r\n");
  EXPECT_EQ(Cfg()[4], 0);

  // A switch file that cannot be written is reported; the old one stays whole.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "write" && path.find("PLUS.CFG") != std::string::npos;
  });
  const std::string before = Cfg();
  c = Build();
  c.Items[1].Checked = true;
  EXPECT_EQ(Save(c).Unwritten, std::vector<std::string>{TemplateSwitchPath(dir.Path())});
  EXPECT_EQ(Cfg(), before);
}

TEST_F(TemplateChoiceTest, UnreadableTemplatesAreListedAndNeverRewritten) {
  WriteFile(Pls(6), "2.31\r\n=short\r\n0\r\n");  // fewer than five lines
  WriteFile(Pls(8), Template("abc"));
  WriteCfg(std::string(6, '\xff') + std::string("\x00\xff\x01", 3));
  tarn::SetFileFaultHook([this](std::string_view op, const std::string& path) { return op == "read" && path == Pls(8); });
  TTemplateChoice c = Build();
  ASSERT_EQ(c.Items.size(), 2u);
  EXPECT_EQ(c.Items[0].Text, "006 -");
  EXPECT_FALSE(c.Items[0].Readable);
  EXPECT_EQ(c.Items[1].Text, "008 -");
  EXPECT_TRUE(c.Items[1].Checked);  // its byte 1 shown
  Save(c);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(Pls(6)), "2.31\r\n=short\r\n0\r\n");
  EXPECT_EQ(ReadFile(Pls(8)), Template("abc"));
  EXPECT_EQ(Cfg().substr(6, 3), std::string("\x00\xff\x01", 3));  // the bytes it had
}

}  // namespace
