/*
 * Checks the settings file tarnwk.ini: the stored password form, the defaults and clamps of the
 * two loaders (the full reload through Ttrnmain::ReadSettings and the dialogs' LoadSettings), the
 * normalised attachment extensions, saving that leaves unknown text untouched, and broken or
 * unreadable files. The SettingsFile fixture gives each test a fresh temporary program folder and
 * a reset settings record. It also removes any file fault hook afterwards, so a failing test
 * cannot pass faults on to the next one. Settings() is one shared record that each loader
 * overwrites, so tests copy it before they run the other loader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/trnmain.h"
#include "platform/fileio.h"
#include "settings/keytable.h"
#include "settings/password.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  // The record is reset before the folder is set, so no test starts from another test's values.
  void SetUp() override {
    ResetSettings();
    paths.SetProgramDir(dir.Path());
  }
  void TearDown() override {
    // Unhooked here as well, for a test whose body failed before its own
    // SetFileFaultHook(nullptr).
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
  }

  std::string Ini() const { return ReadFile(paths.IniFile()); }
  void WriteIni(const std::string& text) const { WriteFile(paths.IniFile(), text); }
  // "<absent>" marks a missing key, distinct from an empty value.
  std::string IniValue(const char* section, const char* key) const {
    return SettingsIni(paths).ReadString(section, key, "<absent>");
  }
  // The form is built and dropped; only its effect on Settings() and on the file remains.
  void FullReload() {
    Ttrnmain form(paths);
    form.ReadSettings();
  }
  mode_t IniMode() const {
    struct stat st{};
    EXPECT_EQ(::stat(paths.IniFile().c_str(), &st), 0);
    // Permission bits only, so the mode compares to 0600 without the file-type bits.
    return st.st_mode & 07777;
  }

  TempDir dir;
  TAppPaths paths;
};

// ---- Stored password text form ----

TEST(StoredPassword, RoundTripsAndUsesOnlyUpperHexDigits) {
  // Bytes 1 to 255 in turn, so every non-NUL byte value appears; NUL is left out because decoding
  // stops at a NUL.
  std::string allBytes;
  for (int i = 0; i < 499; ++i) allBytes.push_back(static_cast<char>(1 + i % 255));
  const std::string cases[] = {"", "a", "ab", "pass word", "パスワード表\\", allBytes, std::string(1000, 'x')};
  for (const std::string& p : cases) {
    std::string stored = EncodeStoredPassword(p);
    // Two hex digits per byte, whatever the byte.
    EXPECT_EQ(stored.size(), 2 * p.size());
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(DecodeStoredPassword(stored), p);
  }
  // The digit order is part of the file format: low digits last byte first, then high digits.
  EXPECT_EQ(EncodeStoredPassword("ab"), "2166");
  EXPECT_EQ(EncodeStoredPassword("pw1"), "170773");
  EXPECT_NE(EncodeStoredPassword("secret"), "736563726574");  // not the plain hex of the bytes
}

TEST(StoredPassword, MalformedStoredTextDecodesWithinItsInput) {
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {"2166", "ab"},
      {"2166F", "ab"},       // unpaired last digit dropped
      {"2", ""},
      {"216a", "a"},         // lower case counts like upper case: 0x61, then 0xA2 ... see below
      {"1001", ""},          // first byte NUL: the password ends there
      {"201606", "a"},       // "a", NUL, "b": ends at the NUL
      {"zz!!", ""},          // other characters count as 0
      {"plaintextpassword", ""},
  };
  // "216a": n = 2, byte 0 = H(s[2]='6') L(s[1]='1') = 0x61, byte 1 = H('a') L('2') = 0xA2.
  cases[3].expected = std::string("a") + '\xA2';
  for (const Case& c : cases) EXPECT_EQ(DecodeStoredPassword(c.stored), c.expected) << c.stored;
  // Long garbage never reads outside its input (checked under the address sanitizer).
  std::string junk(4001, '\xFF');
  // 4001 digits pair into at most 2000 bytes, with the odd last digit dropped.
  EXPECT_LE(DecodeStoredPassword(junk).size(), 2000u);
}

// ---- Defaults of the two loaders ----

TEST_F(SettingsFile, LoadersDifferInTheirDefaultsWithoutAFile) {
  // The full reload runs first, and its record is copied because LoadSettings overwrites the same
  // record.
  FullReload();
  TSettings full = Settings();
  ResetSettings();
  // The full reload wrote the file (at least its Version), so it is removed to leave the dialog
  // loader with no file too.
  tarn::RemoveFile(paths.IniFile());
  LoadSettings(paths);
  const TSettings& dialog = Settings();

  // These delete switches default to on for the dialogs and to off for the full reload.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 19, 23, 24}) {
    EXPECT_EQ(full.Mail.CHK_DEL[n], 0) << n;
    EXPECT_EQ(dialog.Mail.CHK_DEL[n], 1) << n;
  }
  for (int n : {9, 10, 11, 12, 13, 14, 15, 18, 20, 21, 22}) {
    EXPECT_EQ(full.Mail.CHK_DEL[n], 0) << n;
    EXPECT_EQ(dialog.Mail.CHK_DEL[n], 0) << n;
  }
  EXPECT_EQ(full.Mail.LOG_CUT, 0);
  EXPECT_EQ(dialog.Mail.LOG_CUT, 1);
  EXPECT_EQ(full.Other.DIAL_USER, 0);
  EXPECT_EQ(dialog.Other.DIAL_USER, 1);
  EXPECT_EQ(full.Other.TEXT_STOP, 0);
  EXPECT_EQ(dialog.Other.TEXT_STOP, 1);
  EXPECT_EQ(full.Debug.LOG_HED + full.Debug.LOG_BODY + full.Debug.LOG_NEW, 0);
  EXPECT_EQ(dialog.Debug.LOG_HED + dialog.Debug.LOG_BODY + dialog.Debug.LOG_NEW, 3);
  // Read by one loader only.
  EXPECT_EQ(full.Other.LIST_SEIRI, 0);
  EXPECT_EQ(dialog.Other.LIST_SEIRI, 2);
  EXPECT_EQ(full.Debug.CHKTIME_MIN, 0);
  EXPECT_EQ(dialog.Debug.CHKTIME_MIN, 3);
  EXPECT_EQ(full.Host[3].UIDL_FLAG, -1);
  EXPECT_EQ(full.Debug.REBOOT_AUTO, -1);

  // Shared defaults.
  for (const TSettings* s : std::initializer_list<const TSettings*>{&full, &dialog}) {
    EXPECT_EQ(s->Host[9].PORT_NO, 110);
    EXPECT_EQ(s->Host[9].CHK_CNT, 1);
    EXPECT_EQ(s->Host[0].NOOP_SEC, 45);
    EXPECT_EQ(s->Host[0].LM_CONTINUE, 0);  // absent, and DOT_NON absent too
    EXPECT_EQ(s->Mail.MailCheckCnt, 15);
    EXPECT_EQ(s->Mail.MailStartUp, 30);
    EXPECT_EQ(s->Mail.CHK_NEW[1] + s->Mail.CHK_NEW[2], 2);
    EXPECT_EQ(s->Mail.CHK_NEW[3], 0);
    EXPECT_EQ(s->Mail.DelExt, "vbs:bat:pif:exe:com:scr:lnk:cpl");
    EXPECT_EQ(s->Mail.DelExtNormalised, ".vbs:.bat:.pif:.exe:.com:.scr:.lnk:.cpl:");
    EXPECT_EQ(s->Mail.Inyofu, ">|");
    EXPECT_EQ(s->Mail.MAIL_SIZE, 100);
    EXPECT_EQ(s->Mail.MBCS_CNT, 4);
    EXPECT_EQ(s->Other.RAM_SIZE, 12);
    EXPECT_EQ(s->Debug.TIME_OUT, 60);
    EXPECT_EQ(s->Debug.RETRY_CNT, 2);
    EXPECT_EQ(s->Debug.NEW_CNT, 5);
    EXPECT_EQ(s->Debug.DSKC_X, -999999);
    EXPECT_EQ(s->Debug.POPH_Y, -999999);
    EXPECT_FALSE(s->Jiho.SNTPServer.empty());
    EXPECT_EQ(s->Debug.MENU_ANIM, 1);  // no file: Version "0.9" is below "2.06"
  }
}

TEST_F(SettingsFile, DialogLoaderLeavesFieldsItDoesNotReadAlone) {
  // Keys the dialog loader does not read: after a full reload, their values must survive a
  // LoadSettings of an empty file.
  WriteIni("[CHARSET]\r\nCHK_05=1\r\n[HOST_2]\r\nToGenMeado=a@example.jp\r\nUIDL_FLAG=1\r\n"
           "[DEBUG]\r\nDELLOG_AUTO=30\r\nLIST_DRAW=1\r\n[Tarnwick]\r\nSYS_MODE=1\r\n");
  FullReload();
  // An empty file, so any value still present came from the full reload.
  WriteIni("");
  LoadSettings(paths);
  const TSettings& s = Settings();
  EXPECT_EQ(s.Charset.CHK[5], 1);
  EXPECT_EQ(s.Host[1].ToGenMeado, "a@example.jp");
  EXPECT_EQ(s.Host[1].UIDL_FLAG, 1);
  EXPECT_EQ(s.Debug.DELLOG_AUTO, 30);
  EXPECT_EQ(s.Debug.LIST_DRAW, 1);
  EXPECT_EQ(s.Tarnwick.SYS_MODE, 1);
}

// ---- Values, clamps and rules on loading ----

TEST_F(SettingsFile, ClampsAndRulesOfEachLoader) {
  // Each value probes one parsing rule: an out-of-range number, a non-zero flag, text in place of
  // a number, junk after digits, a hex prefix, and an older key standing in for a missing newer
  // one.
  WriteIni("[HOST_1]\r\nPRE_LOGIN=45\r\nUSE_APOP=2\r\nTO_ONLY=yes\r\nLM_CONTINUE=0\r\nDOT_NON=1\r\n"
           "[HOST_A]\r\nDOT_NON=1\r\nPORT_NO=995x\r\n"
           "[MAIL]\r\nMailCheckCnt=0x10\r\nCHK_DEL_3=1x\r\n"
           "[DEBUG]\r\nDELLOG_AUTO=1\r\nCHKTIME_MIN=7\r\nLOG_BODY=abc\r\n");
  FullReload();
  TSettings full = Settings();
  LoadSettings(paths);
  const TSettings& dialog = Settings();

  // The full reload clamps PRE_LOGIN to 30, while the dialog loader keeps 45.
  EXPECT_EQ(full.Host[0].PRE_LOGIN, 30);
  EXPECT_EQ(dialog.Host[0].PRE_LOGIN, 45);
  for (const TSettings* s : std::initializer_list<const TSettings*>{&full, &dialog}) {
    EXPECT_EQ(s->Host[0].USE_APOP, 1);     // any non-zero number is on
    EXPECT_EQ(s->Host[0].TO_ONLY, 0);      // not a number: the default
    EXPECT_EQ(s->Host[0].LM_CONTINUE, 0);  // present: DOT_NON not consulted
    EXPECT_EQ(s->Host[9].LM_CONTINUE, 1);  // absent: the older key DOT_NON
    EXPECT_EQ(s->Host[9].PORT_NO, 110);    // digits then junk: not a number either
    EXPECT_EQ(s->Mail.MailCheckCnt, 15);   // not 0, which would stop the automatic checks
  }
  EXPECT_EQ(full.Debug.LOG_BODY, 0);
  EXPECT_EQ(dialog.Debug.LOG_BODY, 1);
  EXPECT_EQ(full.Mail.CHK_DEL[3], 0);  // each loader's own default
  EXPECT_EQ(dialog.Mail.CHK_DEL[3], 1);
  EXPECT_EQ(full.Debug.DELLOG_AUTO, 3);
  EXPECT_EQ(dialog.Debug.CHKTIME_MIN, 3);
  EXPECT_EQ(IniValue("HOST_1", "PRE_LOGIN"), "45");  // the clamp is not written back

  struct Case {
    int stored, dellog, chktime;
  } cases[] = {{0, 0, 3}, {1, 3, 1}, {2, 3, 2}, {3, 3, 3}, {5000, 999, 3}, {-5, -5, 3}, {999, 999, 3}};
  // DELLOG_AUTO: 1 and 2 rise to 3, values above 999 fall to 999, and 0 and negatives stay.
  // CHKTIME_MIN keeps 1 to 3 and reads anything else as 3.
  for (const Case& c : cases) {
    WriteIni("[DEBUG]\r\nDELLOG_AUTO=" + std::to_string(c.stored) + "\r\nCHKTIME_MIN=" + std::to_string(c.stored) +
             "\r\n");
    FullReload();
    EXPECT_EQ(Settings().Debug.DELLOG_AUTO, c.dellog) << c.stored;
    LoadSettings(paths);
    EXPECT_EQ(Settings().Debug.CHKTIME_MIN, c.chktime) << c.stored;
  }
}

TEST_F(SettingsFile, TimeOutBelowTwentyIsRaisedAndWrittenBackByBothLoaders) {
  struct Case {
    const char* stored;
    int value;
    const char* file;
  } cases[] = {{"19", 20, "20"}, {"5", 20, "20"}, {"-3", 20, "20"}, {"20", 20, "20"}, {"600", 600, "600"}};
  // Both loaders run the same cases: below 20 is raised to 20 and the file gets 20 as well, while
  // 20 and above stay as stored.
  for (bool full : {true, false}) {
    for (const Case& c : cases) {
      WriteIni(std::string("[DEBUG]\r\nTIME_OUT=") + c.stored + "\r\n");
      if (full)
        FullReload();
      else
        LoadSettings(paths);
      EXPECT_EQ(Settings().Debug.TIME_OUT, c.value) << c.stored;
      EXPECT_EQ(IniValue("DEBUG", "TIME_OUT"), c.file) << c.stored;
    }
  }
}

TEST_F(SettingsFile, NotificationLimitDefaultFollowsTheAccounts) {
  struct Case {
    const char* ini;
    int acNomes;
  } cases[] = {
      {"[HOST_7]\r\nNOTICE_OFF=2\r\n", 1},
      {"[HOST_7]\r\nNOTICE_OFF=2\r\n[MAIL]\r\nAC_NOMES=0\r\n", 0},
      {"[HOST_7]\r\nNOTICE_OFF=0\r\n", 0},
      {"[MAIL]\r\nAC_NOMES=1\r\n", 1},
      {"[HOST_7]\r\nNOTICE_OFF=1\r\n[MAIL]\r\nAC_NOMES=x\r\n", 0},  // present but no number: default 0
  };
  // Without AC_NOMES, the default is 1 when an account has NOTICE_OFF=2 and 0 otherwise. A stored
  // 0 overrides NOTICE_OFF=2.
  for (const Case& c : cases) {
    WriteIni(c.ini);
    FullReload();
    EXPECT_EQ(Settings().Mail.AC_NOMES, c.acNomes) << c.ini;
    // Reset, so the dialog loader's AC_NOMES cannot be left over from the full reload.
    ResetSettings();
    LoadSettings(paths);
    EXPECT_EQ(Settings().Mail.AC_NOMES, c.acNomes) << c.ini;
  }
}

TEST_F(SettingsFile, MenuAnimationDefaultFollowsTheStoredVersion) {
  // A stored Version of 2.06 defaults MENU_ANIM to 1; the cases below show that 2.1, 2.10 and
  // 2.061 default it to 0.
  WriteIni("[Tarnwick]\r\nVersion=2.06\r\n");
  LoadSettings(paths);
  EXPECT_EQ(Settings().Debug.MENU_ANIM, 1);
  FullReload();  // reads 2.06, then writes 2.31
  EXPECT_EQ(Settings().Debug.MENU_ANIM, 1);
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
  // The second reload reads the 2.31 that the first one wrote, so the default turns off.
  FullReload();
  EXPECT_EQ(Settings().Debug.MENU_ANIM, 0);
  LoadSettings(paths);
  EXPECT_EQ(Settings().Debug.MENU_ANIM, 0);
  for (const char* v : {"2.1", "2.10", "2.061"}) {
    WriteIni(std::string("[Tarnwick]\r\nVersion=") + v + "\r\n");
    LoadSettings(paths);
    EXPECT_EQ(Settings().Debug.MENU_ANIM, 0) << v;
  }
  // An explicit MENU_ANIM=0 beats the default derived from the version.
  WriteIni("[Tarnwick]\r\nVersion=2.06\r\n[DEBUG]\r\nMENU_ANIM=0\r\n");
  LoadSettings(paths);
  EXPECT_EQ(Settings().Debug.MENU_ANIM, 0);
}

// ---- Attachment extensions ----

TEST(DelExt, NormalisedForTheAttachmentRule) {
  struct Case {
    const char* stored;
    const char* normalised;
  } cases[] = {
      {"vbs:bat:pif:exe:com:scr:lnk:cpl", ".vbs:.bat:.pif:.exe:.com:.scr:.lnk:.cpl:"},
      {"EXE : Scr", ".exe:.scr:"},
      {".VBS : .Bat", ".vbs:.bat:"},
      {"VBS : exe:.Com", ".vbs:.exe:.com:"},
      {".VBS", ".vbs:"},
      {"", ".:"},
      {"ア:ZIP", ".ア:.zip:"},  // "ア" is 83 41: its trail byte "A" is no letter to fold
  };
  // Each entry is trimmed, its ASCII letters are lowered, and it gets a leading dot and a trailing
  // colon. An empty text still yields one entry, ".:".
  for (const Case& c : cases) EXPECT_EQ(NormaliseDelExt(c.stored), c.normalised) << c.stored;
}

TEST_F(SettingsFile, DelExtKeepsTheUsersTextAndBothLoadersJudgeAlike) {
  WriteIni("[MAIL]\r\nDelExt=EXE : Scr\r\n");
  FullReload();
  EXPECT_EQ(Settings().Mail.DelExt, "EXE : Scr");
  EXPECT_EQ(Settings().Mail.DelExtNormalised, ".exe:.scr:");
  ResetSettings();
  LoadSettings(paths);
  EXPECT_EQ(Settings().Mail.DelExt, "EXE : Scr");
  EXPECT_EQ(Settings().Mail.DelExtNormalised, ".exe:.scr:");
  // A full reload followed by a dialog's save never writes the normalised form into the file.
  FullReload();
  ASSERT_TRUE(SaveSettings(paths));
  EXPECT_EQ(IniValue("MAIL", "DelExt"), "EXE : Scr");
}

// ---- Saving ----

TEST_F(SettingsFile, SaveWritesTheDialogKeysAndKeepsEverythingElseByteForByte) {
  // A file as a user's installation has it: every key the dialogs write, plus keys, sections and
  // lines that the dialogs do not know.
  LoadSettings(paths);
  ASSERT_TRUE(SaveSettings(paths));
  // base is a complete file as the dialogs write it; the lines inserted below are what a save must
  // carry through untouched.
  std::string base = Ini();
  auto insertAfter = [&](const std::string& anchor, const std::string& text) {
    size_t at = base.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    base.insert(at + anchor.size(), text);
  };
  // PRE_LOGIN=99 now stands ahead of the section's own PRE_LOGIN line, and the load below reads
  // 99.
  insertAfter("[HOST_1]\r\n", "; hand note\r\nPRE_LOGIN=99\r\nRunNewMail=\"C:\\Program Files\\a.exe\"\r\n");
  // Spaces around both key and value: the load still reads MBCS_CNT as 7.
  insertAfter("[MAIL]\r\n", "  MBCS_CNT = 7 \r\nRunManualCheck=表示.exe\r\n");
  insertAfter("[DEBUG]\r\n", "DSKC_X=100\r\nPOPUP_FONT_SIZE=12\r\nno equals sign here\r\n");
  // A byte-order mark and text before any section, which must also survive.
  base = "\xEF\xBB\xBFjunk before any section\r\n" + base;
  base += "[FORM]\r\nLEFT=10\r\nCAPTION=\x95\x5C\x8E\xA6\r\n[broken section\r\nx=\x81\r\n\r\n[POPUPX]\r\nTEXT_02=着信 %n 件\r\n";
  WriteIni(base);

  LoadSettings(paths);
  EXPECT_EQ(Settings().Host[0].PRE_LOGIN, 99);
  EXPECT_EQ(Settings().Mail.MBCS_CNT, 7);
  ASSERT_TRUE(SaveSettings(paths));
  EXPECT_EQ(Ini(), base);  // nothing changed in memory: not one byte changes in the file

  Settings().Mail.MailCheckCnt = 42;
  Settings().Host[2].POP3UserName = "ユーザー";
  ASSERT_TRUE(SaveSettings(paths));
  std::string expected = base;
  // Only this line and the user name change; every other byte must match base.
  size_t at = expected.find("MailCheckCnt=15");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "MailCheckCnt=15".
  expected.replace(at, 15, "MailCheckCnt=42");
  const std::string anchor = "[HOST_3]\r\nPOP3HostName=\r\nUSE_APOP=0\r\nPOP3UserName=";
  at = expected.find(anchor);
  ASSERT_NE(at, std::string::npos);
  // The empty POP3UserName value gets the name written in place.
  expected.insert(at + anchor.size(), "ユーザー");
  EXPECT_EQ(Ini(), expected);
}

TEST_F(SettingsFile, SaveAndReloadRoundTripEveryWrittenKey) {
  // Give every written field a value unlike both defaults, save, load into a clean record.
  int counter = 7;
  // counter gives each field a different value, so a key read back into the wrong field of the
  // same type shows up as a mismatch.
  ForEachSettingsKey([&](const TKeyDef& d, int slot) {
    if (!d.saved) return;
    TFieldRef ref = d.field(Settings(), slot);
    if (auto* t = std::get_if<std::string*>(&ref)) **t = "v" + std::to_string(counter++) + " 値";
    // ChkTimeMin gets 2, a value its clamp keeps; 100 or more would read back as 3.
    if (auto* n = std::get_if<int*>(&ref)) **n = d.rule == TKeyRule::ChkTimeMin ? 2 : 100 + counter++;
    if (auto* b = std::get_if<uint8_t*>(&ref)) **b = counter++ % 2;
  });
  Settings().Host[4].POP3Password = "p@ss=\"word\" 秘密";
  Settings().Mail.RunNewMail = "\"C:\\Program Files\\x.exe\" /q";  // a leading quote alone is kept
  TSettings saved = Settings();
  ASSERT_TRUE(SaveSettings(paths));
  ResetSettings();
  LoadSettings(paths);

  int mismatches = 0;
  TSettings& loaded = Settings();
  ForEachSettingsKey([&](const TKeyDef& d, int slot) {
    if (!d.saved) return;
    TFieldRef a = d.field(saved, slot), b = d.field(loaded, slot);
    // Both sides are the same key's field, so b holds the same pointer type as a.
    bool same = std::visit([&](auto* pa) { return *pa == *std::get<decltype(pa)>(b); }, a);
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << d.SectionFor(slot) << " " << d.key;
    }
  });
  EXPECT_EQ(mismatches, 0);
  // The save stamps the program's version.
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
}

TEST_F(SettingsFile, PasswordsAreNeverStoredInClearAndStayPlainInMemory) {
  Settings().Host[0].POP3Password = "secret-パス";
  Settings().Host[9].POP3Password = "hunter2";
  ASSERT_TRUE(SaveSettings(paths));
  std::string file = Ini();
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(file.find("パス"), std::string::npos);
  EXPECT_EQ(file.find("hunter2"), std::string::npos);
  // The stored form is exactly EncodeStoredPassword of the plain text.
  EXPECT_EQ(IniValue("HOST_1", "POP3Password"), EncodeStoredPassword("secret-パス"));
  EXPECT_EQ(IniValue("HOST_A", "POP3Password"), EncodeStoredPassword("hunter2"));
  EXPECT_EQ(Settings().Host[0].POP3Password, "secret-パス");
  // The file holds a secret: owner-only, also when an older file was world-readable.
  EXPECT_EQ(IniMode(), 0600u);
  ::chmod(paths.IniFile().c_str(), 0644);
  // The mode was loosened just above, so this checks that the next save tightens it again.
  ASSERT_TRUE(SaveSettings(paths));
  EXPECT_EQ(IniMode(), 0600u);

  ResetSettings();
  FullReload();
  EXPECT_EQ(Settings().Host[0].POP3Password, "secret-パス");
  ResetSettings();
  LoadSettings(paths);
  EXPECT_EQ(Settings().Host[9].POP3Password, "hunter2");
}

TEST_F(SettingsFile, FailedSaveReportsTheKeyAndLeavesRecordAndFileWhole) {
  WriteIni("[HOST_1]\r\nPOP3Password=" + EncodeStoredPassword("old") + "\r\n");
  std::string before = Ini();
  Settings().Host[0].POP3Password = "new-password";
  int writes = 0;
  // Four writes succeed and the fifth fails, so the save stops partway.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "write" && ++writes > 4; });
  std::string failed;
  EXPECT_FALSE(SaveSettings(paths, &failed));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(failed, "HOST_1 POP3HostName");  // Version, JIHO x3 written, then the first account key
  EXPECT_EQ(Settings().Host[0].POP3Password, "new-password");
  // The fault came before the password key was reached, so it still holds the old encoded value.
  EXPECT_EQ(IniValue("HOST_1", "POP3Password"), EncodeStoredPassword("old"));
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
  // The keys written before the fault did change the file: a failed save is not all-or-nothing.
  EXPECT_NE(Ini(), before);

  // A retry after the fault writes everything, passwords encoded exactly once.
  ASSERT_TRUE(SaveSettings(paths));
  ResetSettings();
  LoadSettings(paths);
  EXPECT_EQ(Settings().Host[0].POP3Password, "new-password");
}

// ---- Broken files ----

TEST_F(SettingsFile, MalformedFileReadsAsDefaultsWithoutHarm) {
  // Unclosed and doubled brackets, and lines with no key, no value or no '='.
  std::string junk = "[HOST_1\r\nPOP3Password=ZZZ\x01\r\n[DEBUG]]\r\n=\r\n==\r\n[MAIL]\r\nMailCheckCnt\r\n";
  junk += "MAIL_SIZE=" + std::string(5000, '9') + "\r\nDelExt=" + std::string(3000, '\x81') + "\r\n";
  // Built with an explicit length of 12, so the NUL byte is kept in the value.
  junk += std::string("TIME_OUT=\0\r\n", 12) + "[\r\n]\r\n\r\r\n\n[HOST_2]\r\nPOP3Password=" + std::string(3001, 'F');
  // One below INT_MIN overflows and is rejected; INT_MAX with a leading '+' is accepted.
  junk += "\r\n[DEBUG]\r\nTIME_OUT=-2147483649\r\nRETRY_CNT=+2147483647\r\n";
  // Every byte value at the end, with no line break after it.
  for (int i = 0; i < 256; ++i) junk.push_back(static_cast<char>(i));
  WriteIni(junk);

  FullReload();
  const TSettings& s = Settings();
  EXPECT_EQ(s.Mail.MAIL_SIZE, 100);       // overflowing number: the default
  EXPECT_EQ(s.Mail.MailCheckCnt, 15);
  EXPECT_LE(s.Mail.DelExt.size(), 2047u);  // the 2048-byte profile read buffer
  EXPECT_EQ(s.Debug.TIME_OUT, 60);        // [DEBUG]] is no DEBUG section; the real one comes later
  EXPECT_EQ(s.Debug.RETRY_CNT, 2147483647);
  // However long the stored hex, the decoded password stays within 1023 bytes.
  EXPECT_LE(s.Host[1].POP3Password.size(), 1023u);
  LoadSettings(paths);
  EXPECT_EQ(Settings().Mail.MAIL_SIZE, 100);
}

TEST_F(SettingsFile, UnreadableFileGivesDefaultsAndIsNeverRewritten) {
  WriteIni("[DEBUG]\r\nTIME_OUT=5\r\n[MAIL]\r\nMailCheckCnt=3\r\n");
  std::string before = Ini();
  // Every read fails, as for a file that exists but cannot be read.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  FullReload();
  EXPECT_EQ(Settings().Mail.MailCheckCnt, 15);
  EXPECT_EQ(Settings().Debug.TIME_OUT, 60);
  LoadSettings(paths);
  // The save fails as well, and the file keeps every byte.
  EXPECT_FALSE(SaveSettings(paths));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(Ini(), before);
}

}  // namespace
