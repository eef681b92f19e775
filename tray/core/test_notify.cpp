// New-mail notification: bar text, notified-mail menu and pop-up content, alert and sounds, bar
// commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "settings/fontfile.h"
#include "tray/core/bartext.h"
#include "tray/core/notify_testkit.h"
#include "tray/core/wavfile.h"

using namespace tarn::test;

namespace {

tarn::CivilTime At(int y, int mo, int d, int h, int mi, int weekday) {
  tarn::CivilTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = 0, t.weekday = weekday;
  return t;
}

// ---- Bar text ----

TEST(BarText, PlaceholdersAndSamples) {
  const tarn::CivilTime monday = At(2024, 5, 6, 9, 5, 1);
  struct Case {
    const char* tmpl;
    int count;
    std::string text;
    std::string sample;
  } cases[] = {
      {"%d %w %t", 0, "05/06 Mon 09:05", " 00/00 Mon 00:00"},
      {"%D (%W) %t", 0, "2024/05/06 (月) 09:05", " 0000/00/00 (月) 00:00"},
      {"%n message(s).", 5, "5 message(s).", " 000 message(s)."},
      {"[%3n]", 1234, "[1234]", " [000]"},
      {"%1n|%2n|%4n|%5n", 7, "7|7|7|7", " 0|00|0000|00000"},
      {"%y-%z", 0, "24-06", " 00-00"},
      {"着信 %n 件\\n%t", 2, "着信 2 件\n09:05", " 着信 000 件\n 00:00"},
      {"%q %N 100%", 3, "%q %N 100%", " %q %N 100%"},  // unknown placeholders stay
      {"", 0, "", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderBarTemplate(c.tmpl, monday, c.count), c.text) << c.tmpl;
    EXPECT_EQ(BarSampleText(c.tmpl), c.sample) << c.tmpl;
  }
  // Weekday names from the fixed tables, Sunday to Saturday, whatever the locale says.
  std::string week;
  for (int d = 0; d < 7; ++d) week += RenderBarTemplate("%W%w", At(2024, 5, 5 + d, 0, 0, d), 0);
  EXPECT_EQ(week, "日Sun月Mon火Tue水Wed木Thu金Fri土Sat");
  // The passes run one after the other: "%" before "%w" leaves "%Wed", which the %W pass takes.
  EXPECT_EQ(RenderBarTemplate("%%w", At(2024, 5, 8, 0, 0, 3), 0), "水ed");
}

TEST(BarText, GeometryFollowsTheTextHeight) {
  struct Case {
    int h, w;
    TBarGeometry g;
  } cases[] = {
      // panel left, top, width, height; client width, height; check button; hide button
      {16, 100, {9, 0, 108, 22, 124, 22, 0, 0, 8, 22, 118, 0, 6}},
      {15, 100, {8, -1, 106, 19, 121, 17, 0, 0, 7, 17, 115, 0, 6}},
      {12, 50, {8, -1, 56, 16, 71, 14, 0, 0, 7, 14, 65, 0, 6}},
      {11, 50, {7, -1, 54, 14, 68, 12, 0, 0, 6, 12, 62, 0, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(ComputeBarGeometry(c.h, c.w), c.g) << c.h;
  EXPECT_EQ(HoverStripPlace(4, 2, 100, 20), (TStripPlace{29, 9, 50, 6}));
  int x = 0, y = 0;
  OppositeBarPlace(0, 0, 1280, 1000, 100, 50, 200, 30, x, y);
  EXPECT_EQ(x, 980);
  EXPECT_EQ(y, 920);
}

// The running count over runs without acknowledgement, and across a restart.
TEST_F(NotifyTest, BarCountAccumulatesAndSurvivesARestart) {
  form->ReadBarSettings();
  const tarn::CivilTime now = At(2024, 5, 6, 9, 5, 1);
  auto shown = [&](Ttrnmain& f) {
    const TBarRender& bar = f.HeadlessView()->BarRenders.back();
    return RenderBarTemplate(bar.Template, now, bar.Count);
  };
  EXPECT_EQ(shown(*form), "05/06 Mon 09:05");
  form->UpdateBarText(2);
  form->UpdateBarText(3);
  EXPECT_EQ(shown(*form), "5 message(s).");
  EXPECT_EQ(SettingsIni(paths).ReadInteger("POPUP", "COUNT", -1), 5);

  Ttrnmain restarted(paths);
  restarted.ReadBarSettings();
  EXPECT_EQ(shown(restarted), "5 message(s).");
  restarted.UpdateBarText(1);
  EXPECT_EQ(shown(restarted), "6 message(s).");
  restarted.Label1MouseDown();  // a click on the bar acknowledges
  EXPECT_EQ(shown(restarted), "05/06 Mon 09:05");
  EXPECT_EQ(SettingsIni(paths).ReadInteger("POPUP", "COUNT", -1), 0);
}

// ---- Notified-mail content ----

TEST_F(NotifyTest, EightMailsWithFiveLinesShowThreeMoreInTheCountDetails) {
  Settings().Host[0].POP3HostName = "pop.example.com";
  WriteLog03(Records(8));
  form->BuildNotifiedMailMenu(false);

  const TNotifiedMailContent& c = HeadlessPopUpWindow().Content;
  ASSERT_EQ(c.Lines.size(), 5u);
  EXPECT_EQ(c.Lines[0].Text, "1.　2024/05/06 09:00:01　12KB　sender1@example.com　Subject 1");
  EXPECT_EQ(c.Lines[0].Identifier, "uidl-1");
  EXPECT_EQ(c.Lines[0].Details, "_");
  EXPECT_EQ(c.CountLineCaption, "8 message(s).");
  EXPECT_EQ(c.CountDetails,
            "1.　2024/05/06 09:00:06　12KB　sender6@example.com　Subject 6\n"
            "1.　2024/05/06 09:00:07　12KB　sender7@example.com　Subject 7\n"
            "1.　2024/05/06 09:00:08　12KB　sender8@example.com　Subject 8\n_");

  // The tray's submenu shows the same lines.
  for (int n = 1; n <= 10; ++n) {
    const TMenuItem& item = form->PopupMenu1["NewMail" + std::to_string(n)];
    EXPECT_EQ(item.Visible, n <= 5) << n;
    if (n <= 5) {
      EXPECT_EQ(item.Caption, c.Lines[static_cast<size_t>(n - 1)].Text);
      EXPECT_EQ(item.Hint, "uidl-" + std::to_string(n));
    }
  }
  EXPECT_TRUE(form->PopupMenu1["NewMail11"].Visible);
  EXPECT_EQ(form->PopupMenu1["NewMail11"].Caption, "《 通知メールの記録は 8 件です 》");
  EXPECT_EQ(View().Calls.back(), "BuildNotifiedMailMenu");
}

TEST_F(NotifyTest, CountDetailsEndWithDotsWhenEvenMoreRecordsExist) {
  const std::vector<std::string> log = Records(20);
  struct Case {
    int newCount;
    size_t lines, overflow;
    const char* end;
  } cases[] = {{5, 5, 10, "\n..."}, {0, 0, 10, "\n..."}, {10, 10, 10, "\n_"}, {15, 10, 5, "\n_"}};
  for (const Case& c : cases) {
    const TNotifiedMailContent content = BuildNotifiedMailContent(log, Settings(), c.newCount, 112, nullptr);
    EXPECT_EQ(content.Lines.size(), c.lines) << c.newCount;
    EXPECT_EQ(content.OverflowTexts.size(), c.overflow) << c.newCount;
    EXPECT_TRUE(content.CountDetails.ends_with(c.end)) << c.newCount;
    EXPECT_EQ(content.Records, 20);
  }
  // NEW_CNT 0 lists the first ten in the details.
  const TNotifiedMailContent none = BuildNotifiedMailContent(log, Settings(), 0, 112, nullptr);
  EXPECT_NE(none.OverflowTexts.front().find("Subject 1"), std::string::npos);
  EXPECT_NE(none.OverflowTexts.back().find("Subject 10"), std::string::npos);
  // A hand-raised NEW_CNT of 15 skips records 11 to 15: the details start with the 16th.
  const TNotifiedMailContent raised = BuildNotifiedMailContent(log, Settings(), 15, 112, nullptr);
  EXPECT_NE(raised.OverflowTexts.front().find("Subject 16"), std::string::npos);
  // No log: the count is 0.
  EXPECT_EQ(BuildNotifiedMailContent({}, Settings(), 5, 112, nullptr).CountLineCaption, "0 message(s).");
}

TEST_F(NotifyTest, LineTextPieces) {
  TSettings s;
  s.Host[0].POP3HostName = "pop.example.com";
  s.Host[1].POP3HostName = "pop.example.com";
  s.Host[2].POP3HostName = "mail.example.jp";
  s.Host[2].POP3Display = "仕事";
  auto text = [&](const std::vector<std::string>& record, size_t limit = 1024) {
    return NotifiedMailLineText(record, 0, s, limit);
  };
  // Two accounts on the same host both number the line.
  EXPECT_EQ(text(NotifyRecord("2024/05/06 09:00:00", "a@x", "Q&A", "pop.example.com", "3KB", "u")),
            "1.2.　2024/05/06 09:00:00　3KB　a@x　Q&&A");
  // Display name with the host in angle brackets or in parentheses (older logs).
  EXPECT_EQ(text(NotifyRecord("d", "f", "s", "仕事 <mail.example.jp>", "1KB", "u", true)), "3.　d　* 1KB　f　s");
  EXPECT_EQ(text(NotifyRecord("d", "f", "s", "仕事 (mail.example.jp)", "1KB", "u")), "3.　d　1KB　f　s");
  // Unknown account, trailing blanks, a tab, a key line without KB, short lines.
  EXPECT_EQ(text({"Date: d", "From: f  ", "Subject: a\tb \t", "HostName: other", "------"}), "d　f　a b");
  EXPECT_EQ(text({"Dat", "From", "Subject:", "HostName: x", ""}), "　　");
  // The cut for an 800-pixel screen (84 bytes): 79 bytes, or 78 when byte 80 would split a
  // double-byte character, then " ...".
  const std::string ascii(100, 'a');
  const std::string cut = text({"Date: ", "From: ", "Subject: " + ascii, "HostName: x", ""}, 84);
  EXPECT_EQ(cut.size(), 83u);
  EXPECT_TRUE(cut.ends_with("a ..."));
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "漢";
  const std::string dbcs = text({"Date: ", "From: ", "Subject: " + wide, "HostName: x", ""}, 84);
  // "　　" (4 bytes) then kanji: byte 79 would be a lead byte, so 78 bytes are kept.
  EXPECT_EQ(dbcs.size(), 78u + 4u);
  EXPECT_TRUE(dbcs.ends_with("漢 ..."));
}

TEST_F(NotifyTest, PreviewsBecomeLineDetails) {
  WriteLog03(Records(2));
  // The individual log of the first mail, as the check run writes it for a kept mail.
  WriteFile(paths.At("LOG\\888888\\20240506090001.TXT"),
            "新着理由 ： test\r\n識別情報 ： uidl-1\r\n\r\nFrom: sender1@example.com\r\nSubject: Subject 1\r\n\r\n"
            "body line\r\n");
  form->BuildNotifiedMailMenu(true);
  const TNotifiedMailContent& c = HeadlessPopUpWindow().Content;
  ASSERT_EQ(c.Lines.size(), 2u);
  EXPECT_EQ(c.Lines[0].Details, "body line\n_");
  EXPECT_EQ(c.Lines[1].Details, "_");
}

TEST_F(NotifyTest, BuildHidesAShownPopUpAndAnUnreadableLogCountsNothing) {
  HeadlessPopUpWindow().IsShown = true;
  WriteLog03(Records(3));
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "read" && path.ends_with("LOG03.TXT");
  });
  form->BuildNotifiedMailMenu(false);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_FALSE(HeadlessPopUpWindow().IsShown);
  EXPECT_EQ(HeadlessPopUpWindow().Calls, (std::vector<std::string>{"Hide", "Fill"}));
  EXPECT_EQ(HeadlessPopUpWindow().Content.CountLineCaption, "0 message(s).");
  EXPECT_FALSE(form->PopupMenu1["NewMail1"].Visible);
}

TEST(PopUp, ColoursPlacesAndLayout) {
  struct Case {
    const char* text;
    TColor want;
  } colours[] = {{"#FF0000", 0x0000FF}, {"0x0000FF", 0x0000FF}, {"0XC0C0C0", 0xC0C0C0}, {"#00ff80", 0x80FF00},
                 {"red", 7}, {"0x", 7}, {"0x12G", 7}, {"#12345", 7}, {"0x123456789", 7}, {"", 7}};
  for (const Case& c : colours) EXPECT_EQ(ParsePopUpColour(c.text, 7), c.want) << c.text;

  EXPECT_EQ(PopUpDetailFace("ＭＳ Ｐ明朝"), "ＭＳ 明朝");
  EXPECT_EQ(PopUpDetailFace("HG行書体"), "ＭＳ 明朝");
  EXPECT_EQ(PopUpDetailFace("IPAGothic"), "ＭＳ ゴシック");

  TSettings s;
  s.Debug.POPH_X = s.Debug.POPH_Y = s.Debug.DSKC_X = s.Debug.DSKC_Y = -999999;
  int left = 0, top = 0;
  PopUpPlace(s, 200, 100, 0, 0, 1280, 1000, left, top);
  EXPECT_EQ(left, 540);
  EXPECT_EQ(top, 450);
  PopUpPlace(s, 2000, 100, 0, 0, 1280, 1000, left, top);  // wider than the screen: not off its left
  EXPECT_EQ(left, 0);
  // A work area that does not begin at 0,0 (a panel on the left and at the top, or a second screen
  // to the left): centred on it, and kept from its left and top edges.
  PopUpPlace(s, 200, 100, 1600, 32, 2880, 1032, left, top);
  EXPECT_EQ(left, 2140);
  EXPECT_EQ(top, 482);
  PopUpPlace(s, 2000, 1100, 1600, 32, 2880, 1032, left, top);
  EXPECT_EQ(left, 1600);
  EXPECT_EQ(top, 32);
  s.Debug.DSKC_X = 400;
  s.Debug.DSKC_Y = -999999;  // one of the two given counts as given
  PopUpPlace(s, 200, 100, 0, 0, 1280, 1000, left, top);
  EXPECT_EQ(left, 300);
  EXPECT_EQ(top, -999999 - 50);
  s.Debug.POPH_X = 5;
  PopUpPlace(s, 200, 100, 0, 0, 1280, 1000, left, top);
  EXPECT_EQ(left, 5);

  EXPECT_FALSE(CursorOutsidePopUp(10, 10, 100, 50, 110, 60));
  EXPECT_TRUE(CursorOutsidePopUp(10, 10, 100, 50, 111, 60));
  EXPECT_TRUE(CursorOutsidePopUp(10, 10, 100, 50, 50, 9));

  const TPopUpLayout five = ComputePopUpLayout(16, 16, 14, 5, 300);
  EXPECT_EQ(five.LineSpacing, 20);
  EXPECT_EQ(five.LabelTop[4], 88);
  EXPECT_EQ(five.LabelTop[10], 108);  // one spacing below line 5
  EXPECT_EQ(five.Widest, 497);
  EXPECT_EQ(five.LinesClientHeight, 132);
  EXPECT_EQ(five.Panel1Top, 132);
  EXPECT_EQ(five.Memo1Top, 141);
  EXPECT_EQ(five.Memo1Height, 176);
  EXPECT_EQ(five.ClientHeight, 325);
  EXPECT_EQ(five.ClientWidth, 513);
  const TPopUpLayout none = ComputePopUpLayout(16, 16, 14, 0, 600);
  EXPECT_EQ(none.LabelTop[10], 208);  // below the ten line places
  EXPECT_EQ(none.ClientWidth, 616);
}

// ---- WAV headers ----

TEST_F(NotifyTest, WavHeaders) {
  auto info = [&](const std::string& bytes, TWavInfo& w) {
    WriteFile(dir.File("t.wav"), bytes);
    return ReadWavInfo(dir.File("t.wav"), w);
  };
  TWavInfo w;
  ASSERT_EQ(info(MakeWav(44100, 2, 16, 44100), w), TWavStatus::Ok);
  EXPECT_EQ(w.LengthMs(), 1000);
  EXPECT_EQ(w.DataOffset, 44u);
  EXPECT_EQ(w.BlockAlign, 4);

  // A LIST chunk of odd length before fmt (padded), 8-bit mono.
  const std::string list = std::string("LIST") + '\x03' + '\0' + '\0' + '\0' + "abc" + '\0';
  ASSERT_EQ(info(MakeWav(8000, 1, 8, 4000, 1, list), w), TWavStatus::Ok);
  EXPECT_EQ(w.LengthMs(), 500);

  // A cut file: the data chunk claims a second, the file holds a quarter.
  std::string cut = MakeWav(8000, 1, 16, 8000);
  cut.resize(44 + 4000 + 1);  // an odd byte: half a frame is not counted
  ASSERT_EQ(info(cut, w), TWavStatus::Ok);
  EXPECT_EQ(w.DataBytes, 4000u);
  EXPECT_EQ(w.LengthMs(), 250);

  struct Bad {
    std::string bytes;
    TWavStatus status;
  } bad[] = {
      {"", TWavStatus::NotWave},
      {"RIFF\x10\0\0\0WAVE", TWavStatus::NotWave},
      {"RIFX" + MakeWav(8000, 1, 8, 10).substr(4), TWavStatus::NotWave},
      {MakeWav(8000, 1, 8, 10).substr(0, 30), TWavStatus::NotWave},        // fmt runs off the file
      {MakeWav(8000, 1, 16, 10, 2), TWavStatus::Unsupported},              // ADPCM
      {MakeWav(8000, 1, 12, 10), TWavStatus::Unsupported},                 // 12-bit samples
      {MakeWav(8000, 0, 16, 10), TWavStatus::Unsupported},                 // no channels
      {MakeWav(10, 1, 16, 10), TWavStatus::Unsupported},                   // 10 Hz
      {MakeWav(8000, 1, 32, 10, 3), TWavStatus::Ok},                       // float
      {MakeWav(8000, 1, 8, 10, 7), TWavStatus::Ok},                        // mu-law
  };
  for (const Bad& b : bad) EXPECT_EQ(info(b.bytes, w), b.status) << b.bytes.size();

  // A chunk size near 4 GiB ends the walk at the end of the file instead of reading past it.
  std::string huge = "RIFF\0\0\0\0WAVEjunk\xF0\xFF\xFF\xFF" + std::string(16, 'x');
  EXPECT_EQ(info(huge, w), TWavStatus::NotWave);
  // Thousands of empty chunks: the walk stops after its bound.
  std::string many = "RIFF\0\0\0\0WAVE";
  for (int i = 0; i < 5000; ++i) many += std::string("junk") + std::string(4, '\0');
  many += MakeWav(8000, 1, 8, 10).substr(12);
  EXPECT_EQ(info(many, w), TWavStatus::NotWave);
  EXPECT_EQ(ReadWavInfo(dir.Path(), w), TWavStatus::Unreadable);
  EXPECT_EQ(ReadWavInfo(dir.File("missing.wav"), w), TWavStatus::Unreadable);
}

// ---- Alert ----

TEST_F(NotifyTest, AccountSoundsPlayInTurnWithoutTheDefault) {
  Settings().Mail.CHK_NEW[1] = 1;
  // Named in any letter case, as a Windows installation may hold them.
  const std::vector<std::string> own = {"WAV\\MAIL2.wav", "WAV\\mail5.WAV", "WAV\\MAILA.WAV"};
  for (const std::string& file : own) WriteFile(paths.At(file), MakeWav(8000, 1, 8, 800));
  WriteFile(paths.At("WAV\\MAIL.wav"), MakeWav(8000, 1, 8, 800));
  CheckRunState().NewMailFlag[1] = 1;
  CheckRunState().NewMailFlag[4] = 1;
  CheckRunState().NewMailFlag[9] = 1;
  form->AlertNewMail();
  std::vector<std::string> played;
  for (const std::string& file : own) played.push_back("sync " + paths.At(file));
  EXPECT_EQ(HeadlessSoundDevice().Calls, played);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{100, 100, 100}));
  EXPECT_EQ(CheckRunState().DefaultSoundRequest, 0);
}

TEST_F(NotifyTest, MissingAccountSoundFallsBackToTheDefaultThenToMailBeep) {
  Settings().Mail.CHK_NEW[1] = 1;
  CheckRunState().NewMailFlag[2] = 1;
  form->AlertNewMail();
  EXPECT_EQ(HeadlessSoundDevice().Calls, (std::vector<std::string>{"system MailBeep wait"}));
  EXPECT_EQ(AlertState().MailSoundPath, paths.At("WAV\\MAIL.wav"));

  // With a default sound (any case, any extension), it starts without waiting.
  HeadlessSoundDevice().Calls.clear();
  WriteFile(paths.At("WAV\\mail.WAV"), MakeWav(8000, 1, 8, 800));
  form->AlertNewMail();
  EXPECT_EQ(HeadlessSoundDevice().Calls, (std::vector<std::string>{"start " + paths.At("WAV\\mail.WAV")}));
  EXPECT_EQ(AlertState().MediaPlayer1.FileName, paths.At("WAV\\mail.WAV"));

  // A default sound that does not start (a busy device): MailBeep after all.
  HeadlessSoundDevice().Calls.clear();
  HeadlessSoundDevice().Refused = {paths.At("WAV\\mail.WAV")};
  form->AlertNewMail();
  EXPECT_EQ(HeadlessSoundDevice().Calls.back(), "system MailBeep wait");
  // A default file that is no sound at all is not held: MailBeep.
  HeadlessSoundDevice() = THeadlessSoundDevice{};
  ResetAlertState();
  WriteFile(paths.At("WAV\\mail.WAV"), "not a sound");
  form->AlertNewMail();
  EXPECT_EQ(HeadlessSoundDevice().Calls, (std::vector<std::string>{"system MailBeep wait"}));
}

TEST_F(NotifyTest, SoundsOffStillBlinksAndRunsPrograms) {
  Settings().Mail.CHK_NEW[1] = 0;
  Settings().Mail.CHK_NEW[2] = 1;
  Settings().Mail.CHK_NEW[6] = 1;
  Settings().Mail.RunNewMail = "/usr/bin/notify-me";
  CheckRunState().NewMailFlag[0] = 1;
  form->Tray.LastCheckHadErrors = true;
  form->AlertNewMail();
  EXPECT_TRUE(HeadlessSoundDevice().Calls.empty());
  EXPECT_TRUE(form->Tray.IconBlink);
  EXPECT_TRUE(form->Tray.LampBlink);
  EXPECT_EQ(form->Tray.TrayIconState, 3);
  EXPECT_EQ(form->Tray.CurrentIcon, 3);
  EXPECT_EQ(starts, (std::vector<std::string>{"/usr/bin/notify-me"}));
}

TEST_F(NotifyTest, ProgramNamedInAnyLetterCaseRunsOnce) {
  WriteIni("[HOST_1]\r\nRunNewMail=/opt/Mail/Run.sh -x\r\n[HOST_3]\r\nRunNewMail=/OPT/MAIL/RUN.SH -X\r\n"
           "[HOST_4]\r\nRunNewMail=/opt/other\r\n[HOST_A]\r\nRunNewMail=/opt/aaa\r\n");
  Settings().Mail.RunNewMail = "/opt/mail/run.sh -x";
  for (int slot : {0, 2, 9}) CheckRunState().NewMailFlag[static_cast<size_t>(slot)] = 1;  // not account 4
  EXPECT_EQ(NewMailPrograms(paths, CheckRunState(), Settings().Mail.RunNewMail),
            (std::vector<std::string>{"/opt/aaa", "/opt/Mail/Run.sh -x"}));
  form->AlertNewMail();
  EXPECT_EQ(starts, (std::vector<std::string>{"/opt/aaa", "/opt/Mail/Run.sh -x"}));
}

TEST_F(NotifyTest, IconFamiliesChangeOnlyWhenComplete) {
  for (int k = 1; k <= 3; ++k) WriteFile(paths.At("ICO\\TRYICO" + std::to_string(k) + ".ico"), "ico");
  for (int k = 1; k <= 4; ++k) WriteFile(paths.At("ICO\\TRYERR" + std::to_string(k) + ".ico"), "ico");
  form->AlertNewMail();
  EXPECT_EQ(AlertState().Image[0], "");  // TRYICO4 is missing: the normal pictures stay
  EXPECT_EQ(AlertState().Image[2], paths.At("ICO\\TRYERR3.ico"));
  EXPECT_EQ(AlertState().Image[3], paths.At("ICO\\TRYERR4.ico"));
  form->ClearNewMailAlert();
  EXPECT_EQ(AlertState().Image[0], "");
  EXPECT_EQ(AlertState().Image[2], paths.At("ICO\\TRYERR1.ico"));
  EXPECT_EQ(AlertState().Image[3], paths.At("ICO\\TRYERR2.ico"));
}

TEST_F(NotifyTest, AcknowledgementRestoresTheLookAndHidesThePopUp) {
  Settings().Mail.CHK_NEW[2] = Settings().Mail.CHK_NEW[6] = 1;
  form->Tray.WorkArea = View().WorkArea;
  form->AlertNewMail();
  HeadlessPopUpWindow().IsShown = true;
  form->N3Checked = true;
  form->ClearNewMailAlert();
  EXPECT_FALSE(form->Tray.IconBlink);
  EXPECT_FALSE(form->Tray.LampBlink);
  EXPECT_EQ(form->Tray.TrayIconState, 2);  // paused
  EXPECT_FALSE(HeadlessPopUpWindow().IsShown);
  EXPECT_EQ(Count(View().Calls, "BuildAccountMenus"), 0);
  EXPECT_EQ(View().Calls.back(), "ClearNewMailAlert");
}

TEST_F(NotifyTest, AcknowledgementAfterAResolutionChangeRebuildsTheMenusOnce) {
  WriteLog03(Records(2));
  form->Tray.WorkArea = View().WorkArea;
  form->BuildNotifiedMailMenu(false);
  form->PopupMenu1["NewMail11"].Caption += "  [ 2024/05/06 09:30 success:1 ]";
  const std::string countCaption = form->PopupMenu1["NewMail11"].Caption;
  View().Calls.clear();
  View().WorkArea = TRect{0, 0, 800, 600};
  form->ClearNewMailAlert();
  EXPECT_EQ(Count(View().Calls, "BuildNotifiedMailMenu"), 1);
  EXPECT_EQ(Count(View().Calls, "BuildAccountMenus"), 1);
  EXPECT_EQ(Count(View().Calls, "BuildMailLogMenus"), 1);
  EXPECT_EQ(form->PopupMenu1["NewMail11"].Caption, countCaption);
  EXPECT_EQ(form->Tray.WorkArea.Right, 800);
  View().Calls.clear();
  form->ClearNewMailAlert();
  EXPECT_EQ(Count(View().Calls, "BuildAccountMenus"), 0);
}

TEST_F(NotifyTest, SoundLengthBorrowsThePlayerAndGivesItBack) {
  WriteFile(paths.At("WAV\\MAIL.wav"), MakeWav(8000, 1, 8, 800));
  WriteFile(paths.At("WAV\\JI01.wav"), MakeWav(22050, 2, 16, 22050 * 3));
  WriteFile(paths.At("WAV\\notes.txt"), "not a sound");
  form->SetupMailSound();
  EXPECT_EQ(AlertState().MediaPlayer1.FileName, paths.At("WAV\\MAIL.wav"));
  EXPECT_EQ(form->GetSoundLength(paths.At("WAV\\JI01.wav")), 3000);
  EXPECT_EQ(AlertState().MediaPlayer1.FileName, paths.At("WAV\\MAIL.wav"));
  EXPECT_EQ(form->GetSoundLength(paths.At("WAV\\notes.txt")), -1);
  EXPECT_EQ(form->GetSoundLength(paths.At("WAV\\missing.wav")), -1);
  EXPECT_EQ(AlertState().MediaPlayer1.FileName, paths.At("WAV\\MAIL.wav"));
  EXPECT_EQ(form->GetSoundLength(paths.At("WAV\\MAIL.wav")), 100);
  // Without a default sound the player ends up empty.
  tarn::RemoveFile(paths.At("WAV\\MAIL.wav"));
  EXPECT_EQ(form->GetSoundLength(paths.At("WAV\\JI01.wav")), 3000);
  EXPECT_EQ(AlertState().MediaPlayer1.FileName, "");
  EXPECT_TRUE(HeadlessSoundDevice().Calls.empty());  // measuring never plays
}

// ---- Bar commands ----

TEST_F(NotifyTest, HidingTheBar) {
  View().BarShown = true;
  View().Bar = TRect{300, 400, 460, 424};
  form->Tray.Busy = true;
  View().Windows = {"TFormCF3"};  // its settings are being edited: the bar stays
  form->HideNotificationBar();
  EXPECT_TRUE(View().BarShown);
  View().Windows.clear();
  form->PanelMemVisible = true;  // the memory gauge stands in its place
  form->HideNotificationBar();
  EXPECT_TRUE(View().BarShown);
  form->PanelMemVisible = false;
  form->Tray.CheckRunning = true;
  form->MenuItem9Click(false);
  EXPECT_FALSE(View().BarShown);
  EXPECT_EQ(form->Schedule.BarCountdown, 9999);
  EXPECT_EQ(form->Tray.BarLastLeft, 300);
  EXPECT_EQ(form->Tray.BarLastTop, 400);
  EXPECT_TRUE(form->Tray.Busy);  // a running check keeps its flags
  EXPECT_EQ(HeadlessBarView().Calls, (std::vector<std::string>{"SetHideButtonDown 1", "SetHideButtonDown 0"}));
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{100}));

  // POPUPX CHK_02: acknowledging hides the bar until the next notified mail.
  form->Tray.CheckRunning = false;
  form->Bar.CHK[2] = 1;
  View().BarShown = true;
  form->Schedule.BarCountdown = 0;
  form->PopupMenu2Popup();
  EXPECT_FALSE(form->Tray.Busy);
  EXPECT_EQ(form->Tray.BarCountState, 0);
}

TEST_F(NotifyTest, HoverStripMovesOrHidesTheBar) {
  View().BarShown = true;
  View().Bar = TRect{100, 50, 300, 80};
  View().WorkArea = TRect{0, 0, 1280, 1000};
  form->Bar.CHK[4] = 1;  // to the opposite side
  form->Label2MouseMove(true);  // Shift, Alt or Ctrl held: nothing
  EXPECT_EQ(View().Bar.Left, 100);
  form->Label2MouseMove(false);
  EXPECT_EQ(View().Bar.Left, 980);
  EXPECT_EQ(View().Bar.Top, 920);
  EXPECT_EQ(form->Tray.BarFixedLeft, 980);
  EXPECT_EQ(form->Tray.BarLastTop, 920);
  EXPECT_TRUE(View().BarShown);

  form->Bar.CHK[4] = 0;
  form->Bar.CHK[5] = 1;  // away for 3 s
  form->Label2MouseMove(false);
  EXPECT_FALSE(View().BarShown);
  EXPECT_EQ(form->Schedule.BarCountdown, 6);
  EXPECT_EQ(form->Schedule.BarHideMark, ms);
  EXPECT_EQ(form->Tray.BarLastLeft, 980);
}

TEST_F(NotifyTest, FixedPositionIsStoredAfterTheAdministratorCheck) {
  View().Bar = TRect{120, 700, 280, 724};
  Settings().Other.ADMIN_PASS = 1;
  Settings().Host[0].POP3Password = "secret";
  form->MenuItem4Click();  // the prompt is cancelled
  EXPECT_FALSE(form->MenuItem4Checked);
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));
  View().PasswordAnswers = {"secret"};
  form->MenuItem4Click();
  EXPECT_TRUE(form->MenuItem4Checked);
  tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadInteger("POPUP", "CHK_02", -1), 1);
  EXPECT_EQ(ini.ReadInteger("POPUP", "POS_X", -1), 120);
  EXPECT_EQ(ini.ReadInteger("POPUP", "POS_Y", -1), 700);
  EXPECT_EQ(form->Tray.BarFixedTop, 700);
  View().PasswordAnswers.push_back("secret");
  form->MenuItem4Click();
  EXPECT_EQ(SettingsIni(paths).ReadInteger("POPUP", "CHK_02", -1), 0);
}

TEST_F(NotifyTest, FontAndColourDialogsHoldTheSchedulerAndStoreTheirFiles) {
  TFontSpec chosen = form->FontDialog1;
  chosen.Name = "IPAGothic";
  chosen.Height = 20;
  HeadlessBarView().FontAnswer = &chosen;
  form->MenuItem2Click();
  TFontSpec stored;
  ASSERT_TRUE(LoadFontFile(paths.At("tarnwk.fnt"), stored));
  EXPECT_EQ(stored, chosen);
  EXPECT_EQ(View().BarRenders.back().Font, chosen);
  EXPECT_EQ(form->Tray.TipText, "Tarnwick 停止中");
  EXPECT_EQ(form->Timer1Tag, 0);
  EXPECT_FALSE(form->Tray.Busy);

  HeadlessBarView().ColourAnswered = true;
  HeadlessBarView().ColourAnswer = 0x336699;
  form->MenuItem3Click();
  TColor colour = 0;
  ASSERT_TRUE(LoadColorFile(paths.At("tarnwk.col"), colour));
  EXPECT_EQ(colour, 0x336699);
  EXPECT_EQ(HeadlessBarView().Panel, 0x336699);

  // Cancelled: no file is written.
  tarn::RemoveFile(paths.At("tarnwk.col"));
  HeadlessBarView().ColourAnswered = false;
  form->MenuItem3Click();
  EXPECT_FALSE(tarn::FileExists(paths.At("tarnwk.col")));
}

TEST_F(NotifyTest, NotificationSettingsReloadTheBar) {
  Settings().Mail.CHK_NEW[4] = 1;
  TFontSpec screen;
  screen.Name = "IPAPGothic";
  screen.Height = 12;
  ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), screen));
  form->UpdateBarText(4);
  Ttrnmain* f = form.get();
  HeadlessBarView().DuringSettings = [this, f] {
    // Inside the dialog the scheduler is held, and the user changes the templates.
    EXPECT_EQ(f->Timer1Tag, 1);
    EXPECT_TRUE(f->Tray.Busy);
    WriteIni("[POPUPX]\r\nTEXT_01=%t\r\nCHK_03=1\r\n");
  };
  form->MenuItem1Click();
  EXPECT_EQ(HeadlessBarView().DialogFont, screen);
  EXPECT_EQ(form->StringGrid1.Font, screen);
  EXPECT_EQ(form->FontDialog1.Name, "ＭＳ ゴシック");  // the bar keeps its own font
  EXPECT_EQ(form->Bar.TEXT_01, "%t");
  EXPECT_EQ(View().BarRenders.back().Template, "%t");  // drawn without the count
  EXPECT_EQ(form->Tray.BarNewMailTotal, 0);
  EXPECT_TRUE(View().BarShown);
  EXPECT_TRUE(View().BarTopMost);
  EXPECT_EQ(form->Timer1Tag, 0);
  EXPECT_FALSE(form->Tray.Busy);
  EXPECT_EQ(HeadlessBarView().Calls.back(), "SetBarMenuAutoPopup 1");
}

}  // namespace
