// The stored-mail splitter: prepares a mail already kept in an individual log for display. It
// unfolds the header and drops its empty lines, and leaves the data of attachment parts out of the
// body, so the management screen shows a readable mail. It decodes nothing: encoded words,
// transfer encodings and charsets stay as stored, and no engine line is added.
#pragma once

#include <string>
#include <string_view>

// Splits a stored mail into its unfolded header (each line ended by CR LF, no empty line) and its
// body (multipart: the structure kept, attachment data dropped up to the next delimiter line). A
// text that begins with an empty line has neither, as DecodeMail has it. The outputs are reset
// first; attachmentNames always ends up empty (names are not looked at). Returns 1.
int SplitStoredMail(std::string_view stored, std::string& header, std::string& body, std::string& attachmentNames);

// One part of a stored multipart body (delimiter line, header, empty line, body) in place: a text
// part gets "\r\n\r\n" after its body, an embedded message's header is unfolded, an attachment's
// remaining body becomes one CR LF. Returns 1, or 0 when the part has no header text.
int SplitStoredMailPart(std::string& part, std::string& attachmentNames);
