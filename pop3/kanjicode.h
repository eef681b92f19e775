// KanjiCode: detection of the Japanese code of a text and conversion between 7-bit JIS
// (ISO-2022-JP and its older and newer escape variants), EUC-JP and Shift-JIS (CP932).
//
// Mail arrives in any of the three codes; the rest of the program stores, shows and matches
// Shift-JIS only, so the program asks for conversions to Shift-JIS. The conversions to JIS and EUC
// and the file entry points belong to the module too.
//
// Half-width katakana are always widened to the full-width katakana of JIS X 0208, a following
// voiced or semi-voiced mark combined into one character where one exists (ｶﾞ -> ガ, ﾊﾟ -> パ).
// Characters of JIS X 0212 that CP932 holds (彅, 昱, ￤ among its IBM extensions) are written in their
// CP932 form; the others have no Shift-JIS form and become the geta mark (〓, 0x81 0xAC).
//
// The module works over one input (a text or a file, read byte by byte with CR and CR LF folded to
// LF), one output sink (a bounded buffer or a file, with an overflow flag), the newline text written
// for every line end and the substitution switch. That state is module-wide, as the program uses it:
// one conversion at a time on the GUI thread. The free functions below work on the one process-wide
// `KanjiCode` instance; tests and benchmarks may use their own instance.
//
// Broken input never makes a converter read past its input or write past its sink, and never puts a
// NUL byte into the output: a malformed pair becomes the geta mark and the byte that broke it (a
// line end, an escape) is handled as itself, so a line left in two-byte mode keeps its line end and
// everything after it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Coarse class of a text: chooses the converter. As an output kind, 2 JIS, 3 EUC, 4 Shift-JIS.
enum TKanjiCodeClass : int {
  KanjiClassUnknown = -1,  // as an input class: detect it
  KanjiClassAmbiguous = 0,
  KanjiClassAscii = 1,
  KanjiClassJis = 2,
  KanjiClassEuc = 3,
  KanjiClassSjis = 4,
  KanjiClassBroken = 5,
  KanjiClassBinary = 6,
  KanjiClassUtf8 = 7,  // never detected: ChooseClass gives it for mail text in UTF-8
};

// The 22 detected code types (-1 unknown).
enum TKanjiCodeType : int {
  KanjiTypeUnknown = -1,
  KanjiTypeEucOrSjis = 0,
  KanjiTypeAscii = 1,
  KanjiTypeJisRoman = 2,       // JIS X 0201-1976 (roma)
  KanjiTypeJisKana = 3,        // JIS X 0201-1976 (kana)
  KanjiTypeJisX0212 = 4,
  KanjiTypeOldJis = 5,         // JIS C 6226-1978 (ESC $ @)
  KanjiTypeOldJisKana = 6,
  KanjiTypeOldJisX0212 = 7,
  KanjiTypeOldJisBroken = 8,
  KanjiTypeNewJis = 9,         // JIS X 0208-1983 (ESC $ B)
  KanjiTypeNewJisKana = 10,
  KanjiTypeNewJisX0212 = 11,
  KanjiTypeNewJisBroken = 12,
  KanjiTypeJis1990 = 13,       // JIS X 0208-1990 (ESC & @ ESC $ B)
  KanjiTypeJis1990X0212 = 14,
  KanjiTypeJis1990Broken = 15,
  KanjiTypeEuc = 16,
  KanjiTypeEucX0212 = 17,
  KanjiTypeEucBroken = 18,
  KanjiTypeSjis = 19,
  KanjiTypeSjisBroken = 20,
  KanjiTypeData = 21,          // binary data
};

// Newline texts selectable with SetKanjiNewline.
enum : int { KanjiNewlineLf = 0, KanjiNewlineCr = 1, KanjiNewlineCrLf = 2 };

// Modes returned by ParseJisEscape.
enum : int { JisModeKanji = 6, JisModeAscii = 7, JisModeKana = 9, JisModeX0212 = 10 };

// Size of the block a file input is read in, and that detection looks at in file mode.
inline constexpr size_t kKanjiFileBlock = 2048;

class KanjiCode {
 public:
  KanjiCode();
  KanjiCode(const KanjiCode&) = delete;
  KanjiCode& operator=(const KanjiCode&) = delete;

  // --- settings ---
  // 0 "\n" (the start value), 1 "\r", 2 "\r\n"; any other value leaves the setting.
  void SetNewline(int kind);
  // When on, full-width digits and Latin letters (JIS X 0208 row 3) are written as ASCII.
  void SetSubstitution(bool on);

  // --- the string entry point the program uses ---
  // Converts src (of class inClass, or -1 to detect it) to outKind (2 JIS, 3 EUC, 4 Shift-JIS)
  // into out, which receives at most outSize - 1 bytes (the room the caller's buffer of outSize
  // bytes has before its terminator). Returns 1 converted; 0 copied unchanged (ASCII, or a text of
  // at most 2 bytes that begins with CR or LF: copied as it stands, cut to outSize - 1); -1 failed:
  // no converter for the class (ambiguous, broken, binary, unknown), a bad kind, or the output did
  // not fit (out then holds the part that fitted, which callers discard).
  int ConvertString(int inClass, std::string_view src, int outKind, std::string& out, size_t outSize);
  // The class to convert a piece of mail text from (a decoded header value, an unlabelled body),
  // where detection alone would only guess. labelClass is the class the text's label names
  // (KanjiClassEuc or KanjiClassSjis for an encoded word's charset), else -1.
  //   1. JIS, and text that EUC-JP reads and Shift-JIS does not: the detected class. A label never
  //      overrides so sure a detection (the code is detected after decoding: a word labelled EUC-JP
  //      that holds Shift-JIS is converted from Shift-JIS).
  //   2. Valid UTF-8 with at least one multi-byte character: KanjiClassUtf8. Shift-JIS and EUC-JP
  //      text is practically never valid UTF-8 (their kana lead bytes 0x82, 0x83, 0xA4 and 0xA5 are
  //      UTF-8 continuation bytes), while UTF-8 text often reads as Shift-JIS, or as both.
  //   3. Text that both EUC-JP and Shift-JIS read without error: the label's class when it names
  //      one of them, else the detected class (detection's choice by weight and count).
  //   4. Otherwise the detected class.
  int ChooseClass(std::string_view text, int labelClass);
  // ConvertString from the class ChooseClass gives. UTF-8 is converted to Shift-JIS only (outKind
  // 4; other kinds give -1), as ConvertUtf8ToSjis does, with no change of line ends or katakana.
  int ConvertMailText(int labelClass, std::string_view src, int outKind, std::string& out, size_t outSize);
  // Runs the converter for (inClass, outKind) from the current input to the current sink.
  int Dispatch(int inClass, int outKind);

  // --- detection (works on the current input without moving its cursor) ---
  // fileMode 0 for text input; 1 for file input, where an all-ASCII block of exactly
  // kKanjiFileBlock bytes is passed on (written to outFile when outKind is not -1) and the next block
  // examined.
  TKanjiCodeType Detect(int fileMode, int outKind, std::FILE* outFile);

  // --- input ---
  size_t AttachInputString(std::string_view text);  // the text must outlive the conversion
  size_t AttachInputFile(std::FILE* f);             // bytes read into the block (at most 2048)
  void ResetInputFile(std::FILE* f);                // read from f's position on, no block
  int ReadInputChar();                              // 0-255, or -1 at the end
  void UnreadInputChar(int c);                      // -1 is never pushed back

  // --- output ---
  void SetOutputBuffer(std::string* buf, size_t size);  // empties buf; at most size - 1 bytes
  void SetOutputFile(std::FILE* f);
  void PutOutputChar(int c);
  void PutOutputString(std::string_view s);
  bool Overflow() const { return overflow_; }

  // --- converters: current input to current output ---
  // After an ESC has been read: the mode it selects (JisMode*); 0 for a lone "ESC & @" (no change);
  // -1 when no escape sequence follows (the bytes after the ESC are given back to the input).
  int ParseJisEscape();
  void ConvertJisToSjis();
  void ConvertEucToSjis();
  void NormalizeSjis();
  void ConvertJisToEuc();
  void NormalizeEuc();
  void ConvertSjisToEuc();
  void ConvertEucToJis();
  void ConvertSjisToJis();
  void NormalizeJis();
  void CopyInput();

  // --- file entry points ---
  int ConvertFile(int inClass, std::FILE* in, int outKind, std::FILE* out);

 private:
  int NextRaw();
  void PutNewline() { PutOutputString(newline_); }
  void PutAsIs(int c);                 // in one-byte mode: LF as the newline text, else the byte
  void PutRowCell(int row, int cell);  // a JIS X 0208 character in the current output code
  void PutGeta() { PutRowCell(2, 14); }
  void PutX0212(int b1, int b2);       // JIS keeps it, EUC gets 0x8F, Shift-JIS its CP932 form or 〓
  void PutKana(int c, bool sevenBitMarks);
  void PutEucKana(int c);              // marks follow as 0x8E 0xDE / 0x8E 0xDF
  void JisToAscii();                   // "ESC ( B" when the JIS output is not in one-byte mode
  void Begin(int outKind);
  void Finish();                       // JIS output ends in one-byte mode
  void FromJis();
  void FromEuc(bool dropStray);        // dropStray: 8-bit bytes that start nothing are dropped
  void FromSjis(bool dropStray);

  // input
  std::string_view data_;
  size_t pos_ = 0;
  std::FILE* inFile_ = nullptr;
  bool pendingCr_ = false;
  int pushed_[8] = {};
  int pushedCount_ = 0;
  std::string block_;
  // output
  std::FILE* outFile_ = nullptr;
  std::string* outBuf_ = nullptr;
  size_t outLimit_ = 0;  // bytes the buffer may take
  bool overflow_ = false;
  int outKind_ = KanjiClassSjis;  // code the running converter writes
  int jisOut_ = 0;  // JIS output mode written so far: 0 one-byte, 1 two-byte, 2 JIS X 0212
  // the last detection: EUC-JP and Shift-JIS each read the whole text without error
  bool eucReads_ = false;
  bool sjisReads_ = false;
  // settings
  std::string newline_ = "\n";
  bool substitution_ = false;
};

// The process-wide module instance, and a reset to the start state for tests.
KanjiCode& KanjiCodeModule();
void ResetKanjiCodeModule();

// ---- The module's functions, on the process-wide instance ----
void SetKanjiNewline(int kind);
void SetKanjiSubstitution(bool on);
int ConvertKanjiString(int inClass, std::string_view src, int outKind, std::string& out, size_t outSize);
int DispatchKanjiConversion(int inClass, int outKind);
int ConvertKanjiMailText(int labelClass, std::string_view src, int outKind, std::string& out, size_t outSize);
int ChooseKanjiClass(std::string_view text, int labelClass);
TKanjiCodeType DetectKanjiCode(int fileMode, int outKind, std::FILE* outFile);
TKanjiCodeClass ClassifyKanjiCode(int type);

// UTF-8 to CP932. Mailers that map JIS X 0208 by the Unicode consortium's table write a few symbols
// with other code points than CP932 (WAVE DASH for ～, MINUS SIGN for －); they arrive as the CP932
// characters. Characters CP932 lacks, and invalid bytes, become "?": a subject with one emoji
// still reads in Japanese.
void ConvertUtf8ToSjis(std::string_view utf8, std::string& out);

// True when the text holds "ESC $ B" or "ESC $ @", the escapes that start two-byte JIS (JIS X 0208
// of 1983 and its 1978 form, which older mailers still write): such a text is converted from JIS
// whatever its label said.
bool HasJisKanjiEscape(std::string_view text);

// Variants the program does not call.
int DetectStringKanjiClass(std::string_view text);
int DetectFileKanjiClass(std::FILE* f);
void PrintKanjiCodeName(int type, bool longNames);        // to standard output, LF after
void PrintFileKanjiCode(std::FILE* f, bool longNames);
const char* KanjiCodeName(int type, bool longNames);     // the text PrintKanjiCodeName writes

int ConvertFile(int inClass, std::FILE* in, int outKind, std::FILE* out);
// The named file opened for reading when its text needs no conversion, else a temporary file
// holding the converted text rewound to its start; nullptr when the file cannot be opened, no
// temporary file can be made or the conversion fails. Close it with CloseConvertedFile.
std::FILE* OpenConvertedFile(const char* name, int outKind);
void CloseConvertedFile(std::FILE* f);
