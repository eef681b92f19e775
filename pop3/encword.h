// Encoded words (RFC 2047) and charset conversion of header lines and bodies into Shift-JIS (CP932),
// the one code in which the rest of the program stores, shows and matches text.
//
// ISO-2022-JP, EUC-JP and Shift-JIS go through KanjiCode; UTF-7 and UTF-8 through iconv into CP932
// (ConvertWithJconv keeps the calling form of the Windows conversion library the stored behaviour
// came from). Every routine reports whether it changed the text; on any failure the text stays as it
// was, so callers keep the undecoded text.
#pragma once

#include <string>
#include <string_view>

// Charset of a text, as named by a Content-Type or an encoded-word label.
enum TMimeCharsetCode : int {
  MimeCharsetNone = 0,  // none (or us-ascii, the default): converted by what detection finds
  MimeCharsetOther = 1, // a charset outside this table was named: no conversion by label or detection
  MimeCharsetIso2022Jp = 11,
  MimeCharsetEucJp = 12,
  MimeCharsetShiftJis = 21,
  MimeCharsetUtf7 = 32,
  MimeCharsetUtf8 = 33,
};

// The code of a charset name as mail writes it, compared without regard to case: the five charsets
// under their own names and their registered aliases (Shift_JIS also as windows-31j, cp932,
// ms_kanji, x-sjis, csShiftJIS and sjis; ISO-2022-JP as csISO2022JP; EUC-JP as x-euc-jp,
// csEUCPkdFmtJapanese and eucjp). 0 for any other name. Encoded words, Content-Type charset
// parameters and RFC 2231 names use it where their own tests find none of the five names.
TMimeCharsetCode MimeCharsetOfName(std::string_view name);

// Decodes every encoded word and every JIS escape sequence of one unfolded header line. Plain lines
// come back with runs of spaces reduced to one and their Japanese code converted (raw UTF-8
// included, see KanjiCode::ChooseClass). Labels may be registered aliases (MimeCharsetOfName).
// Adjacent words of one charset and encoding are decoded as one byte sequence; a word that cannot
// be decoded stays as it came and its neighbours are decoded all the same. Returns true when
// the line changed (it is then replaced, line breaks inside normalised to CR LF); false when it is
// empty or unchanged (the line is left as it was).
bool DecodeHeaderLine(std::string& line);

// Converts a body from the charset its Content-Type names (11 JIS, 12 EUC, 32 UTF-7, 33 UTF-8); any
// text holding "ESC $ B" or "ESC $ @" is converted from JIS as well, labelled or not. A body without
// a charset (0) is converted from UTF-8 or EUC-JP where KanjiCode::ChooseClass finds that code
// (never the ambiguous class). Shift_JIS (21) bodies, Shift-JIS and ambiguous bodies without a
// charset, and bodies under another charset's label (1) are left alone, half-width katakana
// included. Returns true when the text was converted
// (it is then replaced, line breaks normalised to CR LF), else false and the text is unchanged.
bool ConvertBodyCharset(std::string& text, TMimeCharsetCode code);

// Decodes a line whose encoded words carry the label of code (12 EUC-JP, 21 Shift_JIS or
// Shift-JIS, 32 UTF-7 or UNICODE-1-1-UTF-7, 33 UTF-8; labels in any case) into Shift-JIS. Returns
// 1 with the decoded line in out, or -1 (out then unspecified; keep the line).
int ConvertEncodedWordCharset(std::string_view line, std::string& out, TMimeCharsetCode code);

// Copies the line without the spaces inside Base64 encoded words (some mailers break a word's
// payload with blanks). Returns 1 with the result in out; 0 (out untouched) when the line lacks
// "=?", "?=" or "?b?" (any case).
int RemoveSpacesInEncodedWords(std::string_view line, std::string& out);

// UTF-7 (32) or UTF-8 (33) to CP932. Characters CP932 lacks become "?". Returns 0 with the converted
// text in out; 1 when the input is not valid in its charset, or for any other code (out then
// unspecified).
int ConvertWithJconv(std::string_view in, std::string& out, TMimeCharsetCode code);
