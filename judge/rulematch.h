// The rule-file evaluator: tries the templates (PLUS\PLS%03d.TXT) or the multi-element deny lists
// (LIST\FGL%03d.TXT) in number order against one mail in one stage and answers with the number of
// the first file whose rule holds. The format of the files is in judge/rulefile.h.
//
// A file takes part when it exists, parses (five head lines, well-formed elements), its comment does
// not begin with "=", its account line names every account or the mail's account, its stage line is
// the stage of the call and, for a template, its byte in the template switches is 1. Its rule holds
// when at least N elements count and no required element fails (N = line 4; 0 or the number of
// element lines makes every element needed and required). A template stops at the N-th counting
// element; a deny list goes on until a required element fails.
//
// Each element is one field and one value. How the value reads (first form that applies):
//   "||a|b"     alternatives (any field with a value)
//   "&&a&b"     all parts ("<header>", "<body>", "Subject:")
//   "##/re/k"   one regular expression (criterion 0 or 1; "<header>", "<body>" or a header name)
//   "a-b"       an address range ("<ip-address>"; one address is both ends)
//   other text  one alternative
// and, for "<header>", "<body>" and "Subject:", "^^text" / "!!text" (folded comparison through the
// fold caches) and the whole value "$$" (a test for double-byte characters). Unless the case digit
// is "1" or the value is a pattern, alternatives and the texts they meet are lower-cased. Address
// fields (Return-Path, From, Reply-To, To, Cc) read plain alternatives as address-list entries
// ("@@sub", "@domain", "local@domain", wildcards), with patterns of flag "k" only.
//
// An element counts, fails (which sinks the file when the element is required) or does neither:
//   standard rule   found with criterion 0 or 2 (2 compares by equality), or not found with 1
//   two-way rule    found with 0, or not found with 1 (criterion 2 never counts)
//   plain rule      found, whatever the criterion
//
// Side effects on TJudgeOutcome: a template call sets TemplateBodyCount, a deny-list call the ten
// DenyListBodyCount, to the number of files of stage "B" that passed the comment and account tests
// (whatever the stage of the call); the fold caches are built on first use; templates 900 to 910 are
// kept in TemplateCache. In RelayIpTestMode only templates 900 to 999 are tried and their comment
// switch is ignored.
//
// Reads: CheckRunState().TemplateSwitches and the no-IP list LoadedLists[kLoadedNoIp] (the check run
// and the quick test fill both), MailHeaderFields() (Subject, DateText, MailSize,
// MultipartIndicator), Settings() MAIL MBCS_CNT and DEBUG IDLE_CHK, RegexLibrary().Usable.
//
// Runs on the GUI thread inside a check or the quick test: it keeps the POP3 session alive and
// passes pending window events at the pacing points (per file, every other element, long loops).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// X-Originating-Email names the sender's web-mail account when the mail was sent through Hotmail's
// web interface; only then is X-Originating-IP (the browser's address) taken as the relay address of
// an "<ip-address>" element. The pattern reads "/^X-Originating-Email: \[.*@" + this + "\..*\]/km".
inline constexpr const char kWebMailDomainFragment[] = "hotmail";

// The header line list and the body line list of the stages, when the caller has them. Without
// them the evaluator builds its own: the header text without CR split at LF, the prepared body text
// split at LF.
struct TRuleLineLists {
  const std::vector<std::string>* HeaderLines = nullptr;
  const std::vector<std::string>* BodyLines = nullptr;
};

// The number (0 to 999) of the first file of the family that holds for the mail, or -1.
//   accountIndex   0..9, the mail's account (the quick test passes 0 when it does not know it)
//   headerText     the decoded header
//   rawBody, preparedBody
//                  both null in the header stage; in the body stage the body as the stage received
//                  it and the prepared body text (its lines each followed by "\n"). The stage is "B"
//                  when both are given, else "H".
//   comment        receives line 2 of each file looked at, so after a hit the comment of the file
//                  that holds (cut to 51199 bytes at a character boundary)
//   kind           kRuleKindTemplate or kRuleKindDenyList (anything else gives -1)
//   attachmentNames  the names as the fetch hands them on: each in double quotes, separated by ","
//   converted      1 when the body is the text converted from HTML (selects its fold caches)
// A file that is missing, too short, or holds a malformed element line is passed over.
int MatchRuleFiles(Ttrnmain& form, int accountIndex, std::string_view headerText, const std::string* rawBody,
                   const std::string* preparedBody, std::string& comment, int kind,
                   std::string_view attachmentNames, int converted, const TRuleLineLists& lines = {});
