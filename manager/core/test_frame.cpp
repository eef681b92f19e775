// The management screen's frame without windows: enabling of buttons and menu items by view and
// selection, the offer to reload a file changed on disk, the view list's icons, the close's writes,
// the display limits' prompt and the self-closing box's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/core/automes.h"
#include "manager/core/displaylimit.h"
#include "manager/core/framerules.h"
#include "manager/core/viewersetup.h"
#include "manager/core/viewlist.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// Each row sets the view index, the selected row count, the chosen entry and the Editor flag from
// before the call; every other flag starts at its default because b is built anew for each row. In
// rows 2 and 4 the Editor flag is expected to keep its earlier true value.
TEST(FrameRules, ToolbarFollowsTheShownViewAndTheSelection) {
  struct Row {
    const char* name;
    int view, rows;
    const char* entry;
    // This is the Editor flag as it stood before the update. It is the only input carried in the
    // toolbar struct, so the rows can show whether the update keeps it or sets it.
    bool editorBefore;
    TToolbarState want;  // Properties, Delete, Editor, Rescue, QuickTest
  };
  const Row rows[] = {
      {"list view: editor off", 3, 0, "禁止リスト@件名", true, {false, false, false, false, false}},
      {"general log keeps the editor as loaded", 8, 2, "削除ログ", true, {false, true, true, false, false}},
      {"folder, one row", 10, 1, "@202401", false, {true, true, true, true, true}},
      {"folder, two rows keep the editor", 10, 2, "@202401", true, {false, true, true, true, false}},
      {"kept mails: no rescue copy", 12, 1, "@999999", false, {true, true, true, false, true}},
      {"folder, nothing selected", 9, 0, "個別ログ", false, {false, false, false, false, false}},
  };
  for (const Row& r : rows) {
    TToolbarState b;
    b.Editor = r.editorBefore;
    UpdateToolbarState(b, r.view, r.rows, r.entry);
    // Comparing the five flags as one vector gives one failure per row, named by r.name. The flags
    // are listed in the order of the want comment.
    EXPECT_EQ(std::vector<bool>({b.Properties, b.Delete, b.Editor, b.Rescue, b.QuickTest}),
              std::vector<bool>({r.want.Properties, r.want.Delete, r.want.Editor, r.want.Rescue, r.want.QuickTest}))
        << r.name;
  }
}

TEST(FrameRules, MainMenuByViewSelectionEditorAndClipboard) {
  TMenuContext c;
  // The chosen and shown view are kept equal: folder view 10, with one of three rows selected and
  // every toolbar button on.
  c.ChosenView = c.ShownView = 10;
  c.ChosenEntry = "@202401";
  c.SelectedRows = 1;
  c.Rows = 3;
  // The aggregate fills the fields in declaration order, which the first test's comment gives as
  // Properties, Delete, Editor, Rescue, QuickTest.
  c.Toolbar = {true, true, true, true, true};
  TMainMenuState m = MainMenuState(c);
  EXPECT_TRUE(m.MenuItem31 && m.MenuItem33 && m.MenuItem35 && m.MenuItem36 && m.MenuItem36S && m.T1);
  EXPECT_FALSE(m.MenuItem217 || m.MenuItem218 || m.P1);
  // Without the focus the editor's items are off; the log items stay visible in a folder view.
  EXPECT_FALSE(m.Edit.Copy || m.Edit.SelectAll || m.Edit.Register.Enabled || m.Edit.ClipboardCopy.Enabled);
  EXPECT_TRUE(m.Edit.Register.Visible && m.Edit.ClipboardCopy.Visible);

  // Rescue is still true in c.Toolbar, yet MenuItem36 goes off for "@999999". So MainMenuState
  // reads the entry itself, not only the toolbar flag.
  c.ChosenEntry = "@999999";
  EXPECT_FALSE(MainMenuState(c).MenuItem36);

  // The clipboard's addresses: views 0 to 2, "@" or "＠" on a character boundary; P1 only for the
  // allow list. "ァ" ends in the byte of "@".
  struct Clip {
    int view;
    const char* text;
    bool items, p1;
  };
  // The cases are view 0 with an ASCII "@", giving both items and P1; view 2 with a full-width
  // "＠", giving the items but not P1; view 1 with "ァ", giving nothing; and view 3, which gives
  // nothing even with a real address.
  for (const Clip& k : {Clip{0, "a@example.com", true, true}, Clip{2, "ａ＠例", true, false},
                        Clip{1, "ァ", false, false}, Clip{3, "a@example.com", false, false}}) {
    // SelectedRows, Rows and Toolbar keep their earlier values on every pass; only the view and
    // the clipboard change.
    c.ChosenView = c.ShownView = k.view;
    c.ClipboardHasText = true;
    c.ClipboardText = k.text;
    m = MainMenuState(c);
    EXPECT_EQ(m.MenuItem217, k.items) << k.text;
    EXPECT_EQ(m.MenuItem218, k.items) << k.text;
    EXPECT_EQ(m.P1, k.p1) << k.text;
  }
}

TEST(FrameRules, EditorItemsFromItsState) {
  TMenuContext c;
  c.ShownView = c.ChosenView = 1;
  c.EditorReadOnly = false;
  c.EditorLines = 2;
  c.CanUndo = true;
  c.ClipboardHasText = true;
  // The selection ends in CR LF but still counts as one line, so Register is enabled in the first
  // check.
  c.SelectedText = "spam@example.com\r\n";
  TEditMenuState e = EditMenuState(c, true);
  EXPECT_TRUE(e.Undo && e.Cut && e.Copy && e.Paste && e.Delete && e.SelectAll && e.Register.Enabled);
  EXPECT_FALSE(e.Register.Visible || e.ClipboardCopy.Visible);  // only in the folder views

  // A read-only log text: copy and select all only; two lines are no registration.
  c.ShownView = 10;
  // The editor is read-only in folder view 10 with one row selected, and the selection spans two
  // lines.
  c.EditorReadOnly = true;
  c.SelectedRows = 1;
  c.SelectedText = "From: a\r\nTo: b";
  e = EditMenuState(c, true);
  EXPECT_FALSE(e.Undo || e.Cut || e.Paste || e.Delete || e.Register.Enabled);
  EXPECT_TRUE(e.Copy && e.SelectAll && e.ClipboardCopy.Enabled && e.Register.Visible);

  // One line counts with or without a final CR LF, multibyte text included.
  for (const char* one : {"a", "a\r\n", "件名\r\n"}) EXPECT_TRUE(IsRegistrableSelection(one)) << one;
  // An empty text is refused, as is a second line or an empty line in front of the text.
  for (const char* not_one : {"", "a\r\nb", "\r\na\r\n"}) EXPECT_FALSE(IsRegistrableSelection(not_one)) << not_one;
}

TEST(FrameRules, LogMenuSenderItems) {
  TMenuContext c;
  c.ChosenView = 10;
  c.ChosenEntry = "@202401";
  c.Rows = 4;
  c.SelectedRows = 1;
  // The sender has a display name and angle brackets, and every caption below uses only the
  // address between the brackets.
  TLogMenuState m = LogMenuState(c, "Taro <taro99@mail2.example.jp>");
  EXPECT_EQ(m.Address3Caption, "taro99@mail2.example.jp を許可リストに登録");
  EXPECT_EQ(m.Address4Caption, "%%taro99@mail2.example.jp を許可リストに登録");
  EXPECT_EQ(m.Address2Caption, "taro??@mail?.example.jp を禁止リスト@差出人に登録");
  EXPECT_EQ(m.Domain1Caption, "@mail2.example.jp を禁止リスト@差出人に登録");
  EXPECT_EQ(m.Domain2Caption, "@mail?.example.jp を禁止リスト@差出人に登録");
  for (const TItemState& s : {m.Address3, m.Address4, m.Address1, m.Address2, m.Domain1, m.Domain2})
    EXPECT_TRUE(s.Enabled && s.Visible);
  EXPECT_TRUE(m.MenuItem20 && m.MenuItem22 && m.MenuItem23 && m.Open31 && m.T1 && m.N13 && m.E1);

  // Digits only in the user part: the domain's wildcard item stays hidden.
  m = LogMenuState(c, "a1@example.jp");
  EXPECT_TRUE(m.Address2.Visible);
  EXPECT_FALSE(m.Domain2.Visible);

  // No address, or two rows: placeholders, disabled; the others hidden.
  for (int rows : {1, 2}) {
    c.SelectedRows = rows;
    m = LogMenuState(c, rows == 1 ? "名無し" : "a1@example.jp");
    EXPECT_EQ(m.Address3Caption, "<address> を許可リストに登録");
    EXPECT_EQ(m.Domain1Caption, "<domain> を禁止リスト@差出人に登録");
    EXPECT_FALSE(m.Address3.Enabled || m.Address1.Enabled || m.Domain1.Enabled);
    EXPECT_FALSE(m.Address4.Visible || m.Address2.Visible || m.Domain2.Visible);
  }
  // These checks run with SelectedRows still at 2 from the loop's last pass.
  EXPECT_FALSE(m.MenuItem22 || m.Open31 || m.E1);
  EXPECT_TRUE(m.MenuItem20 && m.N13);

  // With an empty list and no selection, every row command listed is off.
  c.Rows = 0;
  c.SelectedRows = 0;
  m = LogMenuState(c, "");
  EXPECT_FALSE(m.MenuItem20 || m.MenuItem22 || m.MenuItem23 || m.MenuItem23S || m.MenuItem27 || m.Open31);
}

// The fixture makes a temporary directory the program directory and creates its LIST, LOG and TEMP
// folders. It then resets the settings, so each test starts from the same defaults.
class FrameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    for (const char* folder : {"LIST", "LOG", "TEMP"}) tarn::CreateDir(paths.At(folder));
    ResetSettings();
  }
  // This moves the file's modification time forward by secondsLater, so a change shows at once
  // without waiting for the clock.
  void Touch(const std::string& path, int secondsLater) {
    const auto t = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, t + std::chrono::seconds(secondsLater));
  }
  TempDir dir;
  TAppPaths paths;
};

TEST_F(FrameFolder, ReloadOfferOnlyForTheShownFileChangedOnDisk) {
  TViewerState state;
  const std::string list = ListFilePath(paths, 6);
  WriteFile(list, "x\r\n");
  state.ShownFile = list;
  // The stored age equals the file's current age, so the first check finds nothing to offer.
  state.ShownFileAge = tarn::FileAge(list);
  EXPECT_EQ(ChangedShownFile(paths, 6, 6, "", state).Kind, TReloadKind::None);
  Touch(list, 5);
  const TReloadOffer offer = ChangedShownFile(paths, 6, 6, "", state);
  // The offer carries the file's new age as well as the kind of file.
  EXPECT_EQ(offer.Kind, TReloadKind::List);
  EXPECT_EQ(offer.Age, tarn::FileAge(list));
  EXPECT_EQ(ChangedShownFile(paths, 5, 6, "", state).Kind, TReloadKind::None);  // another view chosen

  WriteFile(paths.Log01(), "log\r\n");
  state.ShownFile = paths.Log01();
  // An age of 1 can never match the real file, so LOG01 counts as changed.
  state.ShownFileAge = 1;
  EXPECT_EQ(ChangedShownFile(paths, 8, 8, "", state).Kind, TReloadKind::GeneralLog);
  EXPECT_EQ(ChangedShownFile(paths, 7, 7, "", state).Kind, TReloadKind::None);  // LOG02 is not shown

  // A folder view checks the one selected row's file; without one (several rows) nothing.
  const std::string log = paths.At("LOG\\202401\\15103000.TXT");
  WriteFile(log, "x");
  state.ShownFile = log;
  // ShownFileAge is still 1 from above, so the selected row's file counts as changed.
  EXPECT_EQ(ChangedShownFile(paths, 10, 10, log, state).Kind, TReloadKind::IndividualLog);
  EXPECT_EQ(ChangedShownFile(paths, 10, 10, "", state).Kind, TReloadKind::None);
  tarn::RemoveFile(log);
  // Once the file is gone there is no offer at all, not a reload of a missing file.
  EXPECT_EQ(ChangedShownFile(paths, 10, 10, log, state).Kind, TReloadKind::None);

  EXPECT_EQ(ReloadQuestion(TReloadKind::List),
            "表示中のリストは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？");
}

TEST(FrameRules, ViewListIconsByTheDeletionSwitches) {
  ResetSettings();
  TSettings s;
  // Only index 7 is shown to belong to one entry: flipping it alone below changes the allow list's
  // icon.
  s.Mail.CHK_DEL[7] = 0;
  s.Mail.CHK_DEL[23] = 1;
  s.Mail.CHK_DEL[19] = 1;
  struct Row {
    const char* entry;
    TViewIcon icon;
  };
  for (const Row& r : {Row{"許可リスト", TViewIcon::AllowOff}, Row{"禁止リスト@差出人", TViewIcon::DenyOff},
                       Row{"禁止リスト@受取人", TViewIcon::DenyOn}, Row{"禁止リスト@正規表現", TViewIcon::DenyOn},
                       Row{"新着ログ", TViewIcon::NewMailLog}, Row{"削除ログ", TViewIcon::DeleteLog},
                       Row{"個別ログ", TViewIcon::IndividualLog}, Row{"@202401", TViewIcon::Folder},
                       Row{"@999999", TViewIcon::Folder}})
    EXPECT_EQ(ViewListIcon(r.entry, s), r.icon) << r.entry;
  // With index 7 set, the allow list's icon turns from AllowOff to AllowOn, while the other
  // entries are not checked again.
  s.Mail.CHK_DEL[7] = 1;
  EXPECT_EQ(ViewListIcon("許可リスト", s), TViewIcon::AllowOn);
}

// The close's writes for a visible normal, a visible maximised and a hidden screen.
TEST_F(FrameFolder, CloseWritesByVisibilityAndWindowState) {
  // The [MAIL] section must come through byte for byte in every row. The [FORM] and [OPTION]
  // values are what a close either keeps or overwrites.
  const std::string before =
      "[Tarnwick]\r\nVersion=2.30\r\n[FORM]\r\nPOS_X=5\r\nWIN_W=600\r\nCOL_c=77\r\n[OPTION]\r\nLOGM=9000\r\n"
      "[MAIL]\r\nCHK_DEL_1=1\r\n";
  struct Row {
    const char* name;
    bool visible, normal;
    // Each line is searched with "\r\n" appended, so "POS_X=5" cannot match a line such as
    // "POS_X=50".
    std::vector<std::string> keptFormLines;   // earlier [FORM] lines that stay
    std::vector<std::string> writtenLines;    // lines that must be there
    bool files;
  };
  const Row rows[] = {
      {"visible, normal", true, true, {}, {"POS_X=40", "WIN_W=700", "COL_c=81", "LST_W=130", "MESS=0", "LOG3=1", "LOGM=1234", "LBOX=7", "LOG_AGE=3", "LOG_MON=2", "Version=2.31"}, true},
      {"visible, maximised", true, false, {"POS_X=5", "WIN_W=600", "COL_c=77"}, {"MESS=0", "LOGM=1234", "LBOX=7", "Version=2.31"}, true},
      {"hidden", false, true, {"POS_X=5", "LOGM=9000"}, {"Version=2.31"}, false},
  };
  for (const Row& r : rows) {
    // The ini file and the TEMP file are rewritten, and the four files removed, on every pass, so
    // no row depends on the one before.
    WriteFile(paths.At("tarnwk.ini"), before);
    for (const char* f : {"tarnwk.fsm", "tarnwk.fst", "tarnwk.fsc", "tarnwk.fsb"}) tarn::RemoveFile(paths.At(f));
    WriteFile(paths.At("TEMP\\ISPTMP.$$$"), "report");
    TViewerCloseState s;
    s.Visible = r.visible;
    s.NormalState = r.normal;
    s.Left = 40, s.Top = 30, s.Width = 700, s.Height = 500, s.ViewListWidth = 130, s.LogListHeight = 90;
    // In the normal row this entry comes out as "COL_c=81".
    s.ColumnWidths[12] = 81;
    s.ConfirmMessages = false;
    // Only the fourth check is true, and it appears as "LOG3=1". DisplayLimit 1234 becomes LOGM,
    // ViewIndex 7 becomes LBOX, and ConfirmMessages false becomes MESS=0.
    s.LimitChecks = {false, false, false, true};
    s.DisplayLimit = 1234;
    s.ViewIndex = 7;
    s.LogAgeDays = 3, s.LogMonths = 2;
    s.MenuFont = TFontSpec{"ＭＳ Ｐゴシック", 14};
    s.HeaderColour = 0x0000FF;
    WriteViewerCloseState(paths, s);
    const std::string ini = ReadFile(paths.At("tarnwk.ini"));
    for (const std::string& line : r.keptFormLines) EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << r.name << line;
    for (const std::string& line : r.writtenLines) EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << r.name << line;
    EXPECT_NE(ini.find("[MAIL]\r\nCHK_DEL_1=1\r\n"), std::string::npos) << r.name;
    if (!r.visible) {
      EXPECT_EQ(ini.find("MESS"), std::string::npos) << r.name;
    }
    if (!r.normal) {
      EXPECT_EQ(ini.find("LST_W"), std::string::npos) << r.name;
    }
    for (const char* f : {"tarnwk.fsm", "tarnwk.fst", "tarnwk.fsc", "tarnwk.fsb"})
      EXPECT_EQ(tarn::FileExists(paths.At(f)), r.files) << r.name << f;
    // The TEMP file is removed on a visible close and left in place on a hidden one.
    EXPECT_EQ(tarn::FileExists(paths.At("TEMP\\ISPTMP.$$$")), !r.visible) << r.name;
  }
}

TEST(DisplayLimits, PromptRangesAndMessages) {
  struct Row {
    TPeriodKind kind;
    const char* text;
    const char* refusal;  // "" accepted
  };
  // Counts are accepted from 1 to 20000, days from 0 to 90 and months from 0 to 36. Text that is
  // not digits, a leading space and a number beyond int are all refused.
  const Row rows[] = {
      {TPeriodKind::Count, "0", "指定件数が不適切です。"},     {TPeriodKind::Count, "20001", "指定件数が不適切です。"},
      {TPeriodKind::Count, "abc", "指定件数が不適切です。"},   {TPeriodKind::Count, "20000", ""},
      {TPeriodKind::Count, "1", ""},                         {TPeriodKind::Days, "91", "表示期限が不適切です。"},
      {TPeriodKind::Days, "90", ""},                         {TPeriodKind::Days, "0", ""},
      {TPeriodKind::Days, "-1", "表示期限が不適切です。"},     {TPeriodKind::Months, "37", "表示期限が不適切です。"},
      {TPeriodKind::Months, "36", ""},                       {TPeriodKind::Months, "0", ""},
      {TPeriodKind::Months, "4294967298", "表示期限が不適切です。"},  // beyond int, not 2 after a wrap
      {TPeriodKind::Months, " 3", "表示期限が不適切です。"},
  };
  for (const Row& r : rows) {
    // The value starts at -99, so a refused input must leave it untouched.
    int value = -99;
    EXPECT_EQ(CheckPeriodInput(PeriodPrompt(r.kind).Label, r.text, value), r.refusal) << r.text;
    // std::stoi runs only for accepted rows, because *r.refusal is non-zero when a refusal is
    // expected. The row "4294967298" therefore never reaches it, where it would throw
    // out_of_range.
    EXPECT_EQ(value, *r.refusal ? -99 : std::stoi(r.text)) << r.text;
  }
  EXPECT_EQ(PeriodPrompt(TPeriodKind::Count).Label, "指定件数 （1～20000） ：");
  EXPECT_EQ(PeriodPrompt(TPeriodKind::Months).Caption, "個別ログフォルダの表示期限");
  // Turning a count into a caption and reading it back gives the same number.
  EXPECT_EQ(OwnLimitText(OwnLimitCaption(7500)), "7500");
  EXPECT_EQ(PeriodValue(OwnLimitText("指定件数 （12 件）..."), 0), 12);
  EXPECT_EQ(PeriodValue("x", 5), 5);
}


TEST(AutoMessage, IconByTypeAndLayout) {
  EXPECT_EQ(AutoMessageIcon(-1), TAutoMesIcon::None);
  EXPECT_EQ(AutoMessageIcon(MB_ICONWARNING), TAutoMesIcon::Warning);
  EXPECT_EQ(AutoMessageIcon(MB_ICONINFORMATION), TAutoMesIcon::Information);
  // The value 7, which is neither the warning nor the information flag, maps to Other.
  EXPECT_EQ(AutoMessageIcon(7), TAutoMesIcon::Other);
  struct Row {
    const char* name;
    int w, h;
    bool icon, multi;
    TAutoMesLayout want;  // label left, top, button left, top, client width, height
  };
  // The client width is the label's left plus the text width plus 12; for example, 68+200+12 gives
  // 280. The button is 90 wide and centred: (280-90)/2 gives 95. The client height is the button's
  // top plus 33 in all four rows.
  const Row rows[] = {
      {"one line beside the icon", 200, 12, true, false, {68, 20, 95, 56, 280, 89}},
      {"several lines push the button", 300, 60, true, true, {68, 16, 145, 94, 380, 127}},
      {"no icon", 150, 12, false, false, {12, 16, 42, 40, 174, 73}},
      {"narrower than the button", 20, 12, false, false, {12, 16, 0, 40, 89, 73}},
  };
  for (const Row& r : rows) {
    const TAutoMesLayout l = AutoMessageLayout(r.w, r.h, r.icon, r.multi);
    EXPECT_EQ(std::vector<int>({l.LabelLeft, l.LabelTop, l.ButtonLeft, l.ButtonTop, l.ClientWidth, l.ClientHeight}),
              std::vector<int>({r.want.LabelLeft, r.want.LabelTop, r.want.ButtonLeft, r.want.ButtonTop,
                                r.want.ClientWidth, r.want.ClientHeight}))
        << r.name;
  }
  int left = 0, top = 0;
  // The box is centred on the rect: 100+(400-200)/2 gives 200, and 100+(300-100)/2 gives 200.
  CentreOn(TRect{100, 100, 500, 400}, 200, 100, left, top);
  EXPECT_EQ(left, 200);
  EXPECT_EQ(top, 200);
  // Centring would give -50 and -25 here; the result is the rect's corner, 0 and 0.
  CentreOn(TRect{0, 0, 100, 50}, 200, 100, left, top);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

}  // namespace
