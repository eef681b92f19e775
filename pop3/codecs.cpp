#include "pop3/codecs.h"

// Placeholder bodies: the codecs follow.
size_t KanjiWorkBufferSize(size_t n) { return n + 1024 < 5120 ? 5120 : n + 1024; }
int Base64DecodeString(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int QuotedPrintableDecode(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int DecodeMimeHeader(std::string_view, std::string& out, size_t, int) { out.clear(); return -1; }
bool IsSpaceChar(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
int Base64Encode(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int Base64EncodeString(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int QuotedPrintableEncode(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int Base64DecodeFile(std::FILE*, std::FILE*) { return -1; }
int QuotedPrintableDecodeFile(std::FILE*, std::FILE*) { return -1; }
int EscapeDoubleByteHex(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
int DecodeMimeHeaderEscaped(std::string_view, std::string& out, size_t) { out.clear(); return -1; }
