// The header stage of the judging: decides a mail from its decoded header alone.
//
// JudgeHeader applies the keep rules first (the check routine's own error report, the allow list,
// the maker's allow text), then the deletion rules that need no body, in a fixed order, and leaves
// the verdict, the reason text and the counters that the body-need test reads in TJudgeOutcome.
// The check routine calls it once per new mail right after the header fetch (first pass) and, when
// the whole mail was fetched with RETR, once more on that fetch's header (second pass), on which only
// the LIST06 pass, the subject list and the header list can still decide. The quick test calls it
// once without keep-alive.
//
// Rule order (each rule is skipped once the verdict is decided, except where noted):
//   engine error report (also in the relay test mode), allow list on Return-Path / From / Reply-To /
//   header patterns, maker allow text; multi-element deny lists "H"; LIST06 header pass (both
//   passes); templates "H" (also in the relay test mode); sender list; recipient list; required To
//   address; Date; allow-only account; subject list (both passes); header list (both passes);
//   advertisement subject by pattern, then by marker words; size; charset; HTML test (whatever the
//   verdict, also in the relay test mode).
//
// The shared inputs: Settings(), MailHeaderFields(), CheckRunState().LoadedLists, JudgeOutcome()
// and its RelayIpTestMode, the header line list below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// ---- The header line list of the mail in hand ----
// The decoded header of the first header pass without CR, split at LF. The caller builds it before
// the first stage call of a mail and frees it after the last one, so that the second header pass and
// the second body stage still read the first header's lines. The body stage, the LIST06 pass and the
// rule files read it; when it was not built, each stage splits its own header text instead.
void BuildJudgeHeaderLines(std::string_view headerText);
void FreeJudgeHeaderLines();
// The list, or nullptr when none is built.
const std::vector<std::string>* JudgeHeaderLines();

// ---- Built-in keep texts ----
// The maker allow text: a mail whose From begins with it is kept ("Tarnwick 作者からのメールである").
// There is no maker address this program could trust, and any sender can write any From, so the rule
// is off while the text is empty, which it is unless set here.
struct TJudgeBuiltins {
  std::string MakerAllowText;
};
TJudgeBuiltins& JudgeBuiltins();
void ResetJudgeBuiltins();

// ---- The stage ----

// Judges the mail from its header.
//   form           the main form: context of the matchers, owner of the POP3 socket for the NOOPs
//   accountIndex   0..9 (NOOP_SEC, ToGenMeado and TO_ONLY of the account; handed to the rule files);
//                  a value outside is taken as 0
//   headerText     the decoded header (second pass: the header of the whole-mail fetch without CR)
//   startSeconds   seconds since system start when the caller took the mail in hand; 0 switches
//                  the keep-alive and the checkpoints off
//   firstPass      1 on the first pass, 0 on the second
//   attachmentNames  the decoded mail's attachment names, handed on to the rule files
// Returns false only when a checkpoint found the connection lost (its line "(0: error code 90-nn
// %us)" went to the engine trace); true otherwise, whatever the verdict. Writes the Content-Type
// field of MailHeaderFields() in its charset step.
bool JudgeHeader(Ttrnmain& form, int accountIndex, std::string_view headerText, uint32_t startSeconds, int firstPass,
                 std::string_view attachmentNames);

// The advertisement-subject patterns ("未承諾広告" and its usual disguises), tried in order. On a
// match the reason "削除理由 ： 件名に「未承諾広告※」等が含まれる" replaces reasonOut and the answer
// is true; otherwise reasonOut is left alone.
bool IsUnsolicitedAdSubject(Ttrnmain& form, std::string_view subject, std::string& reasonOut);

// The marker-word test of the advertisement rule (no regular expressions): on a subject holding "！"
// or "!", blanks dropped and the usual spellings folded, true when "！広告", "広告！", "！連絡方法無"
// or "連絡方法無！" remains.
bool HasAdMarkerWords(std::string_view subject);
