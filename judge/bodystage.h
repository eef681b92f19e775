// The body stage of the judging: decides a mail by its body after the header stage.
//
// JudgeBody first hides what no body rule should look at: the data lines of encoded, named parts
// that are neither text nor an embedded message (attachments), and, with MAIL CHK_DEL_18, quoted
// lines (first character in MAIL Inyofu); each becomes "?". It joins the remaining lines into the
// prepared body text, then applies, in this order: the allow list's "##<body>" entries (which may
// keep a mail the header stage deleted), multi-element deny lists "B", the LIST06 body pass,
// templates "B", the body charset rule, the body list, the no-double-byte rule, the attachment
// extensions (MAIL DelExtNormalised) and the HTML test (whatever the verdict).
//
// The check routine runs it when the body-need test holds (BodyStageWanted), once on the fetched
// body and, with DEBUG HTOX_ON and the mail still undecided, once more on the text the HTML
// converter made of the body (converted 1). The quick test does the same without keep-alive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Ttrnmain;

// Judges the mail by its body.
//   form, accountIndex, startSeconds  as for JudgeHeader
//   headerText     the decoded header of the first header pass
//   bodyText       the decoded body, or the converted text; every CR is removed in place (the caller
//                  keeps the text without CR for its logs and the HTML converter). A NUL byte ends it.
//   attachmentNames  the decoded mail's attachment names (each in double quotes, separated by ",")
//   converted      1 when bodyText is the text converted from HTML
// Returns false only when a checkpoint found the connection lost (its line "(0: error code 91-nn
// %us)" went to the engine trace); true otherwise, also when the prepared body text could not be
// allocated (then no body rule ran).
bool JudgeBody(Ttrnmain& form, int accountIndex, std::string_view headerText, std::string& bodyText,
               uint32_t startSeconds, std::string_view attachmentNames, int converted);

// The body-need test after the first header pass: true when MAIL CHK_DEL_22 is off and a body rule
// can still decide the mail (an undecided mail with a body rule switched on that has something to
// apply, or a deleted mail that an allow-list "##<body>" entry may still keep).
bool BodyStageWanted(int accountIndex);

// The first attachment name whose extension is in the normalised extension list (".vbs:.exe:"),
// else "". names as the fetch hands them: each in double quotes, separated by "," (", " and " ,"
// too); a name's extension is read after its last backslash.
std::string BlockedAttachmentName(std::string_view attachmentNames, std::string_view delExtNormalised);
