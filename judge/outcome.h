// The verdict of the mail under judgement, the reason texts, and the keep-alive of the account's
// POP3 connection while a judgement runs.
//
// TJudgeOutcome is one record for the program: only one mail is judged at a time (a check, the quick
// test and the manual deletion exclude each other). The header and body stages and the list
// matchers write it; the check routine, the mark decision and the quick test read it. It is reached
// through JudgeOutcome(); ResetJudgeOutcome() gives tests a fresh record.
//
// Keep-alive: a judgement over long lists can outlast the server's idle time-out (many servers drop
// an idle session after 60 s or less), so the stages and matchers call KeepAliveDuringJudge inside
// their loops. It sends NOOP on the account's open connection once the account's NOOP_SEC interval
// has passed. The connection is reached through TJudgeLink so that tests need no server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

class Ttrnmain;

// The four mail texts that "^^" and "!!" entries compare against, each folded once per mail.
enum class TFoldTarget { Header = 0, Subject = 1, Body = 2, ConvertedBody = 3 };

struct TJudgeOutcome {
  // Longest reason text: the stored logs and the quick test take at most this many bytes.
  static constexpr size_t kReasonMax = 51199;

  uint8_t DeleteFlag = 0;
  std::string DeleteReason;       // begins "削除理由 ： "; at most kReasonMax bytes
  uint8_t KeepFlag = 0;           // a keep rule applied; wins over DeleteFlag
  std::string KeepReason;         // begins "新着理由 ： "; at most kReasonMax bytes
  uint8_t HtmlFlag = 0;
  uint8_t NoNotify = 0;           // the deciding list entry carried the "%%" mark
  uint8_t SaveDeletedData = 1;    // 0 when the deciding comment begins "vc" or "ns"
  uint8_t SaveDeletedBody = 0;    // 1 when the deciding comment begins "as"
  uint8_t HeaderWithoutCharset = 0;
  uint8_t AllowBodyRegex = 0;     // the allow list holds "##<body>" entries
  // 1 while the mail in hand is the error report that the check routine built itself in place of a
  // mail that stopped an earlier check. Only this flag makes the engine-error keep rule apply: a From
  // address or a body text that would name an engine error can be copied by any sender. The check
  // routine sets it after the per-mail reset, when it builds that mail; ResetForMail clears it.
  uint8_t OwnErrorReport = 0;
  // Raised whenever the fold caches are emptied for the next mail (ClearFoldCaches, ResetForMail),
  // unique over the process, 0 before the first: the list indexes look at their lists once per mail.
  uint64_t MailSerial = 0;

  // Body-rule counters of the header stage, read by the body-need test. Not reset per mail: each is
  // set to 0 only by the step that counts it.
  int RegexBodyEntryCount = 0;
  int TemplateBodyCount = 0;
  int DenyListBodyCount[10] = {};

  // Keep-alive clock, in seconds since system start (unsigned 32 bits, wraps).
  uint8_t ConnectionAlive = 1;    // the connection answered the last NOOP
  uint32_t KeepAliveInterval = 45;
  uint32_t KeepAliveStart = 0;    // start of the judgement or time of the last good NOOP; 0 = off
  uint32_t KeepAliveLast = 0;     // time of the last keep-alive test

  // Fold caches: for each target, [0] the text lower-cased and width-folded (mode 1), [1] that text
  // with the word file applied (mode 2). Built on first use in a mail, then reused within the mail.
  std::string FoldCache[4][2];
  bool FoldCacheBuilt[4][2] = {};

  // Texts of templates 900 to 910, read once per check run by the rule-file evaluator.
  std::string TemplateCache[11];
  bool TemplateCached[11] = {};

  // Quick-test mode in which only templates 900 to 999 judge a mail; cleared at every check run.
  uint8_t RelayIpTestMode = 0;

  // The per-mail reset of the check routine: reasons emptied, flags cleared, SaveDeletedData 1,
  // fold caches emptied. Counters, keep-alive clock, template cache and test mode stay.
  void ResetForMail();
  void ClearFoldCaches();
  void ClearTemplateCache();
};

// The one record, and a reset to a fresh record for tests.
TJudgeOutcome& JudgeOutcome();
void ResetJudgeOutcome();

// ---- Reason texts ------------------------------------------------------------------------------
// Each deciding rule writes one whole text. "%s" takes the matching list line (prefix included), a
// charset or file name, a pattern, target or comment; "%d" and "%03d" take numbers.

namespace reason {
inline constexpr const char* kSenderReturnPath = "削除理由 ： 禁止リスト@差出人の （%s） が Return-Path: に含まれる";
inline constexpr const char* kSenderFrom = "削除理由 ： 禁止リスト@差出人の （%s） が From: に含まれる";
inline constexpr const char* kSenderReplyTo = "削除理由 ： 禁止リスト@差出人の （%s） が Reply-To: に含まれる";
inline constexpr const char* kRecipientTo = "削除理由 ： 禁止リスト@受取人の （%s） が To: に含まれる";
inline constexpr const char* kRecipientCc = "削除理由 ： 禁止リスト@受取人の （%s） が Cc: に含まれる";
inline constexpr const char* kHeaderList = "削除理由 ： 禁止リスト@ヘッダーの文字列 （%s） がヘッダーに含まれる";
inline constexpr const char* kBodyList = "削除理由 ： 禁止リスト@本文の文字列 （%s） が本文データに含まれる";
inline constexpr const char* kSubjectList = "削除理由 ： 禁止リスト@件名の文字列 （%s） が件名に含まれる";
inline constexpr const char* kAdSubject = "削除理由 ： 件名に「未承諾広告※」等が含まれる";
inline constexpr const char* kHeaderCharset = "削除理由 ： ヘッダーの Content-Type: の charset が指定文字コード （charset=%s）";
inline constexpr const char* kHeaderEncodedCharset = "削除理由 ： ヘッダーのエンコード文字列が指定文字コード （charset=%s）";
inline constexpr const char* kBodyCharset = "削除理由 ： 本文の Content-Type: の charset が指定文字コード （charset=%s）";
inline constexpr const char* kNoDoubleByte = "削除理由 ： 件名＆本文に２バイト文字が含まれない";
inline constexpr const char* kAttachmentExt = "削除理由 ： 添付ファイルの拡張子が指定拡張子 （filename=%s）";
inline constexpr const char* kRequiredTo = "削除理由 ： 指定アドレスが To: に含まれない";
inline constexpr const char* kAllowOnly = "削除理由 ： 許可リストに該当しない （Return-Path:、From:、Reply-To:および正規表現）";
inline constexpr const char* kMailSize = "削除理由 ： メールサイズ （%dKB） が制限値 （%dKB） 以上";
inline constexpr const char* kDenyListH = "削除理由 ： 禁止リスト@複数要素 （FGL%03d.TXT : TYPE-H） の条件が成立した\r\nコメント ： %s";
inline constexpr const char* kDenyListB = "削除理由 ： 禁止リスト@複数要素 （FGL%03d.TXT : TYPE-B） の条件が成立した\r\nコメント ： %s";
inline constexpr const char* kRegexList = "削除理由 ： 禁止リスト@正規表現の （%s） が （%s） に含まれる\r\nコメント ： %s";
inline constexpr const char* kBadDate = "削除理由 ： 日付（Date:）が無いか不正な書式";
inline constexpr const char* kTemplateH = "削除理由 ： テンプレート （PLS%03d.TXT : TYPE-H） の条件が成立した\r\nコメント ： %s";
inline constexpr const char* kTemplateB = "削除理由 ： テンプレート （PLS%03d.TXT : TYPE-B） の条件が成立した\r\nコメント ： %s";

inline constexpr const char* kKeepEngineError = "新着理由 ： メール受信時の例外エラーでチェック不能";
inline constexpr const char* kKeepAllowReturnPath = "新着理由 ： 許可リストの （%s） が Return-Path: に含まれる";
inline constexpr const char* kKeepAllowFrom = "新着理由 ： 許可リストの （%s） が From: に含まれる";
inline constexpr const char* kKeepAllowReplyTo = "新着理由 ： 許可リストの （%s） が Reply-To: に含まれる";
inline constexpr const char* kKeepAllowHeader = "新着理由 ： 許可リストの （%s） がヘッダーに含まれる";
inline constexpr const char* kKeepAllowBody = "新着理由 ： 許可リストの （%s） が本文データに含まれる";
inline constexpr const char* kKeepMaker = "新着理由 ： Tarnwick 作者からのメールである";
inline constexpr const char* kKeepNoRule = "新着理由 ： 削除条件に該当しない";
}  // namespace reason

// One argument of FormatReason: a text or a number.
using TReasonArg = std::variant<std::string_view, long long>;

// Fills the conversions of fmt ("%s", "%d", "%03d", "%u", "%%") in order from args and returns the
// text cut to at most maxBytes. The fixed parts of fmt are always kept whole: when the text does not
// fit, the inserted texts are cut (the longest first, never inside a double-byte character), so a
// reason always keeps its closing words. A missing argument inserts nothing.
std::string FormatReason(std::string_view fmt, std::initializer_list<TReasonArg> args,
                         size_t maxBytes = TJudgeOutcome::kReasonMax);

// Whole-text setters: the text is cut to kReasonMax bytes at a character boundary.
void SetDeleteReason(std::string_view text);
void SetKeepReason(std::string_view text);

// Comment marks of a deciding rule file or LIST06 line: a comment of at least two bytes that begins
// with "vc" or "ns" (any case) clears SaveDeletedData; else one that begins with "as" sets
// SaveDeletedBody.
void ApplyCommentMarks(std::string_view comment);

// ---- Keep-alive and checkpoints ----------------------------------------------------------------

// What the judging needs of the account's POP3 connection. The program's link uses the main form's
// socket field with the engine's NOOP and trace; tests install their own.
class TJudgeLink {
 public:
  virtual ~TJudgeLink() = default;
  // The socket of the open session, -1 when no connection is open.
  virtual int Socket(Ttrnmain& form) = 0;
  // Sends NOOP; 1 when the server answered +OK.
  virtual int Noop(Ttrnmain& form, int socket) = 0;
  // Appends a protocol line to the engine trace.
  virtual void Trace(Ttrnmain& form, std::string_view line) = 0;
  // The engine's pacing factor (spacing of the yield points of the body loops).
  virtual int PacingFactor() = 0;
};

// Installs a link (nullptr restores the program's link). The caller keeps the object alive.
void SetJudgeLink(TJudgeLink* link);
TJudgeLink& JudgeLink();

// Sends NOOP when the interval has passed since KeepAliveStart. Does nothing while keep-alive is
// off (KeepAliveStart 0), without a connection, or after a failed NOOP (ConnectionAlive 0). A failed
// NOOP clears ConnectionAlive; the next checkpoint then gives the mail up.
void KeepAliveDuringJudge(Ttrnmain& form);

// Stage start: a yield point (tarn::Yield), then switches the keep-alive on from startSeconds
// (0 = off) with the account's NOOP interval.
void BeginJudgeStage(uint32_t startSeconds, uint32_t noopSeconds);

// A judging checkpoint ("90-03", "91-10" ...). With startSeconds 0 it does nothing and returns true.
// Otherwise it keeps the connection alive; when the connection is lost it writes
// "(0: error code <code> <n>s)\r\n" to the engine trace and returns false: the stage must free what
// it holds and return false.
bool JudgeCheckpoint(Ttrnmain& form, std::string_view code, uint32_t startSeconds);

// Pacing of loops over list lines (index i from 0): keep-alive on even i (every i when
// keepAliveEveryLine), a yield point (tarn::Yield) at i divisible by 400 and at i % 100 == 1. The
// program stays responsive and the session alive while a judgement walks long lists.
void PaceListLine(Ttrnmain& form, size_t i, bool keepAliveEveryLine = false);
// The same yield points without the keep-alive (loops over the parts of an "&&" entry).
void PaceListPart(size_t i);
// Pacing of loops over body lines (index j): keep-alive on even j, a yield point at
// j % (240 * PacingFactor) == 1 and at j % 100 == 0.
void PaceBodyLine(Ttrnmain& form, size_t j);
