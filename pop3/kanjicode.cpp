#include "pop3/kanjicode.h"

// Placeholder bodies: the converters follow.
KanjiCode::KanjiCode() = default;
void KanjiCode::SetNewline(int kind) {
  if (kind == 0) newline_ = "\n";
  else if (kind == 1) newline_ = "\r";
  else if (kind == 2) newline_ = "\r\n";
}
void KanjiCode::SetSubstitution(bool on) { substitution_ = on; }
int KanjiCode::ConvertString(int, std::string_view, int, std::string& out, size_t) { out.clear(); return -1; }
int KanjiCode::Dispatch(int, int) { return -1; }
TKanjiCodeType KanjiCode::Detect(int, int, std::FILE*) { return KanjiTypeUnknown; }
size_t KanjiCode::AttachInputString(std::string_view text) { data_ = text; pos_ = 0; inFile_ = nullptr; pendingCr_ = false; pushed_ = -1; return text.size(); }
size_t KanjiCode::AttachInputFile(std::FILE*) { return 0; }
void KanjiCode::ResetInputFile(std::FILE*) {}
int KanjiCode::ReadInputChar() { return -1; }
void KanjiCode::UnreadInputChar(int) {}
void KanjiCode::SetOutputBuffer(std::string* buf, size_t size) { outBuf_ = buf; outLimit_ = size ? size - 1 : 0; if (buf) buf->clear(); overflow_ = false; }
void KanjiCode::SetOutputFile(std::FILE* f) { outFile_ = f; overflow_ = false; }
void KanjiCode::PutOutputChar(int) {}
void KanjiCode::PutOutputString(std::string_view) {}
int KanjiCode::ParseJisEscape() { return JisModeKanji; }
void KanjiCode::ConvertJisToSjis() {}
void KanjiCode::ConvertEucToSjis() {}
void KanjiCode::NormalizeSjis() {}
void KanjiCode::ConvertJisToEuc() {}
void KanjiCode::NormalizeEuc() {}
void KanjiCode::ConvertSjisToEuc() {}
void KanjiCode::ConvertEucToJis() {}
void KanjiCode::ConvertSjisToJis() {}
void KanjiCode::NormalizeJis() {}
void KanjiCode::CopyInput() {}
int KanjiCode::ConvertFile(int, std::FILE*, int, std::FILE*) { return -1; }

KanjiCode& KanjiCodeModule() { static KanjiCode k; return k; }
void ResetKanjiCodeModule() {}
void SetKanjiNewline(int kind) { KanjiCodeModule().SetNewline(kind); }
void SetKanjiSubstitution(bool on) { KanjiCodeModule().SetSubstitution(on); }
int ConvertKanjiString(int c, std::string_view s, int k, std::string& o, size_t n) { return KanjiCodeModule().ConvertString(c, s, k, o, n); }
int DispatchKanjiConversion(int c, int k) { return KanjiCodeModule().Dispatch(c, k); }
TKanjiCodeType DetectKanjiCode(int m, int k, std::FILE* f) { return KanjiCodeModule().Detect(m, k, f); }
TKanjiCodeClass ClassifyKanjiCode(int) { return KanjiClassUnknown; }
int DetectStringKanjiClass(std::string_view) { return -1; }
int DetectFileKanjiClass(std::FILE*) { return -1; }
void PrintKanjiCodeName(int, bool) {}
void PrintFileKanjiCode(std::FILE*, bool) {}
const char* KanjiCodeName(int, bool) { return "unknown"; }
int ConvertFile(int, std::FILE*, int, std::FILE*) { return -1; }
std::FILE* OpenConvertedFile(const char*, int) { return nullptr; }
void CloseConvertedFile(std::FILE* f) { if (f) std::fclose(f); }
