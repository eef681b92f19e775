// The quick test: the judgement of a mail that is already logged, run from the management screen,
// to show whether the current lists and settings would delete it, announce it or keep it silent,
// and why.
//
// RunJudgeTest runs both judging stages on the stored header and body without a POP3 connection
// (start seconds 0: no keep-alive, no checkpoints) and gives the verdict text that the screen shows
// in a message box captioned kJudgeTestCaption. It uses the check run's shared records in place
// (the loaded lists, the template switches and cache, the no-IP list, TJudgeOutcome,
// TMailHeaderFields), which it may because no check runs while the management screen is open.
//
// The caller, in this order: sets RelayIpTestMode of JudgeOutcome() (1 when Shift was held, after
// telling kJudgeTestRelayNotice), fills MailHeaderFields() (FillMailFieldsForJudgeTest), empties
// DeleteReason and KeepReason, tidies and loads the lists (LoadListsForJudgeTest), calls
// RunJudgeTest, frees the lists (FreeListsForJudgeTest) and shows the text.
#pragma once

#include <string>
#include <string_view>

class Ttrnmain;
struct TAppPaths;

inline constexpr const char kJudgeTestCaption[] = "メールチェックの簡易テスト";
inline constexpr const char kJudgeTestRelayNotice[] = "経由IPアドレスの管轄地域をチェックします。";

// Judges the stored mail and returns the verdict text (at most 51199 bytes) followed by the account
// line.
//   account          0..9, the account the stored mail came from, or -1 when unknown (the stages then
//                    judge with account 0 and the text says the account is not known)
//   headerText       the stored decoded header; its CRs are removed in place
//   bodyText         the stored body, or nullptr: then no body stage runs; its CRs are removed in
//                    place when the body stage runs
//   attachmentNames  the stored attachment names (each in double quotes, separated by ",")
std::string RunJudgeTest(Ttrnmain& form, int account, std::string& headerText, std::string* bodyText,
                         std::string_view attachmentNames);

// Fills MailHeaderFields() from a stored mail the way the quick test needs it: From, Subject,
// Return-Path, Reply-To, To, Cc, the first Received and the engine stamp from the header (the
// Content-Type field emptied: the header stage fills it); the date from Date:, else from the part
// after the last ";" of the first Received (derived), else "0000/00/00 00:00:00" (derived); the size
// as header length + body length, at least loggedSize; the multipart indicator.
void FillMailFieldsForJudgeTest(std::string_view headerText, size_t bodyLength, int loggedSize);

// Tidies LIST01.TXT to LIST07.TXT (CleanListFile) and loads them into CheckRunState().LoadedLists.
// A missing or unreadable list is an empty list.
void LoadListsForJudgeTest(const TAppPaths& paths);
// Empties the seven loaded lists again.
void FreeListsForJudgeTest();
