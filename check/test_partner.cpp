#include "check/partner.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

using namespace tarn;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class PartnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockHooks hooks;
    hooks.sleepMs = [this](uint32_t ms) { slept += ms; };
    SetClockHooks(hooks);
  }
  void TearDown() override {
    ResetClockHooks();
    SetFileFaultHook(nullptr);
  }
  std::string F(const char* name) { return box.File(name); }

  TempDir box, temp;
  uint32_t slept = 0;
};

}  // namespace

TEST_F(PartnerTest, FolderAndExportNames) {
  EXPECT_EQ(PartnerFolder(box.Path() + "\\"), box.Path());
  EXPECT_EQ(PartnerFolder(""), "");
  EXPECT_TRUE(PartnerExchangeOn(box.Path()));
  EXPECT_FALSE(PartnerExchangeOn(box.Path() + "\\missing"));
  EXPECT_FALSE(PartnerExchangeOn(""));
  // The setting is CP932 text; the folder on the disk is named in UTF-8 ("表" keeps its 0x5C).
  ASSERT_TRUE(CreateDir(box.File(ToUtf8("メール表"))));
  EXPECT_EQ(PartnerFolder(box.Path() + "\\メール表\\"), box.File(ToUtf8("メール表")));
  EXPECT_TRUE(PartnerExchangeOn(box.Path() + "\\メール表"));
  EXPECT_EQ(PartnerExportName("/p/LOG/888888/20240105093000.TXT"), "20240105093000.000");
  EXPECT_EQ(PartnerExportName("/p/LOG/888888/20240105093000.007"), "20240105093000.007");
  EXPECT_EQ(PartnerIndexLine(2048, "20240105093000.000", "U"), "+2048,20240105093000.000,U");
  EXPECT_EQ(PartnerIndexLine(5, "x.001", ""), "+5,x.001,unknown");
}

TEST_F(PartnerTest, RawMailIsCopiedOnceAndNeverOverAnEarlierCopy) {
  const std::string raw = temp.File("_trnorg.tmp");
  WriteFile(raw, std::string(2048, 'm'));
  std::string line;
  ASSERT_TRUE(ExportRawMail(raw, F("20240105093000.000"), "U", line));
  EXPECT_EQ(line, "+2048,20240105093000.000,U");
  EXPECT_EQ(ReadFile(F("20240105093000.000")), std::string(2048, 'm'));
  EXPECT_FALSE(FileExists(raw));
  // No raw mail kept by the fetch: nothing exported, no line.
  EXPECT_FALSE(ExportRawMail(raw, F("20240105093000.001"), "U", line));
  EXPECT_EQ(line, "");
  // The name is taken: the earlier copy stays as it was.
  WriteFile(raw, "new");
  EXPECT_FALSE(ExportRawMail(raw, F("20240105093000.000"), "U", line));
  EXPECT_EQ(ReadFile(F("20240105093000.000")), std::string(2048, 'm'));
  EXPECT_FALSE(FileExists(raw));
}

TEST_F(PartnerTest, ErrorReportIsExportedAsText) {
  const std::string raw = temp.File("_trnorg.tmp");
  std::string line;
  ASSERT_TRUE(ExportErrorReportMail("Subject: [TRN-Error-Report] SIZE: 5 / UIDL: U\nX-TRN-POP3Engine: (error)\n",
                                    ">>>> 2024/01/05 09:30:07\nheader   : NG (RETR)", raw, F("a.000"), line));
  const std::string text =
      "Subject: [TRN-Error-Report] SIZE: 5 / UIDL: U\r\nX-TRN-POP3Engine: (error)\r\n\r\n"
      ">>>> 2024/01/05 09:30:07\r\nheader   : NG (RETR)\r\n.\r\n";
  EXPECT_EQ(ReadFile(F("a.000")), text);
  EXPECT_EQ(line, "+" + std::to_string(text.size()) + ",a.000,unknown");
  // With the raw text of an earlier fetch of the call.
  WriteFile(raw, "Received: x\n\nbody\n");
  ASSERT_TRUE(ExportErrorReportMail("H: 1\r\n", "B", raw, F("a.001"), line));
  EXPECT_EQ(ReadFile(F("a.001")), "H: 1\r\n\r\nB\r\n\r\n----- Original Message -----\r\nReceived: x\r\n\r\nbody\r\n\r\n");
  EXPECT_FALSE(FileExists(raw));
  EXPECT_FALSE(ExportErrorReportMail("H", "B", raw, F("a.001"), line));  // never over an earlier file
}

TEST_F(PartnerTest, IndexIsAppendedUnderTheLock) {
  EXPECT_EQ(AppendPartnerIndex(box.Path(), {}), TPartnerIndexResult::NothingToDo);
  // The first export to a folder creates the index.
  ASSERT_EQ(AppendPartnerIndex(box.Path(), {"+1,a.000,U1", "+2,b.000,U2"}), TPartnerIndexResult::Written);
  EXPECT_EQ(ReadFile(F("_LIST_.000")), "+1,a.000,U1\r\n+2,b.000,U2\r\n");
  ASSERT_EQ(AppendPartnerIndex(box.Path(), {"+3,c.000,unknown", ""}), TPartnerIndexResult::Written);
  EXPECT_EQ(ReadFile(F("_LIST_.000")), "+1,a.000,U1\r\n+2,b.000,U2\r\n+3,c.000,unknown\r\n");
  EXPECT_FALSE(DirectoryExists(F("_LOCK_")));
  EXPECT_EQ(slept, 0u);
  const std::string before = ReadFile(F("_LIST_.000"));

  // An index that cannot be read is not replaced by this call's lines; the lock is released.
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == F("_LIST_.000"); });
  EXPECT_EQ(AppendPartnerIndex(box.Path(), {"+4,d.000,U4"}), TPartnerIndexResult::Unreadable);
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == F("_LIST_.000"); });
  EXPECT_EQ(AppendPartnerIndex(box.Path(), {"+4,d.000,U4"}), TPartnerIndexResult::Failed);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(F("_LIST_.000")), before);
  EXPECT_FALSE(DirectoryExists(F("_LOCK_")));

  // The partner holds the lock through all twenty tries: the lines are dropped, its lock stays.
  ASSERT_TRUE(CreateDir(F("_LOCK_")));
  EXPECT_EQ(AppendPartnerIndex(box.Path(), {"+4,d.000,U4"}), TPartnerIndexResult::LockBusy);
  EXPECT_EQ(slept, 19u * 500u);
  EXPECT_TRUE(DirectoryExists(F("_LOCK_")));
  EXPECT_EQ(ReadFile(F("_LIST_.000")), before);
}

TEST_F(PartnerTest, RequestsAreGatheredIntoTheQueueWithoutLosingAny) {
  std::vector<std::string> queue;
  EXPECT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Empty);

  // Only a new request file, lock free.
  WriteFile(F("_DELE_.000"), "U1\r\n\r\nU2\n");
  ASSERT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Ready);
  EXPECT_EQ(queue, (std::vector<std::string>{"U1", "", "U2"}));  // into an empty queue whole
  EXPECT_FALSE(FileExists(F("_DELE_.000")));
  EXPECT_FALSE(FileExists(F("_DELE_.TMP")));
  EXPECT_FALSE(DirectoryExists(F("_LOCK_")));
  EXPECT_EQ(ReadFile(F("_DELE_.CFG")), "U1\r\n\r\nU2\r\n");

  // A queue left by a failed run, a file taken over by an interrupted one, and a new request:
  // the non-empty lines are appended in order.
  WriteFile(F("_DELE_.TMP"), "U3\r\n\r\n");
  WriteFile(F("_DELE_.000"), "U4\r\nU4 \r\n");
  ASSERT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Ready);
  EXPECT_EQ(queue, (std::vector<std::string>{"U1", "", "U2", "U3", "U4", "U4 "}));
  EXPECT_EQ(ReadFile(F("_DELE_.CFG")), "U1\r\n\r\nU2\r\nU3\r\nU4\r\nU4 \r\n");
  const std::string req = PartnerRequestText(queue);
  EXPECT_TRUE(IsPartnerRequested(req, "U4"));
  EXPECT_TRUE(IsPartnerRequested(req, "U4 "));
  EXPECT_FALSE(IsPartnerRequested(req, "u4"));
  EXPECT_FALSE(IsPartnerRequested(req, "U"));

  // The partner holds the lock: its file waits, the queue as loaded is carried out.
  WriteFile(F("_DELE_.000"), "U5\r\n");
  ASSERT_TRUE(CreateDir(F("_LOCK_")));
  ASSERT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Ready);
  EXPECT_EQ(queue.size(), 6u);
  EXPECT_EQ(ReadFile(F("_DELE_.000")), "U5\r\n");
  RemoveDir(F("_LOCK_"));

  // A queue or a taken file that cannot be read: nothing is taken over, merged or deleted.
  const std::string cfg = ReadFile(F("_DELE_.CFG"));
  WriteFile(F("_DELE_.TMP"), "U6\r\n");
  for (const char* unreadable : {"_DELE_.CFG", "_DELE_.TMP"}) {
    SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == F(unreadable); });
    EXPECT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Failed) << unreadable;
    SetFileFaultHook(nullptr);
    EXPECT_EQ(ReadFile(F("_DELE_.CFG")), cfg);
    EXPECT_EQ(ReadFile(F("_DELE_.TMP")), "U6\r\n");
    EXPECT_EQ(ReadFile(F("_DELE_.000")), "U5\r\n");
  }
  // A queue that cannot be saved keeps the taken file for the next run.
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == F("_DELE_.CFG"); });
  EXPECT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Failed);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(F("_DELE_.TMP")), "U6\r\n");

  ASSERT_EQ(GatherPartnerRequests(box.Path(), queue), TPartnerQueueResult::Ready);
  EXPECT_EQ(queue.back(), "U5");
  DropPartnerQueue(box.Path());
  EXPECT_FALSE(FileExists(F("_DELE_.CFG")));
}
