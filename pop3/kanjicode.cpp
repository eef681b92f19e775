#include "pop3/kanjicode.h"

#include <algorithm>
#include <cstdint>

#include "platform/cp932.h"
#include "platform/strutil.h"

namespace {

constexpr int kEsc = 0x1B;
constexpr int kSO = 0x0E;  // JIS7 katakana shift
constexpr int kSI = 0x0F;

// Half-width katakana 0xA1-0xDF (and their 7-bit forms 0x21-0x5F inside a JIS kana stretch) as
// JIS X 0208 row and cell: 。「」、・ヲァィゥェォャュョッーアイウエオ ... ワン゛゜
constexpr uint8_t kKana[63][2] = {
    {1, 3},  {1, 54}, {1, 55}, {1, 2},  {1, 6},  {5, 82}, {5, 1},  {5, 3},  {5, 5},  {5, 7},
    {5, 9},  {5, 67}, {5, 69}, {5, 71}, {5, 35}, {1, 28}, {5, 2},  {5, 4},  {5, 6},  {5, 8},
    {5, 10}, {5, 11}, {5, 13}, {5, 15}, {5, 17}, {5, 19}, {5, 21}, {5, 23}, {5, 25}, {5, 27},
    {5, 29}, {5, 31}, {5, 33}, {5, 36}, {5, 38}, {5, 40}, {5, 42}, {5, 43}, {5, 44}, {5, 45},
    {5, 46}, {5, 47}, {5, 50}, {5, 53}, {5, 56}, {5, 59}, {5, 62}, {5, 63}, {5, 64}, {5, 65},
    {5, 66}, {5, 68}, {5, 70}, {5, 72}, {5, 73}, {5, 74}, {5, 75}, {5, 76}, {5, 77}, {5, 79},
    {5, 83}, {1, 11}, {1, 12}};

// Index 0-62 of a katakana byte in either form, -1 for any other byte.
int KanaIndex(int c) {
  if (c >= 0xA1 && c <= 0xDF) return c - 0xA1;
  if (c >= 0x21 && c <= 0x5F) return c - 0x21;
  return -1;
}
bool IsJisByte(int c) { return c >= 0x21 && c <= 0x7E; }
bool IsEucByte(int c) { return c >= 0xA1 && c <= 0xFE; }
bool IsSjisLead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsSjisTrail(int c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Shift-JIS pair -> JIS X 0208 row and cell; false for a lead outside rows 1-94 (user-defined and
// vendor characters) or a bad trail.
bool SjisToRowCell(int lead, int trail, int& row, int& cell) {
  int rank;
  if (lead >= 0x81 && lead <= 0x9F) rank = lead - 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) rank = lead - 0xC0;
  else return false;
  if (trail >= 0x40 && trail <= 0x7E) { row = 2 * rank - 1; cell = trail - 0x3F; }
  else if (trail >= 0x80 && trail <= 0x9E) { row = 2 * rank - 1; cell = trail - 0x40; }
  else if (trail >= 0x9F && trail <= 0xFC) { row = 2 * rank; cell = trail - 0x9E; }
  else return false;
  return true;
}

// Composition of a katakana (by index) with a following voiced (1) or semi-voiced (2) mark: the
// number of cells to add, 0 when the pair does not combine. ｶ-ﾄ and ﾊ-ﾎ take ﾞ; ﾊ-ﾎ take ﾟ.
int ComposeStep(int kanaIndex, int mark) {
  int code = kanaIndex + 0xA1;
  bool kaToTo = code >= 0xB6 && code <= 0xC4;
  bool haToHo = code >= 0xCA && code <= 0xCE;
  if (mark == 1 && (kaToTo || haToHo)) return 1;
  if (mark == 2 && haToHo) return 2;
  return 0;
}

// 1 for a voiced mark, 2 for a semi-voiced mark, 0 otherwise.
int MarkKind(int c, bool sevenBit) {
  if (c == 0xDE || (sevenBit && c == 0x5E)) return 1;
  if (c == 0xDF || (sevenBit && c == 0x5F)) return 2;
  return 0;
}

}  // namespace

KanjiCode::KanjiCode() = default;

void KanjiCode::SetNewline(int kind) {
  if (kind == KanjiNewlineLf) newline_ = "\n";
  else if (kind == KanjiNewlineCr) newline_ = "\r";
  else if (kind == KanjiNewlineCrLf) newline_ = "\r\n";
}

void KanjiCode::SetSubstitution(bool on) { substitution_ = on; }

// ---------------------------------------------------------------- input

size_t KanjiCode::AttachInputString(std::string_view text) {
  data_ = text;
  pos_ = 0;
  inFile_ = nullptr;
  pendingCr_ = false;
  pushedCount_ = 0;
  return text.size();
}

size_t KanjiCode::AttachInputFile(std::FILE* f) {
  block_.assign(kKanjiFileBlock, '\0');
  size_t n = f ? std::fread(block_.data(), 1, kKanjiFileBlock, f) : 0;
  block_.resize(n);
  data_ = block_;
  pos_ = 0;
  inFile_ = f;
  pendingCr_ = false;
  pushedCount_ = 0;
  return n;
}

void KanjiCode::ResetInputFile(std::FILE* f) {
  block_.clear();
  data_ = {};
  pos_ = 0;
  inFile_ = f;
  pendingCr_ = false;
  pushedCount_ = 0;
}

int KanjiCode::NextRaw() {
  if (pos_ < data_.size()) return static_cast<unsigned char>(data_[pos_++]);
  if (inFile_) {
    int c = std::getc(inFile_);
    return c == EOF ? -1 : c;
  }
  return -1;
}

// CR, LF and CR LF each reach the converters as one LF. The CR flag outlives a pushed-back byte, so
// an LF that follows a pushed-back CR is still skipped.
int KanjiCode::ReadInputChar() {
  if (pushedCount_ > 0) return pushed_[--pushedCount_];
  int c = NextRaw();
  if (pendingCr_) {
    pendingCr_ = false;
    if (c == '\n') c = NextRaw();
  }
  if (c == '\r') {
    pendingCr_ = true;
    return '\n';
  }
  return c;
}

void KanjiCode::UnreadInputChar(int c) {
  if (c < 0 || pushedCount_ >= 8) return;
  pushed_[pushedCount_++] = c;
}

// ---------------------------------------------------------------- output

void KanjiCode::SetOutputBuffer(std::string* buf, size_t size) {
  outFile_ = nullptr;
  outBuf_ = buf;
  outLimit_ = size ? size - 1 : 0;
  if (buf) buf->clear();
  overflow_ = false;
}

void KanjiCode::SetOutputFile(std::FILE* f) {
  outBuf_ = nullptr;
  outFile_ = f;
  overflow_ = false;
}

void KanjiCode::PutOutputChar(int c) {
  if (outFile_) {
    if (std::putc(c, outFile_) == EOF) overflow_ = true;
    return;
  }
  if (outBuf_ && outBuf_->size() < outLimit_) {
    outBuf_->push_back(static_cast<char>(c));
    return;
  }
  overflow_ = true;
}

void KanjiCode::PutOutputString(std::string_view s) {
  if (outFile_) {
    if (std::fwrite(s.data(), 1, s.size(), outFile_) != s.size()) overflow_ = true;
    return;
  }
  if (outBuf_ && outBuf_->size() + s.size() <= outLimit_) {
    outBuf_->append(s);
    return;
  }
  overflow_ = true;
}

void KanjiCode::PutAsIs(int c) {
  if (outKind_ == KanjiClassJis && c < 0x80) JisToAscii();
  if (c == '\n') PutNewline();
  else PutOutputChar(c);
}

void KanjiCode::JisToAscii() {
  if (jisOut_ != 0) {
    PutOutputString("\x1B(B");
    jisOut_ = 0;
  }
}

void KanjiCode::PutRowCell(int row, int cell) {
  if (substitution_ && row == 3) {  // full-width digits and Latin letters as ASCII
    if (outKind_ == KanjiClassJis) JisToAscii();
    PutOutputChar(cell + 0x20);
    return;
  }
  switch (outKind_) {
    case KanjiClassJis:
      if (jisOut_ != 1) {
        PutOutputString("\x1B$B");
        jisOut_ = 1;
      }
      PutOutputChar(row + 0x20);
      PutOutputChar(cell + 0x20);
      break;
    case KanjiClassEuc:
      PutOutputChar(row + 0xA0);
      PutOutputChar(cell + 0xA0);
      break;
    default: {
      int lead = (row + 1) / 2 + 0x80;
      if (lead > 0x9F) lead += 0x40;
      int trail = (row & 1) ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
      PutOutputChar(lead);
      PutOutputChar(trail);
      break;
    }
  }
}

void KanjiCode::PutX0212(int b1, int b2) {
  if (outKind_ == KanjiClassJis) {
    if (jisOut_ != 2) {
      PutOutputString("\x1B$(D");
      jisOut_ = 2;
    }
    PutOutputChar(b1 & 0x7F);
    PutOutputChar(b2 & 0x7F);
  } else if (outKind_ == KanjiClassEuc) {
    PutOutputChar(0x8F);
    PutOutputChar(b1 | 0x80);
    PutOutputChar(b2 | 0x80);
  } else {
    // CP932 holds some JIS X 0212 characters among its IBM extensions; the others have no form.
    std::string sjis;
    if (tarn::JisX0212ToCp932((b1 & 0x7F) - 0x20, (b2 & 0x7F) - 0x20, sjis)) PutOutputString(sjis);
    else PutGeta();
  }
}

// Writes the katakana c widened to full width, combined with a following mark where one exists. A
// following byte that is no applicable mark is left for the next character.
void KanjiCode::PutKana(int c, bool sevenBitMarks) {
  int idx = KanaIndex(c);
  int row = kKana[idx][0], cell = kKana[idx][1];
  int next = ReadInputChar();
  int step = ComposeStep(idx, MarkKind(next, sevenBitMarks));
  if (step) cell += step;
  else UnreadInputChar(next);
  PutRowCell(row, cell);
}

// ---------------------------------------------------------------- escapes

// Reads the designation after an ESC. The sequences of mail are ESC $ B, ESC $ @ (two-byte),
// ESC ( B, ESC ( J (one-byte), ESC ( I (katakana), ESC $ ( D (JIS X 0212) and the announcement
// ESC & @ before ESC $ B. A stray ESC (line noise, a cut sequence) must not swallow the text after
// it: the bytes read after it are given back to be read as text and the result is -1.
int KanjiCode::ParseJisEscape() {
  int seen[3];
  int n = 0;
  auto giveBack = [&] {
    while (n > 0) UnreadInputChar(seen[--n]);
    return -1;
  };
  auto next = [&] {
    int c = ReadInputChar();
    if (c >= 0) seen[n++] = c;
    return c;
  };
  for (;;) {
    n = 0;
    int c = next();
    if (c == '(') {
      int d = next();
      if (d == 'B' || d == 'J') return JisModeAscii;
      if (d == 'I') return JisModeKana;
      return giveBack();
    }
    if (c == '$') {
      int d = next();
      if (d == '@' || d == 'B') return JisModeKanji;
      if (d == '(' && next() == 'D') return JisModeX0212;
      return giveBack();
    }
    if (c == '&') {
      if (next() != '@') return giveBack();
      // JIS X 0208-1990 announcement: the designation follows as its own escape.
      n = 0;
      if (next() != kEsc) {
        giveBack();
        return 0;
      }
      continue;
    }
    return giveBack();
  }
}

// ---------------------------------------------------------------- converters

void KanjiCode::Begin(int outKind) {
  outKind_ = outKind;
  jisOut_ = 0;
}

void KanjiCode::Finish() {
  if (outKind_ == KanjiClassJis) JisToAscii();
}

// 7-bit JIS in. In two-byte mode a byte that cannot start a pair (a line end left in two-byte mode,
// a blank, an 8-bit byte) is written as itself and the mode stays, as nkf, iconv and Python's codec
// do: a mailer that forgot "ESC ( B" before the line end usually goes on in two-byte mode on the
// next line. A pair broken by such a byte, an escape or the end of the text becomes the geta mark
// and the breaking byte is then handled as itself, so nothing after it is lost. 8-bit bytes in
// one-byte mode pass unchanged: a Shift-JIS body mislabelled ISO-2022-JP survives the conversion.
// SI returns to the set that was in force before SO (two-byte mode after "ESC $ B ... SO ... SI").
void KanjiCode::FromJis() {
  constexpr int kModeSoKana = 8;
  int mode = JisModeAscii, g0 = JisModeAscii;
  for (int c; (c = ReadInputChar()) >= 0;) {
    if (c == kEsc) {
      int m = ParseJisEscape();
      if (m < 0) {
        PutAsIs(c);  // no escape sequence: the ESC stays as it stands, the text after it is read
      } else if (m > 0) {
        mode = m;
        if (mode != JisModeKana) g0 = mode;
      }
      continue;
    }
    if (c == kSO) {
      mode = kModeSoKana;
      continue;
    }
    if (c == kSI) {
      mode = g0;
      continue;
    }
    if (mode == JisModeAscii) {
      PutAsIs(c);
    } else if (mode == JisModeKanji || mode == JisModeX0212) {
      if (!IsJisByte(c)) {
        PutAsIs(c);
        continue;
      }
      int c2 = ReadInputChar();
      if (!IsJisByte(c2)) {
        PutGeta();
        UnreadInputChar(c2);
      } else if (mode == JisModeKanji) {
        PutRowCell(c - 0x20, c2 - 0x20);
      } else {
        PutX0212(c, c2);
      }
    } else if (KanaIndex(c) >= 0) {  // ESC ( I or SO stretch: 7-bit or 8-bit katakana
      PutKana(c, true);
    } else {
      PutAsIs(c);
    }
  }
  Finish();
}

void KanjiCode::PutEucKana(int c) {
  int idx = KanaIndex(c);
  int row = kKana[idx][0], cell = kKana[idx][1];
  int next = ReadInputChar();
  if (next == 0x8E) {
    int mark = ReadInputChar();
    int step = ComposeStep(idx, MarkKind(mark, false));
    if (step) {
      cell += step;
    } else {
      UnreadInputChar(mark);
      UnreadInputChar(next);
    }
  } else {
    UnreadInputChar(next);
  }
  PutRowCell(row, cell);
}

// EUC-JP in. A pair or SS2/SS3 sequence cut short becomes the geta mark and the byte that cut it is
// handled as itself.
void KanjiCode::FromEuc(bool dropStray) {
  for (int c; (c = ReadInputChar()) >= 0;) {
    if (c < 0x80) {
      PutAsIs(c);
    } else if (c == 0x8E) {  // SS2: half-width katakana
      int k = ReadInputChar();
      if (k >= 0xA1 && k <= 0xDF) {
        PutEucKana(k);
      } else {
        PutGeta();
        UnreadInputChar(k);
      }
    } else if (c == 0x8F) {  // SS3: JIS X 0212
      int b1 = ReadInputChar();
      if (!IsEucByte(b1)) {
        PutGeta();
        UnreadInputChar(b1);
        continue;
      }
      int b2 = ReadInputChar();
      if (!IsEucByte(b2)) {
        PutGeta();
        UnreadInputChar(b2);
        continue;
      }
      PutX0212(b1, b2);
    } else if (IsEucByte(c)) {
      int c2 = ReadInputChar();
      if (IsEucByte(c2)) {
        PutRowCell(c - 0xA0, c2 - 0xA0);
      } else {
        PutGeta();
        UnreadInputChar(c2);
      }
    } else if (!dropStray) {
      PutOutputChar(c);
    }
  }
  Finish();
}

// Shift-JIS in. A lead byte without a trail byte is dropped and the byte after it (a line end, say)
// is handled as itself. Pairs outside JIS X 0208 (user-defined and vendor characters) stay as they
// are in Shift-JIS output (they are CP932 characters) and become the geta mark in EUC or JIS.
void KanjiCode::FromSjis(bool dropStray) {
  for (int c; (c = ReadInputChar()) >= 0;) {
    if (c < 0x80) {
      PutAsIs(c);
    } else if (c >= 0xA1 && c <= 0xDF) {
      PutKana(c, false);
    } else if (IsSjisLead(c)) {
      int t = ReadInputChar();
      if (!IsSjisTrail(t)) {
        UnreadInputChar(t);
        continue;
      }
      int row, cell;
      if (SjisToRowCell(c, t, row, cell)) {
        if (outKind_ == KanjiClassSjis && !(substitution_ && row == 3)) {
          PutOutputChar(c);
          PutOutputChar(t);
        } else {
          PutRowCell(row, cell);
        }
      } else if (outKind_ == KanjiClassSjis) {
        PutOutputChar(c);
        PutOutputChar(t);
      } else {
        PutGeta();
      }
    } else if (!dropStray) {
      PutOutputChar(c);
    }
  }
  Finish();
}

void KanjiCode::ConvertJisToSjis() { Begin(KanjiClassSjis); FromJis(); }
void KanjiCode::ConvertJisToEuc() { Begin(KanjiClassEuc); FromJis(); }
void KanjiCode::NormalizeJis() { Begin(KanjiClassJis); FromJis(); }
void KanjiCode::ConvertEucToSjis() { Begin(KanjiClassSjis); FromEuc(false); }
void KanjiCode::NormalizeEuc() { Begin(KanjiClassEuc); FromEuc(true); }
void KanjiCode::ConvertEucToJis() { Begin(KanjiClassJis); FromEuc(false); }
void KanjiCode::NormalizeSjis() { Begin(KanjiClassSjis); FromSjis(true); }
void KanjiCode::ConvertSjisToEuc() { Begin(KanjiClassEuc); FromSjis(false); }
void KanjiCode::ConvertSjisToJis() { Begin(KanjiClassJis); FromSjis(false); }

void KanjiCode::CopyInput() {
  for (int c; (c = ReadInputChar()) >= 0;) PutOutputChar(c);
}

int KanjiCode::Dispatch(int inClass, int outKind) {
  if (outKind < KanjiClassJis || outKind > KanjiClassSjis) return -1;
  switch (inClass) {
    case KanjiClassAscii:
      CopyInput();
      return 0;
    case KanjiClassJis:
      if (outKind == KanjiClassJis) NormalizeJis();
      else if (outKind == KanjiClassEuc) ConvertJisToEuc();
      else ConvertJisToSjis();
      break;
    case KanjiClassEuc:
      if (outKind == KanjiClassJis) ConvertEucToJis();
      else if (outKind == KanjiClassEuc) NormalizeEuc();
      else ConvertEucToSjis();
      break;
    case KanjiClassSjis:
      if (outKind == KanjiClassJis) ConvertSjisToJis();
      else if (outKind == KanjiClassEuc) ConvertSjisToEuc();
      else NormalizeSjis();
      break;
    default:
      return -1;  // ambiguous, broken, binary and unknown texts are never converted
  }
  return overflow_ ? -1 : 1;
}

int KanjiCode::ConvertString(int inClass, std::string_view src, int outKind, std::string& out,
                             size_t outSize) {
  if (!src.empty() && src.size() <= 2 && (src[0] == '\r' || src[0] == '\n')) {
    out.assign(src.substr(0, outSize ? outSize - 1 : 0));
    return 0;
  }
  AttachInputString(src);
  if (inClass == KanjiClassUnknown) inClass = ClassifyKanjiCode(Detect(0, outKind, nullptr));
  SetOutputBuffer(&out, outSize);
  out.reserve(std::min(outSize, src.size() + src.size() / 4 + 16));
  return Dispatch(inClass, outKind);
}

int KanjiCode::ChooseClass(std::string_view text, int labelClass) {
  AttachInputString(text);
  const int detected = ClassifyKanjiCode(Detect(0, -1, nullptr));
  if (detected == KanjiClassJis || (eucReads_ && !sjisReads_)) return detected;
  bool multiByte = false;
  if (tarn::IsValidUtf8(text, &multiByte) && multiByte) return KanjiClassUtf8;
  if (eucReads_ && sjisReads_ && (labelClass == KanjiClassEuc || labelClass == KanjiClassSjis)) return labelClass;
  return detected;
}

int KanjiCode::ConvertMailText(int labelClass, std::string_view src, int outKind, std::string& out,
                               size_t outSize) {
  const int cls = ChooseClass(src, labelClass);
  if (cls != KanjiClassUtf8) return ConvertString(cls, src, outKind, out, outSize);
  out.clear();
  if (outKind != KanjiClassSjis) return -1;
  std::string sjis;
  ConvertUtf8ToSjis(src, sjis);
  if (sjis.size() >= outSize) {  // the part that fits, as a converter leaves it
    out.assign(tarn::CutBytes(sjis, outSize ? outSize - 1 : 0));
    return -1;
  }
  out.swap(sjis);
  return 1;
}

// ---------------------------------------------------------------- detection

namespace {

// One pass of the four detectors over a block of bytes.
struct Detectors {
  struct Rec {
    int result = -1, state = 1, count = 0, weight = 0, errors = 0;
    bool x0212 = false, kana = false;
  };
  int asciiResult = -1, asciiState = 1;
  Rec jis, euc, sjis;

  static void Error(Rec& r) {
    r.result = -1;
    r.state = 0;
  }
  static bool Printable(int c) { return c >= 0x20 && c <= 0x7E; }
  static bool Control(int c) { return c < 0x20 || c == 0x7F; }

  void Feed(int c) {
    if (asciiState == 1) {
      if (Printable(c)) asciiResult = 1;
      else if (c >= 0x80) { asciiResult = -1; asciiState = 0; }
    }
    FeedJis(c);
    FeedEuc(c);
    FeedSjis(c);
  }

  void FeedJis(int c) {
    Rec& r = jis;
    switch (r.state) {
      case 0: ++r.errors; r.state = 1; break;
      case 1: if (c == kEsc) r.state = 2; else if (c >= 0x80) Error(r); break;
      case 2:
        if (c == '$') r.state = 3;
        else if (c == '(') r.state = 4;
        else if (c == '&') r.state = 11;
        else Error(r);
        break;
      case 3:
        if (c == '@') { r.state = 5; r.result = r.kana ? 6 : r.x0212 ? 7 : 5; }
        else if (c == 'B') { r.state = 5; r.result = r.kana ? 10 : r.x0212 ? 11 : 9; }
        else if (c == '(') r.state = 10;
        else Error(r);
        break;
      case 4:
        if (c == 'J') { r.state = 7; if (r.result == -1) r.result = 2; }
        else if (c == 'B') r.state = 7;
        else if (c == 'I') { r.state = 8; r.kana = true; r.result = 3; }
        else Error(r);
        break;
      case 5:
        if (c == kEsc) r.state = 2;
        else if (IsJisByte(c)) r.state = 6;
        else if (c == kSO) r.state = 8;
        else Error(r);
        break;
      case 6:
        if (IsJisByte(c)) { r.state = 5; ++r.count; }
        else Error(r);
        break;
      case 7: if (c == kEsc) r.state = 2; else if (c >= 0x80) Error(r); break;
      case 8:
        if (c == kEsc) r.state = 2;
        else if (c == kSI) r.state = 5;
        else if (!(c >= 0x21 && c <= 0x5F)) Error(r);
        break;
      case 10:
        if (c == 'D') {
          r.state = 5;
          r.x0212 = true;
          r.result = r.result == 5 ? 7 : r.result == 9 ? 11 : 4;
        } else {
          Error(r);
        }
        break;
      case 11: if (c == '@') r.state = 12; else Error(r); break;
      case 12:
        if (c == kEsc) { r.state = 2; r.result = r.x0212 ? 14 : 13; }
        else Error(r);
        break;
    }
  }

  void FeedEuc(int c) {
    Rec& r = euc;
    switch (r.state) {
      case 0: ++r.errors; r.state = 1; break;
      case 1:
        if (c < 0x80) break;
        if (IsEucByte(c)) r.state = 2;
        else if (c == 0x8E) r.state = 3;
        else if (c == 0x8F) r.state = 4;
        else Error(r);
        break;
      case 2:
        if (IsEucByte(c)) { r.state = 1; ++r.count; r.weight += 2; r.result = r.x0212 ? 17 : 16; }
        else Error(r);
        break;
      case 3:
        if (c >= 0xA1 && c <= 0xDF) { r.state = 1; r.weight += 3; r.result = 16; }
        else Error(r);
        break;
      case 4: if (IsEucByte(c)) r.state = 5; else Error(r); break;
      case 5:
        if (IsEucByte(c)) { r.state = 1; ++r.count; r.weight += 3; r.x0212 = true; r.result = 17; }
        else Error(r);
        break;
    }
  }

  // Lead bytes 0xFA-0xFC are the IBM extensions of CP932 (髙 FB FC, 﨑 FA B1, ⅰ FA 40): everyday
  // characters of Japanese names, so a text holding them is Shift-JIS, not binary data.
  void FeedSjis(int c) {
    Rec& r = sjis;
    switch (r.state) {
      case 0: ++r.errors; r.state = 1; break;
      case 1:
        if (c < 0x80) break;
        if (c >= 0xA1 && c <= 0xDF) { r.weight += 1; r.result = 19; }
        else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) || (c >= 0xFA && c <= 0xFC)) r.state = 2;
        else Error(r);
        break;
      case 2:
        if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC)) {
          r.state = 1; ++r.count; r.weight += 2; r.result = 19;
        } else {
          Error(r);
        }
        break;
    }
  }

  // The detector read the whole text without error and ended between characters.
  static bool ReadsAll(const Rec& r) { return r.result != -1 && r.errors == 0 && r.state == 1; }

  // The damage test and the decision. Returns -2 when the block was all ASCII (so a file reader may
  // look at the next block), else the type.
  int Decide() {
    auto ratio = [](const Rec& r) { return r.errors * 100 / r.count; };
    if (jis.errors && jis.count) {
      bool light = ratio(jis) < 12;
      if (jis.result >= 5 && jis.result <= 7) jis.result = light ? 8 : 21;
      else if (jis.result >= 9 && jis.result <= 11) jis.result = light ? 12 : 21;
      else if (jis.result >= 13 && jis.result <= 14) jis.result = light ? 15 : 21;
    } else if (sjis.result != -1 && sjis.errors && sjis.count) {
      sjis.result = ratio(sjis) < 12 ? 20 : 21;
    } else if (euc.result != -1 && euc.errors && euc.count) {
      euc.result = ratio(euc) < 12 ? 18 : 21;
    }
    if (jis.result == -1 && euc.result == -1 && sjis.result == -1 && asciiResult == 1) return -2;
    if (euc.result != -1 && sjis.result != -1) {
      if (euc.weight != sjis.weight) return euc.weight > sjis.weight ? euc.result : sjis.result;
      if (euc.count != sjis.count) return euc.count > sjis.count ? euc.result : sjis.result;
      return KanjiTypeEucOrSjis;
    }
    if (euc.result != -1) return euc.result;
    if (sjis.result != -1) return sjis.result;
    if (jis.result != -1) return jis.result;
    return asciiResult;
  }
};

}  // namespace

TKanjiCodeType KanjiCode::Detect(int fileMode, int outKind, std::FILE* outFile) {
  for (;;) {
    Detectors d;
    for (unsigned char c : data_) d.Feed(c);
    int type = d.Decide();
    eucReads_ = Detectors::ReadsAll(d.euc);
    sjisReads_ = Detectors::ReadsAll(d.sjis);
    if (type != -2) return static_cast<TKanjiCodeType>(type);
    bool fileBlock = fileMode == 1 && inFile_ && data_.size() == kKanjiFileBlock && data_.data() == block_.data();
    if (!fileBlock) return KanjiTypeAscii;
    // An escape cut by the block end: the file is JIS from there on.
    if (data_.find('\x1B') != std::string_view::npos) return KanjiTypeNewJis;
    // An all-ASCII block of a file: pass it on, line ends as the newline text (a CR LF cut by the
    // block end stays one line end), and decide by the next block.
    if (outKind != -1 && outFile) {
      for (unsigned char c : data_) {
        bool skip = pendingCr_ && c == '\n';
        pendingCr_ = c == '\r';
        if (skip) continue;
        if (c == '\r' || c == '\n') std::fputs(newline_.c_str(), outFile);
        else std::putc(c, outFile);
      }
    }
    bool cr = pendingCr_;
    AttachInputFile(inFile_);
    pendingCr_ = cr;
  }
}

TKanjiCodeClass ClassifyKanjiCode(int type) {
  switch (type) {
    case 0: return KanjiClassAmbiguous;
    case 1: return KanjiClassAscii;
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 13: case 14:
      return KanjiClassJis;
    case 16: case 17: return KanjiClassEuc;
    case 19: return KanjiClassSjis;
    case 8: case 12: case 15: case 18: case 20: return KanjiClassBroken;
    case 21: return KanjiClassBinary;
    default: return KanjiClassUnknown;
  }
}

const char* KanjiCodeName(int type, bool longNames) {
  static const char* const kShort[] = {
      "euc-jp/sjis", "ascii", "jisx0201(roma)", "jisx0201(kana)", "jisx0212", "oldjis",
      "oldjis+jisx0201", "oldjis+jisx0212", "oldjis(broken)", "newjis", "newjis+jisx0201",
      "newjis+jisx0212", "newjis(broken)", "jis1990", "jis1990+jisx0212", "jis1990(broken)",
      "euc-jp", "euc-jp+jisx0212", "euc-jp(broken)", "sjis", "sjis(broken)", "data"};
  static const char* const kLong[] = {
      "Japanese EUC or Shift-JIS", "ASCII", "JIS X 0201-1976 (roma)", "JIS X 0201-1976 (kana)",
      "JIS X 0212-1990", "JIS C 6226-1978", "JIS C 6226-1978 with JIS X 0201 (kana)",
      "JIS C 6226-1978 with JIS X 0212-1990", "JIS C 6226-1978 with some BROKEN codes",
      "JIS X 0208-1983", "JIS X 0208-1983 with JIS X 0201 (kana)",
      "JIS X 0208-1983 with JIS X 0212-1990", "JIS X 0208-1983 with some BROKEN codes",
      "JIS X 0208-1990", "JIS X 0208-1990 with JIS X 0212-1990",
      "JIS X 0208-1990 with some BROKEN codes", "Japanese EUC", "Japanese EUC with JIS X 0212-1990",
      "Japanese EUC with some BROKEN codes", "Shift-JIS", "Shift-JIS with some BROKEN codes",
      "Binary Data"};
  if (type < 0 || type > 21) return longNames ? "Unknown" : "unknown";
  return longNames ? kLong[type] : kShort[type];
}

// ---------------------------------------------------------------- files

int KanjiCode::ConvertFile(int inClass, std::FILE* in, int outKind, std::FILE* out) {
  AttachInputFile(in);
  SetOutputFile(out);
  if (inClass == KanjiClassUnknown) inClass = ClassifyKanjiCode(Detect(1, outKind, out));
  int r = Dispatch(inClass, outKind);
  if (out && std::fflush(out) != 0) return -1;
  return r;
}

// ---------------------------------------------------------------- the module instance

KanjiCode& KanjiCodeModule() {
  static KanjiCode k;
  return k;
}

void ResetKanjiCodeModule() {
  KanjiCode& k = KanjiCodeModule();
  k.SetNewline(KanjiNewlineLf);
  k.SetSubstitution(false);
  k.AttachInputString({});
  k.SetOutputBuffer(nullptr, 0);
}

void SetKanjiNewline(int kind) { KanjiCodeModule().SetNewline(kind); }
void SetKanjiSubstitution(bool on) { KanjiCodeModule().SetSubstitution(on); }

int ConvertKanjiString(int inClass, std::string_view src, int outKind, std::string& out, size_t outSize) {
  return KanjiCodeModule().ConvertString(inClass, src, outKind, out, outSize);
}

int DispatchKanjiConversion(int inClass, int outKind) { return KanjiCodeModule().Dispatch(inClass, outKind); }

TKanjiCodeType DetectKanjiCode(int fileMode, int outKind, std::FILE* outFile) {
  return KanjiCodeModule().Detect(fileMode, outKind, outFile);
}

int ConvertKanjiMailText(int labelClass, std::string_view src, int outKind, std::string& out, size_t outSize) {
  return KanjiCodeModule().ConvertMailText(labelClass, src, outKind, out, outSize);
}

int ChooseKanjiClass(std::string_view text, int labelClass) {
  return KanjiCodeModule().ChooseClass(text, labelClass);
}

void ConvertUtf8ToSjis(std::string_view utf8, std::string& out) {
  static constexpr std::string_view kJisForms[][2] = {
      {"\xE3\x80\x9C", "\xEF\xBD\x9E"},  // WAVE DASH -> FULLWIDTH TILDE
      {"\xE2\x80\x96", "\xE2\x88\xA5"},  // DOUBLE VERTICAL LINE -> PARALLEL TO
      {"\xE2\x88\x92", "\xEF\xBC\x8D"},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
      {"\xE2\x80\x94", "\xE2\x80\x95"},  // EM DASH -> HORIZONTAL BAR
      {"\xC2\xA2", "\xEF\xBF\xA0"},      // CENT SIGN -> FULLWIDTH CENT SIGN
      {"\xC2\xA3", "\xEF\xBF\xA1"},      // POUND SIGN -> FULLWIDTH POUND SIGN
      {"\xC2\xAC", "\xEF\xBF\xA2"},      // NOT SIGN -> FULLWIDTH NOT SIGN
  };
  std::string text(utf8);
  for (const auto& f : kJisForms) StrReplaceEachOnceBytes(text, f[0], f[1]);
  tarn::Utf8ToCp932(text, out);
}

bool HasJisKanjiEscape(std::string_view text) {
  return text.find("\x1B$B") != std::string_view::npos || text.find("\x1B$@") != std::string_view::npos;
}

int DetectStringKanjiClass(std::string_view text) {
  KanjiCode& k = KanjiCodeModule();
  k.AttachInputString(text);
  return ClassifyKanjiCode(k.Detect(0, -1, nullptr));
}

int DetectFileKanjiClass(std::FILE* f) {
  KanjiCode& k = KanjiCodeModule();
  k.AttachInputFile(f);
  return ClassifyKanjiCode(k.Detect(1, -1, nullptr));
}

void PrintKanjiCodeName(int type, bool longNames) { std::printf("%s\n", KanjiCodeName(type, longNames)); }

void PrintFileKanjiCode(std::FILE* f, bool longNames) {
  KanjiCode& k = KanjiCodeModule();
  k.AttachInputFile(f);
  PrintKanjiCodeName(k.Detect(1, -1, nullptr), longNames);
}

int ConvertFile(int inClass, std::FILE* in, int outKind, std::FILE* out) {
  return KanjiCodeModule().ConvertFile(inClass, in, outKind, out);
}

std::FILE* OpenConvertedFile(const char* name, int outKind) {
  std::FILE* in = name ? std::fopen(name, "rb") : nullptr;
  if (!in) return nullptr;
  std::FILE* tmp = std::tmpfile();
  if (!tmp) {
    std::fclose(in);
    return nullptr;
  }
  int r = ConvertFile(KanjiClassUnknown, in, outKind, tmp);
  if (r == 0) {  // nothing to convert: hand out the file itself
    std::fclose(tmp);
    std::rewind(in);
    return in;
  }
  std::fclose(in);
  if (r < 0) {
    std::fclose(tmp);
    return nullptr;
  }
  std::rewind(tmp);
  return tmp;
}

void CloseConvertedFile(std::FILE* f) {
  if (f) std::fclose(f);
}
