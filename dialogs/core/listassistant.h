// The two list assistants without their windows: the anti-virus assistant (TVCSPForm), which builds
// a multi-element deny list from a size, sender lines and subject lines, and the bulletin-board
// assistant (TMBSPForm), which checks a deny list pasted as text and stores it. Here: the size check,
// the lines taken from the clipboard, the lines of the anti-virus list, the checks of a pasted list,
// and both writes with their messages.
//
// Both write a new LIST/FGLnnn.TXT under the lowest free number (judge/rulefile.h, safe write), never
// an existing file. A new list is useless while the judging does not read deny lists, so after a
// write both switch MAIL CHK_DEL_16 on (and CHK_DEL_17, the body stage, for a list of stage "B"), in
// Settings() and in tarnwk.ini at once, and say so. The switches are touched only after the list was
// written: a failed write changes no setting.
//
// Boxes go through the caller's ask function in the order the user sees them, captioned "Tarnwick".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialogs/core/rulemanager.h"
#include "judge/rulefile.h"
#include "platform/paths.h"

// ---- The anti-virus assistant ----

// The version line of its lists (the manager writes kRuleFileVersion).
inline constexpr const char kVirusListVersion[] = "2.10";
// What page 1 shows at the start and after each list written.
inline constexpr const char kVirusListComment[] = "vc 対策";
inline constexpr const char kVirusListSizeText[] = "1024";
// The smallest mail size accepted, in bytes: the list's size element counts whole kilobytes, and a
// size below one would be 0, a size element that every mail passes.
inline constexpr int kVirusListMinSize = 1024;

// Page 1's size field: every "," and " " removed, the rest read as a whole number of bytes
// ("10,240" and "10 240" are 10240). Empty (and bytes set) when it is at least kVirusListMinSize;
// else the refusal to show (warning icon) and bytes untouched.
std::string CheckVirusListSize(std::string_view text, int& bytes);

// What the three pages hold when "完了" is pressed.
struct TVirusListDraft {
  std::string Comment;                // Edit1
  int SizeBytes = kVirusListMinSize;  // accepted on page 1
  std::vector<std::string> Senders;   // Memo2's lines
  bool SenderCase = false;            // CheckBox1
  std::vector<std::string> Subjects;  // Memo3's lines
  bool SubjectCase = true;            // CheckBox2
  bool SubjectEquals = true;          // RadioButton1 ("文字列が同一のときに真"), else RadioButton2 (contains)
};

// The list: version "2.10", the comment, every account ("0"), three elements needed ("3"), stage
// "H"; the required elements "<attachment>" and "<size>" (the size in whole kilobytes); then one
// optional element per sender line ("From:", contains, SenderCase) and per subject line
// ("Subject:", equals or contains, SubjectCase). So the list holds for a mail with an attachment,
// at least the size, and one of the senders or subjects. Memo lines are taken as they stand; only
// empty lines are skipped (a line of blanks is a sender). False (out untouched) when no sender or
// subject line is left.
bool BuildVirusList(const TVirusListDraft& draft, TRuleFile& out);

// "完了" on page 3, in this order: the lowest free number (all 1000 taken: the limit message); the
// list (no sender or subject: "差出人および件名が未登録です。"); the write (failure: error box); the
// result box with the file name, comment and size in KB; the switch of CHK_DEL_16. True when the list
// was written: the assistant then starts again on page 1. False: it stays as the user left it.
bool WriteVirusList(const TAppPaths& paths, const TVirusListDraft& draft, const TAskUser& ask);

// The warnings of "抽出" in both assistants: no text on the clipboard, no line to take from it.
inline constexpr const char kClipboardWithoutText[] = "クリップボードにテキストデータが存在しません。";
inline constexpr const char kClipboardWithoutLines[] = "クリップボードに有効な文字列が含まれていません。";

// Page 2's "抽出": the mail addresses of the clipboard text, one per entry ("＠" folded to "@"), in
// the order found; empty when it holds none.
std::vector<std::string> ClipboardAddresses(std::string_view text);
// Page 3's "抽出": the lines of the clipboard text with the white space at their end removed, empty
// ones dropped.
std::vector<std::string> ClipboardSubjects(std::string_view text);

// ---- The bulletin-board assistant ----

// "抽出" and "登録": the non-empty lines of the text, as they stand.
std::vector<std::string> ClipboardListLines(std::string_view text);

// The refusal of every check of a pasted list (warning icon).
inline constexpr const char kBoardListRefused[] = "入力された禁止リスト@複数要素が不適切です。";

// The silent paste when the assistant opens: true when the clipboard text looks like a published
// list (more than five lines; version, account, needed count and stage lines in the positions of
// lines 1 and 3 to 5, and an element in line 6; empty lines counted), so that it is taken whole.
bool LooksLikeBoardList(std::string_view text);

// "登録", in this order: the memo has more than five lines; the lowest free number (the limit
// message); its non-empty lines, more than five of them, line 1 a version ("2.31"), line 3 an
// account 0 to 10, line 4 a needed count, line 5 "H" or "B", and every line from 6 on an element
// line the judging reads as one, with the case and required columns "0" or "1". Any refusal of the
// content shows kBoardListRefused and writes nothing.
//
// The element check is stricter than the form of the lines alone: the judging stops reading
// elements at the first line that does not start with "0" to "3", and a malformed element makes the
// whole file fail. Either would store a list that is broader than the one published (its later
// conditions silently dropped) or one that never holds.
//
// Then the non-empty lines are written unchanged as a new file (failure: error box), the result box
// names the file and the comment (line 2), and CHK_DEL_16, and for stage "B" CHK_DEL_17, are switched
// on. The memo stays as it is: another "登録" writes another copy under the next free number. True
// when a file was written.
bool WriteBoardList(const TAppPaths& paths, std::string_view memoText, const TAskUser& ask);

// ---- Both ----

// The judging of the deny lists switched on after a list was written: CHK_DEL_16 (the header
// stage), and with bodyStage CHK_DEL_17 as well, each turned on in Settings() and written to
// tarnwk.ini when it is off, then "禁止リスト@複数要素を使用する設定に変更しました。" (warning icon).
// Nothing is shown when both were on. A write to tarnwk.ini that fails is told instead (the switch
// stays on in memory, so the new list works until the settings are read again).
void SwitchOnDenyLists(const TAppPaths& paths, bool bodyStage, const TAskUser& ask);
