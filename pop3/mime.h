// The mail decoder: turns one fetched mail into the three texts the rest of the program works on.
//
//   decoded header   the unfolded header lines, each decoded to Shift-JIS (CP932) where it carried
//                    encoded words or Japanese codes; at top level "X-TRN-ORGSubject:",
//                    "X-TRN-ORGFrom:" and "X-TRN-ORGTo:" with the raw values of the last such
//                    fields; no empty line anywhere; every line ended by CR LF; the last line the
//                    engine stamp "X-TRN-POP3Engine: 0.77". A header without the stamp counts as
//                    not decoded (the check keeps such a mail unjudged as unreliable data). Each
//                    line is one field of the mail: a line break that decoding puts into a value
//                    ("=?UTF-8?Q?a=0D=0AFrom:=20x?=") becomes a blank, so no decoded value can pass
//                    for another header line.
//   decoded body     text parts decoded (transfer encoding, charset) in place inside the MIME
//                    structure; attachment data left as it came; line ends CR LF.
//   attachment names each name in double quotes, CR LF between them.
//
// The engine stamp cannot be forged by the mail. The decoder renames every line of the decoded
// header that begins with "X-TRN-POP3Engine:" (any case, including lines that only appear after
// decoding, such as an encoded word that decodes to that name) to "X-TRN-ORGX-TRN-POP3Engine:"
// before it appends its own stamp. So:
//   - GetHeaderValueStr(header, "X-TRN-POP3Engine:"), which takes the first such line, finds the
//     decoder's stamp and nothing else;
//   - ReadEngineStamp() reads the stamp from the last non-empty line only, the strictest reading,
//     for callers that get a header from a file or from somewhere other than DecodeMail.
// A mail carrying its own "X-TRN-POP3Engine: (error)" therefore cannot pass as an unreliable fetch
// and skip its judging.
//
// Hostile input: the decoder never reads past its input, never recurses without bound and runs in
// time about linear in the mail. The limits below name what they protect; when one is hit, the
// rest is carried through as it stands (never dropped), the way a mail client shows a broken part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the content of a part is encoded for transport.
enum TTransferEncoding : int {
  TransferEncodingNone = 0,
  TransferEncodingBase64 = 1,
  TransferEncodingQuotedPrintable = 2,
};

// What a part of a multipart body holds, as its header tells.
enum TMimePartKind : int {
  MimePartOther = 0,
  MimePartText = 1,
  MimePartAttachment = 2,
  MimePartMessage = 3,  // an embedded message/rfc822
};

// Name of the engine stamp line, and its version (0.77, shown as "%d.%02d" of 77).
inline constexpr std::string_view kEngineStampName = "X-TRN-POP3Engine:";
// What an incoming line of that name is renamed to.
inline constexpr std::string_view kForgedStampName = "X-TRN-ORGX-TRN-POP3Engine:";

// Distinct multipart boundaries collected per mail. Each nesting level of multipart adds one;
// every body line is looked up among them. Real mail nests three or four deep; past the cap a
// further boundary is not split on and its parts stay inside the enclosing part.
inline constexpr size_t kMaxMimeBoundaries = 64;
// Parts decoded one by one per mail. Past the cap the remaining lines go into the last part
// undecoded, so a mail of a million empty parts costs no more than one large part.
inline constexpr size_t kMaxMimeParts = 2000;
// Embedded messages (message/rfc822) whose header is decoded inside another one.
inline constexpr int kMaxEmbeddedMessageDepth = 8;
// A header line longer than this is kept as it came instead of being decoded: no real header
// value is near it, and the charset converters work on whole lines.
inline constexpr size_t kMaxDecodedHeaderLine = 1u << 20;

// Decodes a raw mail (line ends CR LF, LF or CR; a NUL byte ends the text). The outputs are reset
// first and always produced. topLevel 1 for a fetched mail (adds the X-TRN-ORG lines), 0 for the
// header of an embedded message. An empty mail, or one that begins with an empty line, gives an
// empty header without the stamp. Returns 1.
int DecodeMail(std::string_view raw, std::string& header, std::string& body, std::string& attachmentNames,
               int topLevel);

// The engine stamp line the decoder appends, CR LF included: "X-TRN-POP3Engine: 0.77\r\n".
std::string EngineStampLine();

// The value of the engine stamp when the last non-empty line of a decoded header is the stamp
// line ("0.77", or "(error)" for the check's substitute header); "" otherwise.
std::string ReadEngineStamp(std::string_view decodedHeader);

// Finds "boundary=" (any case) in a header line and gives the closing delimiter "--value--". The
// value ends at ";"; a leading double quote drops the first and last character. Returns 1, else 0
// with the delimiter empty.
int ExtractBoundary(std::string_view line, std::string& delimiter);

// Decodes one part of a multipart body (its delimiter line, header, empty line and body, CR LF line
// ends) in place: text parts are transfer-decoded and charset-converted, the header of an embedded
// message is decoded, attachment names are appended to attachmentNames. Returns 1, or 0 when the
// part has no header text (left unchanged).
int DecodeMimePart(std::string& part, std::string& attachmentNames);

// Decodes a Base64 (1) or quoted-printable (2) text line by line; a line the decoder refuses stays
// as it is. Returns 1 when something was decoded (text replaced, trailing white space removed), 0
// otherwise (text unchanged).
int DecodeTransferEncoding(std::string& text, int encoding);

// Unfolds and decodes a part header in place and appends its attachment name (filename=, name=, or
// the RFC 2231 filename* value with its charset and continuations) to attachmentNames, in double
// quotes followed by CR LF, unless the list already holds it. Returns 1, or 0 for an empty header.
int ExtractAttachmentName(std::string& partHeader, std::string& attachmentNames);

// Decodes "%XX" escapes in place; "%" before two non-hex characters is dropped, "%" with fewer than
// two characters after it is kept, every ";" is dropped.
void PercentDecode(std::string& text);
