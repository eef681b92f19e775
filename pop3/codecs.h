// Byte-level codecs of mail: Base64 (RFC 2045 alphabet) and quoted-printable decoding into bounded
// outputs, and DecodeMimeHeader, which decodes the MIME encoded words of a header value and converts
// the result to a Japanese output code. The encoders, the file variants and the hexadecimal escaping
// are kept with them for completeness; the mail decoder does not use them.
//
// Bounds: every routine takes the capacity `size` of the caller's buffer and writes at most size - 1
// bytes (the room before a terminator). `out` is replaced, never appended to. -1 from a decoder
// means only that the output would not fit; callers keep their input then. Malformed input never
// fails and never makes a decoder read past its input: it decodes to what the rules below give.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Capacity of a line work buffer: the text length + 1024 bytes, at least 5120.
size_t KanjiWorkBufferSize(size_t textLength);

// Base64 decoding. Refuses with -1 when size < floor(0.75 * text length) + 1. Characters outside
// the alphabet and "=" are skipped (line breaks, spaces). "=" closes the current group, so padded
// chunks that a broken encoder glued together still decode. A final group of 2 or 3 characters
// gives its 1 or 2 whole bytes; a lone character gives none. Returns the number of bytes in out.
int Base64DecodeString(std::string_view text, std::string& out, size_t size);

// Quoted-printable decoding (also the Q encoding of header words: "_" stays "_"). Refuses with -1
// when size < text length + 1. "=" with two hexadecimal digits (either case) is that byte; "=" with
// CR LF, a lone CR or a lone LF is a soft line break and vanishes with the line end; "=" with fewer
// than two characters after it ends the decoding; an "=" followed by anything else is kept as it
// stands. Returns the number of bytes in out.
int QuotedPrintableDecode(std::string_view text, std::string& out, size_t size);

// Decodes the encoded words "=?ISO-2022-JP?B?", "=?JAPANESE_EUC?B?", "=?SHIFT_JIS?B?",
// "=?ISO-8859-1?Q?" and "=?ISO-2022-JP?Q?" (labels in any case) of a header value. White space
// between two encoded words vanishes; other runs of spaces become one space, a trailing run
// vanishes. Any other "=" is copied. A word that is never closed by "?=" is kept as it stands,
// with the rest of the text. Adjacent words of one label are decoded as one byte sequence, so a
// character, even a Base64 group, that a mailer split over two words joins again.
// For outKind 2, 3 or 4 (JIS, EUC, Shift-JIS) the decoded text, as one stream of bytes, is
// converted by KanjiCode from the class KanjiCode::ChooseClass gives it: its code detected, the
// words' label deciding where EUC-JP and Shift-JIS both read it, UTF-8 where it is UTF-8. When the
// whole does not convert, each run of words is converted by itself and a run (or word) that fails
// stays as it came. Any other kind (-1) leaves the decoded bytes. At most size - 1 bytes are
// written. Returns 1, or -1 when a payload does not fit or nothing converts (ambiguous, broken,
// binary or unknown code; the caller then keeps its line).
int DecodeMimeHeader(std::string_view text, std::string& out, size_t size, int outKind);
// DecodeMimeHeader for words whose label the caller rewrote: labelClass is the class the original
// label named (KanjiClassEuc or KanjiClassSjis), which decides where detection cannot.
int DecodeMimeHeaderLabelled(std::string_view text, std::string& out, size_t size, int outKind, int labelClass);

// One encoded word of a header line: the word as it stands ("=?UTF-8?B?44GC?=") and its payload.
struct EncodedWordPiece {
  std::string_view source;
  std::string_view payload;
};
// Converts a run of adjacent encoded words of one label and encoding: their payloads joined and
// decoded (Base64 or quoted-printable) as one byte sequence, then convert(bytes, converted); when
// that fails, word by word, a word that still fails kept as it stands with one blank between it and
// its neighbours. Appends to out; returns whether anything was converted.
bool ConvertWordRun(const std::vector<EncodedWordPiece>& words, bool base64,
                    const std::function<bool(std::string_view, std::string&)>& convert, std::string& out);

// True for NUL, TAB, LF, CR and space.
bool IsSpaceChar(unsigned char c);

// ---- Encoders and file variants (not used by the mail decoder) ----

// Standard Base64 without line breaks, padded with "=" or "==". -1 when
// size < 4 * ceil(length / 3) + 1; else four times the number of complete three-byte groups.
int Base64Encode(std::string_view bytes, std::string& out, size_t size);
int Base64EncodeString(std::string_view text, std::string& out, size_t size);

// Bytes 0x01-0x08, 0x7F-0xFF as "=XX", every byte 0x09-0x20 as "=20", "=" as "=3D", others copied.
// -1 when size < 3 * length + 1; else the output length.
int QuotedPrintableEncode(std::string_view text, std::string& out, size_t size);

// File to file: Base64 in four-character groups, white space skipped. Returns 0, -1 on a read or
// write error.
int Base64DecodeFile(std::FILE* in, std::FILE* out);
// File to file quoted-printable decoding; soft line breaks vanish. Returns 0, -1 on an I/O error.
int QuotedPrintableDecodeFile(std::FILE* in, std::FILE* out);

// Converts text to Shift-JIS (its code detected) and writes each double-byte character as
// ":xx:yy" (lower-case hexadecimal of its two bytes), at most size - 1 bytes. 1; 0 when the text is
// ASCII (out then holds it unchanged); -1 when the conversion fails.
int EscapeDoubleByteHex(std::string_view text, std::string& out, size_t size);
// DecodeMimeHeader without conversion, then EscapeDoubleByteHex of the result.
int DecodeMimeHeaderEscaped(std::string_view text, std::string& out, size_t size);
