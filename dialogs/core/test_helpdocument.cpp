// The help document program/tarnwk.html, as the package and the demo install it beside the program,
// against the program: a section for every help topic the windows open, links that lead to
// sections, the addresses handed to the desktop, and the number fields' ranges and refusals as the
// settings dialogs enforce them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "app/help.h"
#include "dialogs/core/account.h"
#include "dialogs/core/auxsettings.h"
#include "dialogs/core/basicsettings.h"
#include "dialogs/core/deletionsettings.h"
#include "dialogs/core/toolsettings.h"
#include "manager/core/displaylimit.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

std::string DocumentFile() { return tarn::test::ReadFile(std::string(TARN_SOURCE_DIR) + "/program/tarnwk.html"); }
// The document (UTF-8) in the program's own text (CP932), as the program's texts compare with it.
std::string Document() {
  std::string cp932;
  tarn::Utf8ToCp932(DocumentFile(), cp932);
  return cp932;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HelpDocument, EveryTopicHasOneSectionOfItsOwnAndEveryLinkLeadsToOne) {
  const std::string doc = Document();
  ASSERT_FALSE(doc.empty());
  std::set<int> contexts;
  std::set<std::string> anchors;
  for (const THelpTopic& topic : kHelpTopics) {
    EXPECT_TRUE(contexts.insert(topic.Context).second) << topic.Context;
    EXPECT_TRUE(anchors.insert(topic.Anchor).second) << topic.Anchor;
    EXPECT_EQ(Count(doc, "id=\"" + std::string(topic.Anchor) + "\""), 1u) << topic.Context << " " << topic.Anchor;
    EXPECT_EQ(HelpAnchor(topic.Context), topic.Anchor);
  }
  EXPECT_EQ(kHelpTopics[0].Context, kHelpContents);
  // The contents link every topic's section, and no link is dead.
  const std::string contents = doc.substr(0, doc.find("</section>"));
  for (const THelpTopic& topic : kHelpTopics) {
    if (topic.Context != kHelpContents) {
      EXPECT_NE(contents.find("href=\"#" + std::string(topic.Anchor) + "\""), std::string::npos) << topic.Anchor;
    }
  }
  const std::regex link("href=\"#([^\"]+)\"");
  for (std::sregex_iterator it(doc.begin(), doc.end(), link), end; it != end; ++it)
    EXPECT_EQ(Count(doc, "id=\"" + (*it)[1].str() + "\""), 1u) << (*it)[1].str();
  // UTF-8, as it declares, holding nothing the program's texts could not say.
  std::string cp932;
  EXPECT_TRUE(tarn::IsValidUtf8(DocumentFile()));
  EXPECT_TRUE(tarn::Utf8ToCp932(DocumentFile(), cp932));
  EXPECT_NE(doc.find("<meta charset=\"utf-8\">"), std::string::npos);
}

TEST(HelpDocument, AddressesAreFileAddressesOfTheSection) {
  struct Case {
    std::string document;
    int context;
    std::string address;
  };
  const Case cases[] = {
      {"/opt/tarnhome/tarnwk.html", 163, "file:///opt/tarnhome/tarnwk.html#screen"},
      {"/opt/tarnhome/tarnwk.html", kHelpContents, "file:///opt/tarnhome/tarnwk.html#contents"},
      {"/opt/tarnhome/tarnwk.html", 12345, "file:///opt/tarnhome/tarnwk.html#contents"},  // no section: contents
      // A space, "#", "%" and a Japanese folder name (UTF-8 "ツール") do not end or bend the path.
      {"/home/u/My #1 100%/\xE3\x83\x84\xE3\x83\xBC\xE3\x83\xAB/tarnwk.html", 83,
       "file:///home/u/My%20%231%20100%25/%E3%83%84%E3%83%BC%E3%83%AB/tarnwk.html#manual-delete"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpAddress(c.document, c.context), c.address) << c.document;
}

TEST(HelpDocument, TheApplicationsHelpIsTheProgramFoldersDocumentWhileItExists) {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  SetApplicationHelp(paths);
  EXPECT_EQ(ApplicationHelpAddress(97), "");  // not installed: nothing to open
  tarn::test::WriteFile(paths.At("tarnwk.html"), "<html></html>");
  EXPECT_EQ(ApplicationHelpAddress(97), HelpAddress(paths.At("tarnwk.html"), 97));
  EXPECT_TRUE(ApplicationHelpAddress(97).ends_with("/tarnwk.html#rule-manager"));
}

// A number field of a settings dialog or of the screen's display limits: the refusal of a text typed into it, with
// every other field valid.
struct TFieldCheck {
  std::string Field;
  std::function<std::optional<TMessageBoxRequest>(const std::string&)> Refuse;
};

// The shortest interval the dialogs allow, as they read it (DEBUG CHKTIME_MIN, unset).
int CheckTimeMin() {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  ResetSettings();
  LoadSettings(paths);
  const int min = Settings().Debug.CHKTIME_MIN;
  ResetSettings();
  return min;
}

std::vector<TFieldCheck> FieldChecks() {
  const int checkTimeMin = CheckTimeMin();
  auto basic = [checkTimeMin](std::string TBasicFields::*field) {
    return [checkTimeMin, field](const std::string& text) {
      TBasicFields f;
      f.*field = text;
      return RefuseBasicFields(f, checkTimeMin);
    };
  };
  auto aux = [](std::string TAuxFields::*field) {
    return [field](const std::string& text) {
      TAuxFields f;
      f.*field = text;
      return RefuseAuxFields(f);
    };
  };
  auto period = [](TPeriodKind kind) {
    return [kind](const std::string& text) -> std::optional<TMessageBoxRequest> {
      int value = 0;
      const std::string refusal = CheckPeriodInput(PeriodPrompt(kind).Label, text, value);
      if (refusal.empty()) return std::nullopt;
      TMessageBoxRequest box;
      box.Text = refusal;
      return box;
    };
  };
  return {
      {"screen.Count", period(TPeriodKind::Count)},
      {"screen.Days", period(TPeriodKind::Days)},
      {"screen.Months", period(TPeriodKind::Months)},
      {"basic.MailCheckCnt", basic(&TBasicFields::MailCheckCnt)},
      {"basic.MailStartUp", basic(&TBasicFields::MailStartUp)},
      {"basic.LogSize", basic(&TBasicFields::LogSize)},
      {"basic.TimeOut", basic(&TBasicFields::TimeOut)},
      {"basic.RetryCnt", basic(&TBasicFields::RetryCnt)},
      {"basic.HLines", basic(&TBasicFields::HLines)},
      {"basic.BLines", basic(&TBasicFields::BLines)},
      {"basic.SessCnt", basic(&TBasicFields::SessCnt)},
      {"deletion.MailSize", [](const std::string& text) { return RefuseDeletionFields(text); }},
      {"auxiliary.Ram", aux(&TAuxFields::Ram)},
      {"auxiliary.NewCnt", aux(&TAuxFields::NewCnt)},
      {"auxiliary.DelCnt", aux(&TAuxFields::DelCnt)},
      {"accounts.ChkCnt",
       [](const std::string& text) {
         TAccountFields f;
         f.Host = "pop.example.jp", f.User = "u", f.Password = "p", f.ChkCnt = text;
         return RefuseAccountFields(0, f, false);
       }},
      {"tools.Interval",
       [checkTimeMin](const std::string& text) {
         TToolFields f;
         f.Command = "tool";
         f.Interval = text;
         return RefuseToolFields(0, f, false, checkTimeMin);
       }},
  };
}

// The document's rows of the number fields: <tr data-field="..."> with the range "A ～ B" or
// "0 または A ～ B" and the message of a refusal.
struct TRangeRow {
  std::string Field;
  bool AlsoZero;
  long long Min, Max;
  std::string Message;
};
std::vector<TRangeRow> RangeRows(const std::string& doc) {
  const std::regex row(
      "<tr data-field=\"([a-zA-Z.]+)\">.*?<td class=\"range\">(0 または )?(-?[0-9]+) ～ (-?[0-9]+)</td>\\s*"
      "<td class=\"message\">([^<]*)</td>");
  std::vector<TRangeRow> rows;
  std::string flat = doc;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  for (std::sregex_iterator it(flat.begin(), flat.end(), row), end; it != end; ++it)
    rows.push_back(
        {(*it)[1].str(), (*it)[2].matched, std::stoll((*it)[3].str()), std::stoll((*it)[4].str()), (*it)[5].str()});
  return rows;
}

TEST(HelpDocument, RangesAndMessagesAreTheOnesTheDialogsEnforce) {
  const std::string doc = Document();
  const std::vector<TRangeRow> rows = RangeRows(doc);
  EXPECT_EQ(rows.size(), Count(doc, "<tr data-field=")) << "a row the pattern does not read";
  const std::vector<TFieldCheck> checks = FieldChecks();
  std::set<std::string> documented;
  for (const TRangeRow& row : rows) {
    SCOPED_TRACE(row.Field);
    documented.insert(row.Field);
    auto check = std::find_if(checks.begin(), checks.end(), [&](const TFieldCheck& c) { return c.Field == row.Field; });
    ASSERT_NE(check, checks.end());
    auto passes = [&](long long v) { return !check->Refuse(std::to_string(v)).has_value(); };
    EXPECT_TRUE(passes(row.Min));
    EXPECT_TRUE(passes(row.Max));
    EXPECT_EQ(passes(0), row.AlsoZero || (row.Min <= 0 && 0 <= row.Max));
    if (row.Min - 1 != 0 || !row.AlsoZero) {
      EXPECT_FALSE(passes(row.Min - 1));
    }
    EXPECT_FALSE(passes(row.Max + 1));
    const std::optional<TMessageBoxRequest> refusal = check->Refuse(std::to_string(row.Max + 1));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->Text, row.Message);
    EXPECT_EQ(check->Refuse("abc").value_or(TMessageBoxRequest{}).Text, row.Message);
  }
  for (const TFieldCheck& check : checks)
    EXPECT_TRUE(documented.count(check.Field)) << check.Field << " is not in the document";
}

}  // namespace
