// The body-need test of the check routines: after the first header pass, is there a rule that can
// still decide the mail from its body? Only then is the body fetched (a body costs a RETR or a TOP
// with many lines, and a slow server or a large mail makes that the expensive part of a check).
#pragma once

// The body stage's own test (BodyStageWanted, judge/bodystage.h) under the check routines' name. It
// reads Settings() (MAIL CHK_DEL_6, 9, 10, 11, 12, 16, 17, 21, 22), the body deny list LIST04 of
// CheckRunState().LoadedLists (its line count) and the verdict and body-rule counters that the
// header stage left in JudgeOutcome().
//   accountIndex  0..9: the account's count of body-stage multi-element deny lists
//   multipart, regexUsable  kept for the callers; the test reads the mail's multipart indicator from
//                 MailHeaderFields() and the regular-expression library's state itself
// False whenever CHK_DEL_22 (all body checks off) is on. Otherwise true when, with both verdict
// flags clear, the body list, the body charset test, the double-byte test, the attachment test (a
// multipart mail), the body multi-element deny lists, the body templates or the "<body>" entries of
// LIST06 can still decide; and also when a mail marked for deletion (keep flag clear) may still be
// saved by a "##<body>" allow entry.
bool BodyNeeded(int accountIndex, bool multipart, bool regexUsable);
