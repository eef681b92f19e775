/*
 * Decides whether a mail's charset falls under a blocked language. A fixed table of MIME charset
 * names, indexed once by lower-cased name, maps each main name to the Windows code page of its
 * language, while alias entries point to a main name. CharsetNameOf cuts the name out of a text
 * after "charset=", CharsetCodePage resolves it through the aliases, and IsBlockedCharset compares
 * the resulting code page with the 21 switch code pages. The settings overload only copies the
 * switches out of the settings record and then runs the same test.
 */
#include "judge/charsettest.h"

#include <algorithm>
#include <unordered_map>

#include "platform/cp932.h"
#include "settings/settings.h"

// Position k belongs to switch CHK[k + 1], so the order must match the settings record: 932 at
// index 2 is CHK_03, and 1252 at index 8 is CHK_09. Code pages found in the table but missing here
// can never be blocked, such as 10001 (x-mac-japanese), 437, 850 and 1361 (Johab).
const std::array<int, 21> kCharsetSwitchCodePages = {50932, 50949, 932,  950,  949,  936,  852,
                                                     866,   1252,  1250, 1254, 1257, 1251, 1256,
                                                     1253,  1255,  1200, 1258, 874,  50000, 50001};

namespace {

// The MIME charset database of Windows as the judging needs it: each main name with the code page
// of its language ("Codepage", not the encoding's own number: iso-2022-jp and euc-jp are 932 like
// shift_jis), and the alias names that point to a main name ("AliasForCharset").
struct CharsetEntry {
  const char* name;
  // Zero marks the entry as an alias, so the lookup moves on to aliasOf instead of returning.
  int codePage;        // 0 for an alias
  // Read only when codePage is 0; it is looked up again by its lower-cased text, so its letter
  // case need not match the main entry's.
  const char* aliasOf; // main name of an alias
};

// Keys are compared after ASCII lower-casing. If two names lower-case to the same key, emplace
// keeps the earlier entry and the later one is never found.
const CharsetEntry kCharsets[] = {
    // Japanese
    {"_autodetect", 50932, nullptr},
    {"_autodetect_all", 50001, nullptr},
    {"_autodetect_kr", 50949, nullptr},
    {"_iso-2022-jp$ESC", 932, nullptr},
    {"_iso-2022-jp$SIO", 932, nullptr},
    {"iso-2022-jp", 932, nullptr},
    {"csISO2022JP", 0, "iso-2022-jp"},
    {"shift_jis", 932, nullptr},
    {"shift-jis", 0, "shift_jis"},
    {"sjis", 0, "shift_jis"},
    {"x-sjis", 0, "shift_jis"},
    {"ms_Kanji", 0, "shift_jis"},
    {"csShiftJIS", 0, "shift_jis"},
    {"csWindows31J", 0, "shift_jis"},
    {"x-ms-cp932", 0, "shift_jis"},
    {"windows-31j", 0, "shift_jis"},
    {"cp932", 0, "shift_jis"},
    {"euc-jp", 932, nullptr},
    {"x-euc-jp", 0, "euc-jp"},
    {"x-euc", 0, "euc-jp"},
    {"csEUCPkdFmtJapanese", 0, "euc-jp"},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", 0, "euc-jp"},
    {"x-mac-japanese", 10001, nullptr},
    // Chinese
    {"big5", 950, nullptr},
    {"cn-big5", 0, "big5"},
    {"csbig5", 0, "big5"},
    {"x-x-big5", 0, "big5"},
    {"big5-hkscs", 0, "big5"},
    {"gb2312", 936, nullptr},
    {"chinese", 0, "gb2312"},
    {"CN-GB", 0, "gb2312"},
    {"csGB2312", 0, "gb2312"},
    {"csGB231280", 0, "gb2312"},
    {"csISO58GB231280", 0, "gb2312"},
    {"GB_2312-80", 0, "gb2312"},
    {"GB231280", 0, "gb2312"},
    {"GB2312-80", 0, "gb2312"},
    {"GBK", 0, "gb2312"},
    {"iso-ir-58", 0, "gb2312"},
    {"euc-cn", 0, "gb2312"},
    {"x-euc-cn", 0, "gb2312"},
    {"cp936", 0, "gb2312"},
    {"gb18030", 936, nullptr},
    {"hz-gb-2312", 936, nullptr},
    {"x-cp20936", 936, nullptr},
    {"x-cp50227", 936, nullptr},
    {"x-Chinese-CNS", 950, nullptr},
    {"x-Chinese-Eten", 950, nullptr},
    // Korean
    {"ks_c_5601-1987", 949, nullptr},
    {"ks_c_5601", 0, "ks_c_5601-1987"},
    {"ks_c_5601_1987", 0, "ks_c_5601-1987"},
    {"ks_c_5601-1989", 0, "ks_c_5601-1987"},
    {"KSC_5601", 0, "ks_c_5601-1987"},
    {"KSC5601", 0, "ks_c_5601-1987"},
    {"korean", 0, "ks_c_5601-1987"},
    {"csKSC56011987", 0, "ks_c_5601-1987"},
    {"iso-ir-149", 0, "ks_c_5601-1987"},
    {"cp949", 0, "ks_c_5601-1987"},
    {"euc-kr", 949, nullptr},
    {"csEUCKR", 0, "euc-kr"},
    {"iso-2022-kr", 949, nullptr},
    {"csISO2022KR", 0, "iso-2022-kr"},
    {"Johab", 1361, nullptr},
    // DOS code pages
    {"ibm852", 852, nullptr},
    {"cp852", 0, "ibm852"},
    {"ibm866", 866, nullptr},
    {"cp866", 0, "ibm866"},
    {"ibm437", 437, nullptr},
    {"cp437", 0, "ibm437"},
    {"ibm737", 737, nullptr},
    {"ibm775", 775, nullptr},
    {"ibm850", 850, nullptr},
    {"ibm857", 857, nullptr},
    {"ibm861", 861, nullptr},
    {"ibm869", 869, nullptr},
    {"DOS-720", 1256, nullptr},
    {"DOS-862", 1255, nullptr},
    {"DOS-874", 874, nullptr},
    // Western European
    {"iso-8859-1", 1252, nullptr},
    {"iso_8859-1", 0, "iso-8859-1"},
    {"iso_8859-1:1987", 0, "iso-8859-1"},
    {"iso8859-1", 0, "iso-8859-1"},
    {"iso-ir-100", 0, "iso-8859-1"},
    {"ibm819", 0, "iso-8859-1"},
    {"cp819", 0, "iso-8859-1"},
    {"csISOLatin1", 0, "iso-8859-1"},
    {"l1", 0, "iso-8859-1"},
    {"latin1", 0, "iso-8859-1"},
    {"iso-8859-15", 1252, nullptr},
    {"iso_8859-15", 0, "iso-8859-15"},
    {"csISOLatin9", 0, "iso-8859-15"},
    {"l9", 0, "iso-8859-15"},
    {"latin9", 0, "iso-8859-15"},
    {"windows-1252", 1252, nullptr},
    {"x-ansi", 0, "windows-1252"},
    {"cp1252", 0, "windows-1252"},
    {"us-ascii", 1252, nullptr},
    {"ascii", 0, "us-ascii"},
    {"us", 0, "us-ascii"},
    {"ANSI_X3.4-1968", 0, "us-ascii"},
    {"ANSI_X3.4-1986", 0, "us-ascii"},
    {"cp367", 0, "us-ascii"},
    {"csASCII", 0, "us-ascii"},
    {"IBM367", 0, "us-ascii"},
    {"ISO_646.irv:1991", 0, "us-ascii"},
    {"ISO646-US", 0, "us-ascii"},
    {"iso-ir-6", 0, "us-ascii"},
    {"x-IA5", 1252, nullptr},
    {"x-mac-roman", 10000, nullptr},
    {"macintosh", 0, "x-mac-roman"},
    // Central European
    {"iso-8859-2", 1250, nullptr},
    {"iso_8859-2", 0, "iso-8859-2"},
    {"iso_8859-2:1987", 0, "iso-8859-2"},
    {"iso-ir-101", 0, "iso-8859-2"},
    {"csISOLatin2", 0, "iso-8859-2"},
    {"l2", 0, "iso-8859-2"},
    {"latin2", 0, "iso-8859-2"},
    {"windows-1250", 1250, nullptr},
    {"x-cp1250", 0, "windows-1250"},
    {"cp1250", 0, "windows-1250"},
    // Turkish
    {"iso-8859-3", 1254, nullptr},
    {"iso_8859-3", 0, "iso-8859-3"},
    {"iso_8859-3:1988", 0, "iso-8859-3"},
    {"iso-ir-109", 0, "iso-8859-3"},
    {"csISOLatin3", 0, "iso-8859-3"},
    {"l3", 0, "iso-8859-3"},
    {"latin3", 0, "iso-8859-3"},
    {"iso-8859-9", 1254, nullptr},
    {"iso_8859-9", 0, "iso-8859-9"},
    {"iso_8859-9:1989", 0, "iso-8859-9"},
    {"iso-ir-148", 0, "iso-8859-9"},
    {"csISOLatin5", 0, "iso-8859-9"},
    {"l5", 0, "iso-8859-9"},
    {"latin5", 0, "iso-8859-9"},
    {"windows-1254", 1254, nullptr},
    {"cp1254", 0, "windows-1254"},
    // Baltic
    {"iso-8859-4", 1257, nullptr},
    {"iso_8859-4", 0, "iso-8859-4"},
    {"iso_8859-4:1988", 0, "iso-8859-4"},
    {"iso-ir-110", 0, "iso-8859-4"},
    {"csISOLatin4", 0, "iso-8859-4"},
    {"l4", 0, "iso-8859-4"},
    {"latin4", 0, "iso-8859-4"},
    {"iso-8859-13", 1257, nullptr},
    {"windows-1257", 1257, nullptr},
    {"cp1257", 0, "windows-1257"},
    // Cyrillic
    {"iso-8859-5", 1251, nullptr},
    {"iso_8859-5", 0, "iso-8859-5"},
    {"iso_8859-5:1988", 0, "iso-8859-5"},
    {"iso-ir-144", 0, "iso-8859-5"},
    {"csISOLatinCyrillic", 0, "iso-8859-5"},
    {"cyrillic", 0, "iso-8859-5"},
    {"koi8-r", 1251, nullptr},
    {"csKOI8R", 0, "koi8-r"},
    {"koi", 0, "koi8-r"},
    {"koi8", 0, "koi8-r"},
    {"koi8r", 0, "koi8-r"},
    {"koi8-ru", 1251, nullptr},
    {"koi8-u", 1251, nullptr},
    {"windows-1251", 1251, nullptr},
    {"x-cp1251", 0, "windows-1251"},
    {"cp1251", 0, "windows-1251"},
    // Arabic
    {"iso-8859-6", 1256, nullptr},
    {"iso_8859-6", 0, "iso-8859-6"},
    {"iso_8859-6:1987", 0, "iso-8859-6"},
    {"iso-ir-127", 0, "iso-8859-6"},
    {"csISOLatinArabic", 0, "iso-8859-6"},
    {"arabic", 0, "iso-8859-6"},
    {"ECMA-114", 0, "iso-8859-6"},
    {"ASMO-708", 1256, nullptr},
    {"windows-1256", 1256, nullptr},
    {"cp1256", 0, "windows-1256"},
    // Greek
    {"iso-8859-7", 1253, nullptr},
    {"iso_8859-7", 0, "iso-8859-7"},
    {"iso_8859-7:1987", 0, "iso-8859-7"},
    {"iso-ir-126", 0, "iso-8859-7"},
    {"csISOLatinGreek", 0, "iso-8859-7"},
    {"greek", 0, "iso-8859-7"},
    {"greek8", 0, "iso-8859-7"},
    {"ECMA-118", 0, "iso-8859-7"},
    {"ELOT_928", 0, "iso-8859-7"},
    {"windows-1253", 1253, nullptr},
    {"cp1253", 0, "windows-1253"},
    // Hebrew
    {"iso-8859-8", 1255, nullptr},
    {"iso_8859-8", 0, "iso-8859-8"},
    {"iso_8859-8:1988", 0, "iso-8859-8"},
    {"iso-ir-138", 0, "iso-8859-8"},
    {"csISOLatinHebrew", 0, "iso-8859-8"},
    {"hebrew", 0, "iso-8859-8"},
    {"visual", 0, "iso-8859-8"},
    {"ISO-8859-8 Visual", 0, "iso-8859-8"},
    {"iso-8859-8-i", 1255, nullptr},
    {"logical", 0, "iso-8859-8-i"},
    {"windows-1255", 1255, nullptr},
    {"cp1255", 0, "windows-1255"},
    // Unicode
    {"unicode", 1200, nullptr},
    {"utf-16", 0, "unicode"},
    {"ucs-2", 0, "unicode"},
    {"iso-10646-ucs-2", 0, "unicode"},
    {"unicodeFFFE", 1200, nullptr},
    {"utf-7", 1200, nullptr},
    {"unicode-1-1-utf-7", 0, "utf-7"},
    {"unicode-2-0-utf-7", 0, "utf-7"},
    {"csUnicode11UTF7", 0, "utf-7"},
    {"x-unicode20utf7", 0, "utf-7"},
    {"utf-8", 1200, nullptr},
    {"unicode-1-1-utf-8", 0, "utf-8"},
    {"unicode-2-0-utf-8", 0, "utf-8"},
    {"x-unicode20utf8", 0, "utf-8"},
    // Vietnamese, Thai, user-defined
    {"windows-1258", 1258, nullptr},
    {"cp1258", 0, "windows-1258"},
    {"windows-874", 874, nullptr},
    {"TIS-620", 0, "windows-874"},
    {"iso-8859-11", 0, "windows-874"},
    {"x-user-defined", 50000, nullptr},
};

// The index is built on the first call as a function-local static, which the language initialises
// exactly once, and is reused afterwards. It holds pointers into kCharsets, which lives for the
// whole program.
const std::unordered_map<std::string, const CharsetEntry*>& CharsetIndex() {
  static const auto index = [] {
    std::unordered_map<std::string, const CharsetEntry*> m;
    for (const auto& e : kCharsets) m.emplace(tarn::LowerAscii(e.name), &e);
    return m;
  }();
  return index;
}

// Bytes that may appear in a charset name. The first other byte, such as ";", a blank, CR or NUL,
// ends the name. A double quote counts as a name byte, so a quoted name passes through and the
// quotes are dropped later.
bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '"' || c == '$' ||
         c == '-' || c == '.' || c == ':' || c == '_';
}

}  // namespace

// Example: "SJIS" becomes "sjis", which is an alias of "shift_jis", which carries 932. A chain
// longer than 8 hops also yields 0.
int CharsetCodePage(std::string_view name) {
  std::string key = tarn::LowerAscii(name);
  // An alias chain is followed a bounded number of times, so a table error can never loop.
  for (int hops = 0; hops < 8; ++hops) {
    auto it = CharsetIndex().find(key);
    if (it == CharsetIndex().end()) return 0;
    if (it->second->codePage != 0) return it->second->codePage;
    // An entry with neither a code page nor an alias is treated as unknown, giving 0.
    if (!it->second->aliasOf) return 0;
    key = tarn::LowerAscii(it->second->aliasOf);
  }
  return 0;
}

// The search runs on a lower-cased copy so that "Charset=" also matches. The offset it returns is
// then used on the original text, because ASCII lower-casing keeps every byte in its place, which
// is why the name keeps the case it was written in.
std::string CharsetNameOf(std::string_view text) {
  std::string lower = tarn::LowerAscii(text);
  size_t p = tarn::FindDbcs(lower, "charset=");
  if (p == std::string::npos) return {};
  std::string name;
  // Example: from `charset="utf-8"; format=flowed` the loop reads `"utf-8"` and stops at ";",
  // giving utf-8. A quote does not end the name, so `"a"b` gives "ab".
  for (size_t i = p + 8; i < text.size() && IsNameByte(text[i]); ++i)
    if (text[i] != '"') name += text[i];
  // Anything after 1023 bytes is dropped.
  if (name.size() > 1023) name.resize(1023);
  return name;
}

// Returns true only when the name is known and the switch of its code page is on. Unknown names,
// empty names and texts without "charset=" all return false.
bool IsBlockedCharset(std::string_view text, const std::array<uint8_t, 21>& switches, std::string& nameOut,
                      size_t nameCapacity) {
  std::string name = CharsetNameOf(text);
  // nameOut is filled before the verdict, even when the result is false. With the default capacity
  // of 51200 the 1023-byte name is never shortened, and a capacity of 0 leaves nameOut empty.
  nameOut = name.substr(0, nameCapacity > 0 ? nameCapacity - 1 : 0);
  int codePage = CharsetCodePage(name);
  // A code page of 0 means the name is unknown, so nothing is blocked.
  if (codePage == 0) return false;
  // Example: "latin1" resolves to iso-8859-1 and then to 1252, which sits at index 8, so the
  // result is switches[8], that is CHK_09.
  for (size_t k = 0; k < kCharsetSwitchCodePages.size(); ++k)
    if (kCharsetSwitchCodePages[k] == codePage && switches[k]) return true;
  return false;
}

// The form argument is not used. The switches are copied from CHK[1] to CHK[21] only, and CHK[0]
// is never read.
bool IsBlockedCharset(Ttrnmain&, std::string_view text, std::string& nameOut, size_t nameCapacity) {
  std::array<uint8_t, 21> switches{};
  for (size_t k = 0; k < switches.size(); ++k) switches[k] = Settings().Charset.CHK[k + 1];
  return IsBlockedCharset(text, switches, nameOut, nameCapacity);
}
