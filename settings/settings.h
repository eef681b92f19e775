// The settings record: every user setting of tarnwk.ini in memory, and the dialog pair that loads
// and stores it.
//
// tarnwk.ini lives in the program folder (the -l list folder does not move it). Two loaders fill
// the record, each with its own defaults for absent keys (the key table in settings/keytable.h
// holds both):
//   - Ttrnmain::ReadSettings, the main form's full reload at start-up and after the last settings
//     or management window has closed;
//   - LoadSettings, which every settings dialog and the quick setup wizard run when they open.
// SaveSettings writes the record back when a dialog is confirmed; the dialogs then run LoadSettings.
// On a new installation the first dialog therefore writes LoadSettings' defaults (deletion switches
// 1 to 8 on, for example), and from then on both loaders see the stored values.
//
// Field names are the ini key names, so MAIL CHK_DEL_12 is Settings().Mail.CHK_DEL[12] and HOST_n
// PORT_NO of account slot 0..9 is Settings().Host[slot].PORT_NO. Numbered keys live in arrays
// indexed by their own number (CHK_DEL[1..24], CHK_NEW[1..7], MENU[1..11], CHARSET CHK[1..21],
// MCJISET CHK[0..23]); element 0 of the 1-based arrays is unused.
//
// Switches are one byte, 0 or 1 (a stored "2" reads as 1). Integers are signed 32-bit. Texts are
// CP932 bytes as they stand in the file.
//
// Passwords: HOST_n POP3Password holds the plain password in memory; the file holds the stored text
// form of settings/password.h. Since the file carries that secret, every writer of tarnwk.ini opens
// it through SettingsIni(), which creates and rewrites it with owner-only permissions.
//
// Attachment extensions: MAIL DelExt holds the text exactly as the user wrote it, after either
// loader, and SaveSettings writes it back unchanged. The judging reads MAIL DelExtNormalised
// instead, which both loaders compute from it (NormaliseDelExt), so a quick test run after a
// dialog has loaded the settings judges attachments the same way as a check after a full reload.
//
// Concurrency: GUI thread only; the POP3 worker threads never read the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/inifile.h"
#include "platform/paths.h"

// The program version written as Tarnwick Version by the full reload and by SaveSettings.
inline constexpr const char kProgramVersion[] = "2.31";

// One POP3 account: sections HOST_1 to HOST_9 and HOST_A (slots 0 to 9, labelled "1" to "9" and "a").
struct TAccountSettings {
  std::string POP3HostName;  // a leading "=" disables the account
  uint8_t USE_APOP = 0;
  std::string POP3UserName;
  std::string POP3Password;  // plain text in memory; stored encoded
  std::string POP3Display;
  int PORT_NO = 0;
  int CHK_CNT = 0;      // check multiplier; 0: manual checks only
  int TOP_PLUS = 0;     // the server needs one TOP line more
  int COUNT_RV = 0;     // the server numbers the newest mail 1
  int UIDL_NON = 0;     // the account does not use UIDL
  int NOOP_SEC = 0;     // keep-alive interval while one mail is judged
  int COUNT_RND = 0;    // 1: check mode 01
  int UIDL_FLAG = 0;    // -1 unknown, 1 server UIDLs, 0 pseudo identifiers (full reload only)
  int LM_CONTINUE = 0;  // 1: NOOP recovery; falls back to the older key DOT_NON when absent
  int RETR_ONLY = 0;    // fetch every new mail whole with RETR
  int PRE_LOGIN = 0;    // seconds of the short session before the real one
  std::string MBOX_PATH;  // partner folder (CP932 path text with "\" separators)
  uint8_t MBOX_DELE = 0;
  int NOTICE_OFF = 0;   // 0, 1 or 2 (with MAIL AC_NOMES)
  std::string ToGenMeado;  // required To: addresses of CHK_DEL_13 (full reload only)
  uint8_t TO_ONLY = 0;
  uint8_t ACI_OFF = 0;
};

// One tool of the tray menu: sections AUTO_1 to AUTO_9 and AUTO_A.
struct TAutoRunEntry {
  std::string RunAutoExe;  // command line
  std::string StrAutoExe;  // menu caption
  int AutoExeCnt = 0;      // interval in minutes; 0: by hand only
  uint8_t USE_HIDE = 0;
};

struct TSettings {
  struct {
    uint8_t SYS_MODE = 0;  // hand-set switch (full reload only)
  } Tarnwick;

  struct {
    uint8_t USE_JIHO = 0;
    uint8_t USE_AJST = 0;
    std::string SNTPServer;
    int AJST_DAY = 0;  // yyyymmdd of the last clock correction (full reload only)
  } Jiho;

  TAccountSettings Host[10];

  struct {
    int MailCheckCnt = 0;
    int MailStartUp = 0;
    uint8_t CHK_DEL[25] = {};  // CHK_DEL_1 .. CHK_DEL_24
    uint8_t CHK_NEW[8] = {};   // CHK_NEW_1 .. CHK_NEW_7
    uint8_t LOG_CUT = 0;
    int LOG_SIZE = 0;
    std::string RunNewMail;
    std::string RunDbClick;
    std::string RunExpErr;
    std::string RunManualCheck;
    int MAIL_SIZE = 0;
    std::string DelExt;            // as the user wrote it, e.g. "vbs:bat"
    std::string DelExtNormalised;  // what the judging searches, e.g. ".vbs:.bat:"
    std::string Inyofu;
    uint8_t HTML_NOMES = 0;
    int H_LINES = 0;
    int B_LINES = 0;
    int POPUP_SEC = 0;
    uint8_t HOST_REF = 0;
    int SESS_CNT = 0;
    uint8_t FS_STOP = 0;
    uint8_t AC_NOMES = 0;
    int MBCS_CNT = 0;
  } Mail;

  struct {
    uint8_t CHK[22] = {};  // CHK_01 .. CHK_21 (full reload only)
  } Charset;

  struct {
    uint8_t CHK[24] = {};  // CHK_00 .. CHK_23, one per hour (full reload only)
  } Mcjiset;

  TAutoRunEntry Auto[10];

  struct {
    uint8_t USE_IEMAX = 0;
  } Ie;

  struct {
    uint8_t SKIP_END_MES = 0;
    int RAM_SIZE = 0;
    uint8_t RAM_MES = 0;
    uint8_t DIAL_HANG = 0;
    uint8_t DIAL_USER = 0;
    uint8_t TEXT_STOP = 0;
    int LIST_SEIRI = 0;  // 0, 1 or 2 (dialog loader only)
    uint8_t MENU_ICO = 0;
    uint8_t ADMIN_PASS = 0;
  } Other;

  struct {
    uint8_t MENU[12] = {};  // MENU_01 .. MENU_11
  } MenuOff;

  struct {
    uint8_t LOG_HED = 0;
    uint8_t LOG_BODY = 0;
    uint8_t LOG_BODY2 = 0;
    uint8_t LOG_NEW = 0;
    int NEW_CNT = 0;
    int DEL_CNT = 0;
    int CHKTIME_MIN = 0;  // dialog loader only
    uint8_t NMAIL_LOG = 0;
    uint8_t MENU_ANIM = 0;
    int TIME_OUT = 0;     // at least 20 after loading
    int RETRY_CNT = 0;
    uint8_t IDLE_CHK = 0;
    uint8_t BODY_TOP = 0;
    uint8_t RESET_ON = 0;
    uint8_t HTOX_ON = 0;
    int DSKC_X = 0;
    int DSKC_Y = 0;
    int POPH_X = 0;
    int POPH_Y = 0;
    uint8_t LOG_RV = 0;
    uint8_t AVRN_CLOSE = 0;  // full reload only
    int REBOOT_AUTO = -1;    // full reload only; as the file's default, no daily restart
    int DELLOG_AUTO = 0;     // full reload only
    uint8_t LIST_DRAW = 0;   // full reload only
  } Debug;
};

// The one record of the program (all zero until a loader runs), and a reset to that state for tests.
TSettings& Settings();
void ResetSettings();

// Section name of account slot 0..9 ("HOST_1" .. "HOST_9", "HOST_A") and of tool slot 0..9.
std::string AccountSection(int slot);
std::string ToolSection(int slot);

// tarnwk.ini of the program folder, created and rewritten with owner-only permissions (0600)
// because it holds the stored passwords. Every writer of the file should open it here.
tarn::IniFile SettingsIni(const TAppPaths& paths);

// The form of MAIL DelExt that the attachment rule searches: every extension with a leading "."
// and a trailing ":", blanks around ":" dropped, dots not doubled, ASCII letters in lower case
// (double-byte characters untouched). "vbs:bat" and ".VBS : .Bat" both give ".vbs:.bat:"; an
// empty text gives ".:".
std::string NormaliseDelExt(std::string_view stored);

// Fills the fields that the dialogs show from tarnwk.ini with the dialog defaults. DEBUG TIME_OUT
// below 20 is read as 20 and 20 is written back at once. Never fails: a missing or unreadable file
// gives the defaults, a value that is not a number gives the key's default. Fields this loader does
// not read (CHARSET, MCJISET, ToGenMeado, UIDL_FLAG, SYS_MODE, AJST_DAY, AVRN_CLOSE, REBOOT_AUTO,
// DELLOG_AUTO, LIST_DRAW) keep what the full reload put there.
void LoadSettings(const TAppPaths& paths);

// Writes the keys the dialogs edit from the record to tarnwk.ini, Tarnwick Version "2.31" first,
// passwords in their stored form. The record is never changed (the passwords stay plain in memory
// whatever happens). Keys it does not write, keys that already hold their value, unknown keys and
// other sections keep their bytes.
// Returns false when a write failed (an unreadable file, a full disk): the keys before it are
// written, the file is whole, and failedKey (when given) gets "SECTION KEY" of the refused write.
bool SaveSettings(const TAppPaths& paths, std::string* failedKey = nullptr);
