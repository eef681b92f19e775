/*
 * Builds, once, the table of settings rows that the loaders and the saver walk. Each row pairs an
 * ini section and key with a function that returns a pointer into a TSettings record.
 * ForEachSettingsKey expands runs of account or tool rows over ten slots. LoadSettingsKeys reads
 * each row with the chosen loader's default, applies the row's rule, and stores the value through
 * the pointer. Because one rule reads a flag set by rows walked earlier, the table order matters
 * beyond the file layout.
 */
#include "settings/keytable.h"

#include <cstdio>

#include "settings/password.h"

namespace {

// Num and Txt make defaults that a loader reads; kNotRead marks a row that the loader skips,
// leaving its field untouched.
TKeyDefault Num(int n) { return TKeyDefault{true, n, ""}; }
TKeyDefault Txt(const char* s) { return TKeyDefault{true, 0, s}; }
const TKeyDefault kNotRead{false, 0, ""};

// Public SNTP server of Japan's national time standard (NICT), the default of JIHO SNTPServer.
constexpr const char kDefaultSntpServer[] = "ntp.nict.jp";
constexpr const char kDefaultDelExt[] = "vbs:bat:pif:exe:com:scr:lnk:cpl";

// There is no Windows version here; the loaders take the value they use when it cannot be had.
constexpr int kWindowsVersion = 501;

using Field = std::function<TFieldRef(TSettings&, int)>;

// Appends rows to the caller's vector in call order, which is the order they are written and
// walked. Tool rows always share one default between both loaders and are always saved.
class TableBuilder {
 public:
  explicit TableBuilder(std::vector<TKeyDef>& t) : t_(t) {}

  void Global(const char* section, std::string key, TKeyType type, TKeyDefault full, TKeyDefault dialog,
              bool saved, Field field, TKeyRule rule = TKeyRule::None) {
    Add(TKeyScope::Global, section, std::move(key), type, full, dialog, saved, std::move(field), rule);
  }
  // The section stays empty here; SectionFor derives it from the slot at walk time.
  void Account(std::string key, TKeyType type, TKeyDefault full, TKeyDefault dialog, bool saved, Field field,
               TKeyRule rule = TKeyRule::None) {
    Add(TKeyScope::Account, "", std::move(key), type, full, dialog, saved, std::move(field), rule);
  }
  void Tool(std::string key, TKeyType type, TKeyDefault def, Field field) {
    Add(TKeyScope::Tool, "", std::move(key), type, def, def, true, std::move(field), TKeyRule::None);
  }

 private:
  void Add(TKeyScope scope, const char* section, std::string key, TKeyType type, TKeyDefault full,
           TKeyDefault dialog, bool saved, Field field, TKeyRule rule) {
    TKeyDef d;
    d.scope = scope;
    d.section = section;
    d.key = std::move(key);
    d.type = type;
    d.full = full;
    d.dialog = dialog;
    d.saved = saved;
    d.rule = rule;
    d.field = std::move(field);
    t_.push_back(std::move(d));
  }
  std::vector<TKeyDef>& t_;
};

// Numbered("CHK_", 3, true) gives "CHK_03", and Numbered("CHK_DEL_", 3, false) gives "CHK_DEL_3".
std::string Numbered(const char* prefix, int n, bool twoDigits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, twoDigits ? "%s%02d" : "%s%d", prefix, n);
  return buf;
}

constexpr TKeyType S = TKeyType::Switch;
constexpr TKeyType I = TKeyType::Integer;
constexpr TKeyType T = TKeyType::Text;

// GF ignores the slot, while AF and TF index the Host and Auto arrays by the slot the walk passes,
// 0 to 9.
#define GF(expr) [](TSettings& s, int) -> TFieldRef { return &(s.expr); }
#define AF(member) [](TSettings& s, int slot) -> TFieldRef { return &s.Host[slot].member; }
#define TF(member) [](TSettings& s, int slot) -> TFieldRef { return &s.Auto[slot].member; }

std::vector<TKeyDef> BuildTable() {
  std::vector<TKeyDef> t;
  TableBuilder b(t);

  // The dialog loader skips SYS_MODE and SaveSettings does not write it, so only the full reload
  // fills it.
  b.Global("Tarnwick", "SYS_MODE", S, Num(0), kNotRead, false, GF(Tarnwick.SYS_MODE));

  b.Global("JIHO", "USE_JIHO", S, Num(0), Num(0), true, GF(Jiho.USE_JIHO));
  b.Global("JIHO", "USE_AJST", S, Num(0), Num(0), true, GF(Jiho.USE_AJST));
  b.Global("JIHO", "SNTPServer", T, Txt(kDefaultSntpServer), Txt(kDefaultSntpServer), true, GF(Jiho.SNTPServer));
  b.Global("JIHO", "AJST_DAY", I, Num(0), kNotRead, false, GF(Jiho.AJST_DAY));

  // Written keys first, in the order SaveSettings writes them.
  b.Account("POP3HostName", T, Txt(""), Txt(""), true, AF(POP3HostName));
  b.Account("USE_APOP", S, Num(0), Num(0), true, AF(USE_APOP));
  b.Account("POP3UserName", T, Txt(""), Txt(""), true, AF(POP3UserName));
  b.Account("POP3Display", T, Txt(""), Txt(""), true, AF(POP3Display));
  // The account rows all come before the MAIL rows, so every slot's NOTICE_OFF has been read by
  // the time AC_NOMES is.
  b.Account("NOTICE_OFF", I, Num(0), Num(0), true, AF(NOTICE_OFF), TKeyRule::NoticeOff);
  b.Account("POP3Password", T, Txt(""), Txt(""), true, AF(POP3Password), TKeyRule::Password);
  b.Account("PORT_NO", I, Num(110), Num(110), true, AF(PORT_NO));
  b.Account("CHK_CNT", I, Num(1), Num(1), true, AF(CHK_CNT));
  b.Account("TO_ONLY", S, Num(0), Num(0), true, AF(TO_ONLY));
  b.Account("ACI_OFF", S, Num(0), Num(0), true, AF(ACI_OFF));
  // Kept by the connection test, the check run or by hand.
  b.Account("TOP_PLUS", I, Num(0), Num(0), false, AF(TOP_PLUS));
  b.Account("COUNT_RV", I, Num(0), Num(0), false, AF(COUNT_RV));
  b.Account("UIDL_NON", I, Num(0), Num(0), false, AF(UIDL_NON));
  b.Account("NOOP_SEC", I, Num(45), Num(45), false, AF(NOOP_SEC));
  b.Account("COUNT_RND", I, Num(0), Num(0), false, AF(COUNT_RND));
  b.Account("UIDL_FLAG", I, Num(-1), kNotRead, false, AF(UIDL_FLAG));
  b.Account("LM_CONTINUE", I, Num(-1), Num(-1), false, AF(LM_CONTINUE), TKeyRule::LmContinue);
  b.Account("RETR_ONLY", I, Num(0), Num(0), false, AF(RETR_ONLY));
  b.Account("PRE_LOGIN", I, Num(0), Num(0), false, AF(PRE_LOGIN), TKeyRule::PreLogin);
  b.Account("MBOX_PATH", T, Txt(""), Txt(""), false, AF(MBOX_PATH));
  b.Account("MBOX_DELE", S, Num(0), Num(0), false, AF(MBOX_DELE));
  b.Account("ToGenMeado", T, Txt(""), kNotRead, false, AF(ToGenMeado));

  b.Global("MAIL", "MailCheckCnt", I, Num(15), Num(15), true, GF(Mail.MailCheckCnt));
  b.Global("MAIL", "MailStartUp", I, Num(30), Num(30), true, GF(Mail.MailStartUp));
  for (int n = 1; n <= 24; ++n) {
    // The dialogs start a new installation with the usual deny lists and rules switched on.
    bool dialogOn = n <= 8 || n == 16 || n == 17 || n == 19 || n == 23 || n == 24;
    // For example, an absent CHK_DEL_16 reads 1 in the dialog loader and 0 in the full reload,
    // while CHK_DEL_9 reads 0 in both.
    b.Global("MAIL", Numbered("CHK_DEL_", n, false), S, Num(0), Num(dialogOn ? 1 : 0), true,
             [n](TSettings& s, int) -> TFieldRef { return &s.Mail.CHK_DEL[n]; });
  }
  for (int n = 1; n <= 7; ++n) {
    int def = n <= 2 ? 1 : 0;  // sound and icon blinking on
    b.Global("MAIL", Numbered("CHK_NEW_", n, false), S, Num(def), Num(def), true,
             [n](TSettings& s, int) -> TFieldRef { return &s.Mail.CHK_NEW[n]; });
  }
  b.Global("MAIL", "LOG_CUT", S, Num(0), Num(1), true, GF(Mail.LOG_CUT));
  b.Global("MAIL", "LOG_SIZE", I, Num(50), Num(50), true, GF(Mail.LOG_SIZE));
  b.Global("MAIL", "RunNewMail", T, Txt(""), Txt(""), true, GF(Mail.RunNewMail));
  b.Global("MAIL", "RunDbClick", T, Txt(""), Txt(""), true, GF(Mail.RunDbClick));
  b.Global("MAIL", "RunExpErr", T, Txt(""), Txt(""), true, GF(Mail.RunExpErr));
  b.Global("MAIL", "DelExt", T, Txt(kDefaultDelExt), Txt(kDefaultDelExt), true, GF(Mail.DelExt), TKeyRule::DelExt);
  b.Global("MAIL", "Inyofu", T, Txt(">|"), Txt(">|"), true, GF(Mail.Inyofu));
  b.Global("MAIL", "MAIL_SIZE", I, Num(100), Num(100), true, GF(Mail.MAIL_SIZE));
  b.Global("MAIL", "HTML_NOMES", S, Num(0), Num(0), true, GF(Mail.HTML_NOMES));
  b.Global("MAIL", "H_LINES", I, Num(0), Num(0), true, GF(Mail.H_LINES));
  b.Global("MAIL", "B_LINES", I, Num(0), Num(0), true, GF(Mail.B_LINES));
  b.Global("MAIL", "POPUP_SEC", I, Num(0), Num(0), true, GF(Mail.POPUP_SEC));
  b.Global("MAIL", "HOST_REF", S, Num(0), Num(0), true, GF(Mail.HOST_REF));
  b.Global("MAIL", "SESS_CNT", I, Num(0), Num(0), true, GF(Mail.SESS_CNT));
  b.Global("MAIL", "FS_STOP", S, Num(0), Num(0), true, GF(Mail.FS_STOP));
  b.Global("MAIL", "AC_NOMES", S, Num(0), Num(0), true, GF(Mail.AC_NOMES), TKeyRule::AcNomes);
  b.Global("MAIL", "RunManualCheck", T, Txt(""), Txt(""), false, GF(Mail.RunManualCheck));
  b.Global("MAIL", "MBCS_CNT", I, Num(4), Num(4), false, GF(Mail.MBCS_CNT));

  // Only the full reload reads the CHARSET and MCJISET rows, and they are never saved; MCJISET
  // starts at CHK_00.
  for (int n = 1; n <= 21; ++n)
    b.Global("CHARSET", Numbered("CHK_", n, true), S, Num(0), kNotRead, false,
             [n](TSettings& s, int) -> TFieldRef { return &s.Charset.CHK[n]; });
  for (int n = 0; n <= 23; ++n)
    b.Global("MCJISET", Numbered("CHK_", n, true), S, Num(0), kNotRead, false,
             [n](TSettings& s, int) -> TFieldRef { return &s.Mcjiset.CHK[n]; });

  // These four rows form a run of their own, walked for slots 0 to 9 with all four keys per slot.
  b.Tool("RunAutoExe", T, Txt(""), TF(RunAutoExe));
  b.Tool("StrAutoExe", T, Txt(""), TF(StrAutoExe));
  b.Tool("AutoExeCnt", I, Num(0), TF(AutoExeCnt));
  b.Tool("USE_HIDE", S, Num(0), TF(USE_HIDE));

  b.Global("IE", "USE_IEMAX", S, Num(0), Num(0), true, GF(Ie.USE_IEMAX));

  b.Global("OTHER", "SKIP_END_MES", S, Num(0), Num(0), true, GF(Other.SKIP_END_MES));
  b.Global("OTHER", "RAM_SIZE", I, Num(12), Num(12), true, GF(Other.RAM_SIZE));
  b.Global("OTHER", "RAM_MES", S, Num(0), Num(0), true, GF(Other.RAM_MES));
  b.Global("OTHER", "DIAL_HANG", S, Num(0), Num(0), true, GF(Other.DIAL_HANG));
  b.Global("OTHER", "DIAL_USER", S, Num(0), Num(1), true, GF(Other.DIAL_USER));
  b.Global("OTHER", "TEXT_STOP", S, Num(0), Num(1), true, GF(Other.TEXT_STOP));
  // The full reload skips LIST_SEIRI, as it does CHKTIME_MIN below, so the field keeps what it
  // held. Only the dialog loader reads it, with default 2.
  b.Global("OTHER", "LIST_SEIRI", I, kNotRead, Num(2), true, GF(Other.LIST_SEIRI));
  b.Global("OTHER", "MENU_ICO", S, Num(0), Num(0), true, GF(Other.MENU_ICO));
  b.Global("OTHER", "ADMIN_PASS", S, Num(0), Num(0), true, GF(Other.ADMIN_PASS));

  for (int n = 1; n <= 11; ++n)
    b.Global("MENU_OFF", Numbered("MENU_", n, true), S, Num(0), Num(0), true,
             [n](TSettings& s, int) -> TFieldRef { return &s.MenuOff.MENU[n]; });

  b.Global("DEBUG", "LOG_HED", S, Num(0), Num(1), true, GF(Debug.LOG_HED));
  b.Global("DEBUG", "LOG_BODY", S, Num(0), Num(1), true, GF(Debug.LOG_BODY));
  b.Global("DEBUG", "LOG_BODY2", S, Num(0), Num(0), true, GF(Debug.LOG_BODY2));
  b.Global("DEBUG", "LOG_NEW", S, Num(0), Num(1), true, GF(Debug.LOG_NEW));
  b.Global("DEBUG", "NEW_CNT", I, Num(5), Num(5), true, GF(Debug.NEW_CNT));
  b.Global("DEBUG", "DEL_CNT", I, Num(5), Num(5), true, GF(Debug.DEL_CNT));
  b.Global("DEBUG", "CHKTIME_MIN", I, kNotRead, Num(3), true, GF(Debug.CHKTIME_MIN), TKeyRule::ChkTimeMin);
  b.Global("DEBUG", "NMAIL_LOG", S, Num(0), Num(0), true, GF(Debug.NMAIL_LOG));
  b.Global("DEBUG", "MENU_ANIM", S, Num(0), Num(0), true, GF(Debug.MENU_ANIM), TKeyRule::MenuAnim);
  b.Global("DEBUG", "TIME_OUT", I, Num(60), Num(60), true, GF(Debug.TIME_OUT), TKeyRule::TimeOut);
  b.Global("DEBUG", "RETRY_CNT", I, Num(2), Num(2), true, GF(Debug.RETRY_CNT));
  b.Global("DEBUG", "IDLE_CHK", S, Num(0), Num(0), true, GF(Debug.IDLE_CHK));
  b.Global("DEBUG", "BODY_TOP", S, Num(0), Num(0), true, GF(Debug.BODY_TOP));
  b.Global("DEBUG", "RESET_ON", S, Num(0), Num(0), true, GF(Debug.RESET_ON));
  b.Global("DEBUG", "HTOX_ON", S, Num(0), Num(0), true, GF(Debug.HTOX_ON));
  b.Global("DEBUG", "LOG_RV", S, Num(0), Num(0), true, GF(Debug.LOG_RV));
  b.Global("DEBUG", "DSKC_X", I, Num(-999999), Num(-999999), false, GF(Debug.DSKC_X));
  b.Global("DEBUG", "DSKC_Y", I, Num(-999999), Num(-999999), false, GF(Debug.DSKC_Y));
  b.Global("DEBUG", "POPH_X", I, Num(-999999), Num(-999999), false, GF(Debug.POPH_X));
  b.Global("DEBUG", "POPH_Y", I, Num(-999999), Num(-999999), false, GF(Debug.POPH_Y));
  b.Global("DEBUG", "AVRN_CLOSE", S, Num(0), kNotRead, false, GF(Debug.AVRN_CLOSE));
  b.Global("DEBUG", "REBOOT_AUTO", I, Num(-1), kNotRead, false, GF(Debug.REBOOT_AUTO));
  b.Global("DEBUG", "DELLOG_AUTO", I, Num(0), kNotRead, false, GF(Debug.DELLOG_AUTO), TKeyRule::DellogAuto);
  b.Global("DEBUG", "LIST_DRAW", S, Num(0), kNotRead, false, GF(Debug.LIST_DRAW));
  return t;
}

#undef GF
#undef AF
#undef TF

// Older versions limited the menu animation by default on Windows XP and later; the stored
// version tells whether this file was last written by one of them.
int MenuAnimDefault(const std::string& storedVersion) {
  // The comparison is byte-wise: "2.05" gives 1, while "2.31" and "2.1" give 0, because '1' sorts
  // after '0' at the third byte. With kWindowsVersion at 501, the second test always holds.
  return storedVersion.compare("2.06") <= 0 && kWindowsVersion >= 501 ? 1 : 0;
}

// Clamps an integer after it is read, by rule and loader, and writes to the file only for TimeOut.
// Examples: TIME_OUT 5 becomes 20 in either loader; PRE_LOGIN 45 becomes 30 and DELLOG_AUTO 2
// becomes 3 only in the full reload; CHKTIME_MIN 5 becomes 3 only in the dialog loader.
int ApplyIntegerRule(const TKeyDef& d, int v, TLoader loader, tarn::IniFile& ini, const std::string& section) {
  switch (d.rule) {
    case TKeyRule::TimeOut:
      // A shorter POP3 time-out gives up on slow servers in the middle of a mail; the raised value
      // is stored at once so that every window sees the same.
      if (v < 20) {
        v = 20;
        ini.WriteInteger(section, d.key, v);
      }
      break;
    case TKeyRule::PreLogin:
      if (loader == TLoader::Full && v > 30) v = 30;
      break;
    case TKeyRule::DellogAuto:
      if (loader == TLoader::Full) {
        if (v == 1 || v == 2) v = 3;
        if (v > 999) v = 999;
      }
      break;
    case TKeyRule::ChkTimeMin:
      if (loader == TLoader::Dialog && v != 1 && v != 2) v = 3;
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

// Account and Tool rows take their section from the slot; Global rows ignore the slot.
std::string TKeyDef::SectionFor(int slot) const {
  switch (scope) {
    case TKeyScope::Account:
      return AccountSection(slot);
    case TKeyScope::Tool:
      return ToolSection(slot);
    default:
      return section;
  }
}

const std::vector<TKeyDef>& SettingsKeyTable() {
  // A function-local static, so the table is built on the first call and shared afterwards; the
  // language guarantees one initialisation even with concurrent first calls.
  static const std::vector<TKeyDef> table = BuildTable();
  return table;
}

void ForEachSettingsKey(const std::function<void(const TKeyDef&, int slot)>& fn) {
  const std::vector<TKeyDef>& t = SettingsKeyTable();
  // Global rows are passed one at a time with slot 0. A non-global row starts a run that extends
  // over the following rows of the same scope, and the whole run repeats for slots 0 to 9. The 22
  // account rows give 220 calls, all of slot 0 before any of slot 1.
  for (size_t i = 0; i < t.size();) {
    if (t[i].scope == TKeyScope::Global) {
      fn(t[i], 0);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < t.size() && t[end].scope == t[i].scope) ++end;
    for (int slot = 0; slot < 10; ++slot)
      for (size_t k = i; k < end; ++k) fn(t[k], slot);
    i = end;
  }
}

void LoadSettingsKeys(tarn::IniFile& ini, TSettings& s, TLoader loader, const std::string& storedVersion) {
  // Set during this walk by any account's NOTICE_OFF above 0 and read later by AC_NOMES, which
  // depends on the account rows coming first.
  bool someAccountLimitsNotice = false;
  ForEachSettingsKey([&](const TKeyDef& d, int slot) {
    const TKeyDefault& def = loader == TLoader::Full ? d.full : d.dialog;
    // A row this loader does not read is skipped entirely, rule included.
    if (!def.read) return;
    const std::string section = d.SectionFor(slot);
    TFieldRef ref = d.field(s, slot);

    if (d.type == TKeyType::Text) {
      std::string v = ini.ReadString(section, d.key, def.text);
      // Decoding applies to whatever was read, the default included when the key is absent.
      if (d.rule == TKeyRule::Password) v = DecodeStoredPassword(v);
      if (d.rule == TKeyRule::DelExt) s.Mail.DelExtNormalised = NormaliseDelExt(v);
      *std::get<std::string*>(ref) = std::move(v);
      return;
    }

    int v;
    // The NOTICE_OFF flag decides only when AC_NOMES is absent; a stored value, even 0, wins. For
    // example, HOST_3 NOTICE_OFF=2 with no AC_NOMES gives 1.
    if (d.rule == TKeyRule::AcNomes && !ini.ValueExists(section, d.key)) {
      v = someAccountLimitsNotice ? 1 : 0;
    } else {
      int fallback = d.rule == TKeyRule::MenuAnim ? MenuAnimDefault(storedVersion) : def.number;
      v = ini.ReadInteger(section, d.key, fallback);
    }
    if (d.rule == TKeyRule::LmContinue && v == -1) v = ini.ReadInteger(section, "DOT_NON", 0);
    if (d.rule == TKeyRule::NoticeOff && v > 0) someAccountLimitsNotice = true;
    // Rules run after the fallbacks, so a clamped value can come from a default or from DOT_NON as
    // well as from the file.
    v = ApplyIntegerRule(d, v, loader, ini, section);

    // A switch stores 1 for any nonzero value, such as -1 or 7. The pointer kind must match the
    // row type, or std::get throws std::bad_variant_access.
    if (d.type == TKeyType::Switch)
      *std::get<uint8_t*>(ref) = v != 0 ? 1 : 0;
    else
      *std::get<int*>(ref) = v;
  });
}
