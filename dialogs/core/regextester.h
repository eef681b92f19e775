// The regular-expression tester without its window: the sample it prepares from an individual log,
// its targets with their field choices, what it starts with (the place and target kept in
// tarnwk.ini [PERLCHK], a pattern taken from a kept mail's reason), the test of a pattern on the
// sample, the entry each target takes, its own duplicate test of a list, and its texts.
//
// Targets are the list kinds 0 to 6 of TListKind and 7, the multi-element deny list, whose entry
// is handed to the element dialog instead of being written. Patterns are written in the calling
// forms of settings/regexwrap.h ("/re/flags" ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"
#include "manager/core/listregister.h"
#include "platform/paths.h"

// The target that fills the element dialog.
inline constexpr int kTesterElementTarget = 7;
// The names of the targets 0 to 7 (ComboBox1).
const std::vector<std::string>& TesterTargetNames();

// The field choices a target offers (ComboBox2) and the one it starts with.
struct TTesterFields {
  std::vector<std::string> Choices;
  std::string Default;
};
TTesterFields TesterFields(int target);

// Where the window stands and which target it starts with ([PERLCHK] POS_X, POS_Y, LIST_NO; a
// target outside 0 to 7 reads as 1).
struct TTesterPlace {
  int Left = 0, Top = 0;
  int Target = 1;
};
TTesterPlace ReadTesterPlace(const TAppPaths& paths);
// target < 0 (none chosen) leaves LIST_NO as it is.
void WriteTesterPlace(const TAppPaths& paths, int left, int top, int target);

// The sample of an individual log: the mail after its key block, with the data of every named,
// encoded part that is not text replaced by one line "?" and an empty line, the delimiter lines of
// the mail's boundaries emptied, and every line longer than 1000 bytes cut on a character boundary
// to 995 or 996 bytes with " ..." after it. Empty when the log holds no mail.
std::vector<std::string> PrepareTesterSample(const std::vector<std::string>& logLines);

// What the window starts with. A reason label of a kept mail that names a pattern ("新着理由" and
// "##") chooses the allow list and the text after the first "##" up to the next "）" as the
// pattern; an allow-list pattern with "<body>" chooses the field "<body>" and loses every "<body>".
// Otherwise listNo's target with its default field and no pattern.
struct TTesterStart {
  int Target = 1;
  std::string Field;
  std::string Pattern;  // "" when none: the window offers "//km"
};
TTesterStart TesterStart(int listNo, std::string_view reasonLabel);

// The refusal of a test (checkSample) or a registration for missing input, in the order the user
// meets them; "" when there is none.
std::string TesterRefusal(bool checkSample, bool sampleEmpty, std::string_view field, std::string_view pattern);

// The test of pattern on the sample's lines: "<header>" tests the lines before the first empty
// line joined with LF, "<body>" the lines after it; any other field tests the value of each header
// line that begins with the field (ASCII case ignored), from the second character after the line's
// first colon, up to the first hit. Window events are served between the lines (tarn::Yield).
struct TTesterRun {
  bool Hit = false;
  std::string Match;     // the matched text of a hit
  uint32_t Seconds = 0;  // the test's time in whole seconds
};
TTesterRun RunTesterPattern(const std::vector<std::string>& sample, std::string_view field, std::string_view pattern);
// The test's result box; a test of 30 seconds or more warns that the pattern may time out.
TMessageBoxRequest TesterResultBox(const TTesterRun& run);

// The entry target takes: "##" and the pattern; for the allow list "%%##" when noNotify and
// "<body>" after the prefix for the field "<body>"; for the regular-expression list the line
// "comment, field, pattern".
std::string TesterEntry(int target, std::string_view field, std::string_view pattern, bool noNotify,
                        std::string_view comment);

// The tester's duplicate test of the list of kind 0..6: Duplicate when a line equals entry byte
// for byte (letter case counts), Unreadable when the list exists and cannot be read, none when the
// entry may be written.
std::optional<TListRegister> CheckTesterEntry(const TAppPaths& paths, int kind, const std::string& entry);

// Texts of the registration.
inline constexpr const char kTesterNoNotifyQuestion[] = "着信を通知しない設定 （特殊記号 %% を付加） としますか？";
inline constexpr const char kTesterCommentPrompt[] = "コメントを入力して下さい。 （省略可）";
inline constexpr const char kTesterNoElementDialog[] = "要素追加（または編集）画面を開いてから代入を実行して下さい。";
std::string TesterRegisterQuestion(int kind, std::string_view entry);
std::string TesterAssignedText(std::string_view entry, std::string_view elementCaption);
