#include "pop3/encword.h"

#include <new>
#include <span>
#include <vector>

#include "platform/cp932.h"
#include "platform/strutil.h"
#include "pop3/codecs.h"
#include "pop3/headerutil.h"
#include "pop3/kanjicode.h"

namespace {

bool ContainsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size()) {
      unsigned char a = static_cast<unsigned char>(hay[i + k]), b = static_cast<unsigned char>(needle[k]);
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
      if (a != b) break;
      ++k;
    }
    if (k == needle.size()) return true;
  }
  return false;
}

// Mailers that wrote the label "ISO-2202-JP" (a misspelling seen in the wild) put quoted-printable
// JIS in it: the word's wrapper goes and its payload stays in place, like the substitution
// s/=\?ISO-2202-JP\?Q\?([^\?]*)\?=/$1/gi. Returns true when something was unwrapped.
bool UnwrapIso2202Words(std::string& text) {
  static constexpr std::string_view kOpen = "=?ISO-2202-JP?Q?";
  std::string out;
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    bool open = text.size() - i >= kOpen.size() && tarn::EqualsNoCase(std::string_view(text).substr(i, kOpen.size()), kOpen);
    if (open) {
      size_t p = i + kOpen.size();
      while (p < text.size() && text[p] != '?') ++p;
      if (p + 1 < text.size() && text[p + 1] == '=') {
        out.append(text, i + kOpen.size(), p - (i + kOpen.size()));
        i = p + 2;
        changed = true;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  if (changed) text.swap(out);
  return changed;
}

// Charset names and their registered aliases. `alias` marks the names that the label routes of
// DecodeHeaderLine do not know, which are rewritten to `canonical` first.
struct CharsetName {
  std::string_view name;
  TMimeCharsetCode code;
  bool alias;
};
constexpr CharsetName kCharsetNames[] = {
    {"iso-2022-jp", MimeCharsetIso2022Jp, false}, {"csISO2022JP", MimeCharsetIso2022Jp, true},
    {"euc-jp", MimeCharsetEucJp, false},          {"x-euc-jp", MimeCharsetEucJp, true},
    {"csEUCPkdFmtJapanese", MimeCharsetEucJp, true}, {"eucjp", MimeCharsetEucJp, true},
    {"shift_jis", MimeCharsetShiftJis, false},    {"shift-jis", MimeCharsetShiftJis, false},
    {"windows-31j", MimeCharsetShiftJis, true},   {"cp932", MimeCharsetShiftJis, true},
    {"ms_kanji", MimeCharsetShiftJis, true},      {"x-sjis", MimeCharsetShiftJis, true},
    {"csShiftJIS", MimeCharsetShiftJis, true},    {"sjis", MimeCharsetShiftJis, true},
    {"utf-7", MimeCharsetUtf7, false},            {"unicode-1-1-utf-7", MimeCharsetUtf7, false},
    {"utf-8", MimeCharsetUtf8, false},
};

const CharsetName* FindCharsetName(std::string_view name) {
  for (const CharsetName& n : kCharsetNames)
    if (tarn::EqualsNoCase(name, n.name)) return &n;
  return nullptr;
}

// Rewrites the labels of encoded words that carry an alias ("=?windows-31j?B?") to the name the
// label routes know ("=?SHIFT_JIS?B?"); other words and text stay as they are.
void RewriteCharsetAliases(std::string& text) {
  static constexpr std::string_view kCanonical[] = {"ISO-2022-JP", "EUC-JP", "SHIFT_JIS"};
  for (size_t at = text.find("=?"); at != std::string::npos; at = text.find("=?", at + 2)) {
    size_t start = at + 2, end = text.find('?', start);
    if (end == std::string::npos) return;
    bool word = end + 2 < text.size() && text[end + 2] == '?' &&
                std::string_view("BbQq").find(text[end + 1]) != std::string_view::npos;
    const CharsetName* n = word ? FindCharsetName(std::string_view(text).substr(start, end - start)) : nullptr;
    if (!n || !n->alias) continue;
    std::string_view canonical = n->code == MimeCharsetIso2022Jp ? kCanonical[0]
                                 : n->code == MimeCharsetEucJp   ? kCanonical[1]
                                                                 : kCanonical[2];
    text.replace(start, end - start, canonical);
  }
}

}  // namespace

TMimeCharsetCode MimeCharsetOfName(std::string_view name) {
  const CharsetName* n = FindCharsetName(name);
  return n ? n->code : MimeCharsetNone;
}

int RemoveSpacesInEncodedWords(std::string_view line, std::string& out) {
  if (line.find("=?") == std::string_view::npos || line.find("?=") == std::string_view::npos ||
      !ContainsNoCase(line, "?b?"))
    return 0;
  std::string result;
  result.reserve(line.size());
  int state = 0;
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    char c = line[i];
    switch (state) {
      case 0:
        if (c == '=' && i + 1 < n && line[i + 1] == '?') state = 1;
        break;
      case 1:
        if ((c == 'b' || c == 'B') && i > 0 && line[i - 1] == '?' && i + 1 < n && line[i + 1] == '?') state = 2;
        break;
      case 2:
        state = 3;
        break;
      case 3:
        if (c == '?' && i + 1 < n && line[i + 1] == '=') state = 0;
        break;
    }
    if (c == ' ' && (state == 2 || state == 3)) continue;
    result.push_back(c);
  }
  out.swap(result);
  return 1;
}

int ConvertWithJconv(std::string_view in, std::string& out, TMimeCharsetCode code) {
  std::string utf8;
  if (code == MimeCharsetUtf7) {
    if (!tarn::IconvConvert(in, "UTF-7", "UTF-8", utf8)) return 1;
  } else if (code == MimeCharsetUtf8) {
    if (!tarn::IsValidUtf8(in)) return 1;  // refused, as the Windows converter did
    utf8.assign(in);
  } else {
    return 1;
  }
  ConvertUtf8ToSjis(utf8, out);
  return 0;
}

namespace {

// An encoded word "=?label?X?payload?=" at text[at] whose label is one of labels (any case).
bool ParseWordOf(std::string_view text, size_t at, std::span<const std::string_view> labels,
                 EncodedWordPiece& word, std::string_view& label, bool& base64) {
  if (text.compare(at, 2, "=?") != 0) return false;
  size_t start = at + 2, q = text.find('?', start);
  if (q == std::string_view::npos || q + 2 >= text.size() || text[q + 2] != '?') return false;
  const char enc = text[q + 1];
  if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return false;
  label = text.substr(start, q - start);
  bool known = false;
  for (std::string_view l : labels) known = known || tarn::EqualsNoCase(label, l);
  size_t end = text.find("?=", q + 3);
  if (!known || end == std::string_view::npos) return false;
  word = {text.substr(at, end + 2 - at), text.substr(q + 3, end - q - 3)};
  base64 = enc == 'B' || enc == 'b';
  return true;
}

// Decodes, in place, the encoded words of one UTF-7 or UTF-8 label family; the rest of the line
// stays as it is. Each run of adjacent words of one label and encoding is converted by itself
// (ConvertWordRun): that keeps a line that also holds Shift-JIS (from words of other charsets
// decoded before) intact, where one conversion of the whole line would refuse it as invalid UTF-8.
// Blanks between two converted words vanish; a word that cannot be converted stays as it came.
// Returns false when no word was converted.
bool ConvertUnicodeWords(std::string& text, TMimeCharsetCode code) {
  static constexpr std::string_view kUtf7[] = {"UTF-7", "UNICODE-1-1-UTF-7"}, kUtf8[] = {"UTF-8"};
  const std::span<const std::string_view> labels =
      code == MimeCharsetUtf7 ? std::span<const std::string_view>(kUtf7) : std::span<const std::string_view>(kUtf8);
  auto convert = [code](std::string_view bytes, std::string& converted) {
    return ConvertWithJconv(bytes, converted, code) == 0;
  };
  std::string out;
  bool any = false, lastConverted = false;
  size_t blanksAt = std::string::npos;  // where the blanks after the last converted run begin in out
  size_t i = 0;
  while (i < text.size()) {
    EncodedWordPiece word;
    std::string_view label;
    bool base64;
    if (!ParseWordOf(text, i, labels, word, label, base64)) {
      const char c = text[i++];
      out.push_back(c);
      if (c != ' ' && c != '\t') lastConverted = false;
      continue;
    }
    // The run: further words of the same label and encoding after nothing but blanks.
    std::vector<EncodedWordPiece> run{word};
    size_t next = i + word.source.size();
    for (;;) {
      size_t after = text.find_first_not_of(" \t", next);
      EncodedWordPiece more;
      std::string_view moreLabel;
      bool moreBase64;
      if (after == std::string::npos || !ParseWordOf(text, after, labels, more, moreLabel, moreBase64) ||
          !tarn::EqualsNoCase(moreLabel, label) || moreBase64 != base64)
        break;
      run.push_back(more);
      next = after + more.source.size();
    }
    const size_t runAt = out.size();
    const bool converted = ConvertWordRun(run, base64, convert, out);
    if (converted && lastConverted) out.erase(blanksAt, runAt - blanksAt);  // blanks between words vanish
    any = any || converted;
    lastConverted = converted;
    blanksAt = out.size();
    i = next;
  }
  if (any) text.swap(out);
  return any;
}

// The last step of the header-line and body conversions: JIS text left after the labelled steps (an
// unlabelled or mislabelled part) is converted all the same. When any step changed the text, it goes
// to `out` with CR LF line breaks and the result is true; otherwise `out` is left alone.
bool FinishConversion(std::string& current, std::string& buf, size_t size, bool changed, std::string& out) {
  if (HasJisKanjiEscape(current) &&
      ConvertKanjiString(KanjiClassJis, current, KanjiClassSjis, buf, size) == 1) {
    current.swap(buf);
    changed = true;
  }
  if (!changed) return false;
  out = NormalizeLineBreaks(current);
  return true;
}

// A body without a charset: UTF-8, and EUC-JP as detection classes it (never the ambiguous class),
// are converted; Shift-JIS stays as it is (half-width katakana included), and so does text that
// detection cannot place. True with the converted text in out.
bool ConvertUnlabelledBody(const std::string& text, std::string& out, size_t size) {
  const int cls = ChooseKanjiClass(text, KanjiClassUnknown);
  if (cls == KanjiClassUtf8) return ConvertWithJconv(text, out, MimeCharsetUtf8) == 0;
  return cls == KanjiClassEuc && ConvertKanjiString(KanjiClassEuc, text, KanjiClassSjis, out, size) == 1;
}

}  // namespace

int ConvertEncodedWordCharset(std::string_view line, std::string& out, TMimeCharsetCode code) {
  std::string text(line);
  switch (code) {
    case MimeCharsetUtf7:
    case MimeCharsetUtf8:
      // Matched under their own labels, so a word that cannot be converted stays as it came.
      if (!ConvertUnicodeWords(text, code)) return -1;
      out.swap(text);
      return 1;
    case MimeCharsetEucJp:
      StrReplaceAllNoCase(text, "?EUC-JP?", "?ISO-2022-JP?");
      break;
    case MimeCharsetShiftJis:
      StrReplaceAllNoCase(text, "?SHIFT_JIS?", "?ISO-2022-JP?");
      StrReplaceAllNoCase(text, "?SHIFT-JIS?", "?ISO-2022-JP?");
      break;
    default:
      return -1;
  }
  // The code is detected after decoding, so a mislabelled payload still comes out right; the label
  // decides only where EUC-JP and Shift-JIS both read the payload.
  std::string decoded;
  const int labelClass = code == MimeCharsetEucJp ? KanjiClassEuc : KanjiClassSjis;
  if (DecodeMimeHeaderLabelled(text, decoded, text.size() + 1024, KanjiClassSjis, labelClass) != 1) return -1;
  out.swap(decoded);
  return 1;
}

bool DecodeHeaderLine(std::string& line) {
  if (line.empty()) return false;
  try {
    std::string current = line, buf;
    bool changed = false;
    const size_t size = KanjiWorkBufferSize(line.size());
    RewriteCharsetAliases(current);
    if (current.find("=?") != std::string::npos && RemoveSpacesInEncodedWords(current, buf) == 1) {
      current.swap(buf);
      changed = true;
    }
    if (DecodeMimeHeader(current, buf, size, KanjiClassSjis) == 1) {
      current.swap(buf);
      changed = true;
    }
    if (ContainsNoCase(current, "?ISO-2202-JP?Q?")) {
      UnwrapIso2202Words(current);
      if (QuotedPrintableDecode(current, buf, size) != -1) {
        current.swap(buf);
        if (ConvertKanjiString(KanjiClassJis, current, KanjiClassSjis, buf, size) == 1) current.swap(buf);
        changed = true;
      }
    }
    static const struct {
      const char* label;
      TMimeCharsetCode code;
    } kLabels[] = {{"?utf-7?", MimeCharsetUtf7},       {"?unicode-1-1-utf-7?", MimeCharsetUtf7},
                   {"?utf-8?", MimeCharsetUtf8},       {"?euc-jp?", MimeCharsetEucJp},
                   {"?shift_jis?", MimeCharsetShiftJis}, {"?shift-jis?", MimeCharsetShiftJis}};
    for (const auto& l : kLabels) {
      if (ContainsNoCase(current, l.label) && ConvertEncodedWordCharset(current, buf, l.code) == 1) {
        current.swap(buf);
        changed = true;
      }
    }
    return FinishConversion(current, buf, size, changed, line);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ConvertBodyCharset(std::string& text, TMimeCharsetCode code) {
  try {
    std::string current = text, buf;
    bool changed = false;
    const size_t size = KanjiWorkBufferSize(text.size());
    if (code == MimeCharsetIso2022Jp || code == MimeCharsetEucJp) {
      int cls = code == MimeCharsetIso2022Jp ? KanjiClassJis : KanjiClassEuc;
      if (ConvertKanjiString(cls, current, KanjiClassSjis, buf, size) == 1) {
        current.swap(buf);
        changed = true;
      }
    } else if (code == MimeCharsetUtf7 || code == MimeCharsetUtf8) {
      if (ConvertWithJconv(current, buf, code) == 0) {
        current.swap(buf);
        changed = true;
      }
    }
    if (code == MimeCharsetNone && !HasJisKanjiEscape(current) && ConvertUnlabelledBody(current, buf, size)) {
      current.swap(buf);
      changed = true;
    }
    return FinishConversion(current, buf, size, changed, text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
