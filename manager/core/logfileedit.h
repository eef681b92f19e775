// Lines of an individual log's header block that the management screen edits in place: the
// colour line "背景色 ： XXXXXXXX" and the comment line "コメント ： text". The header block is the
// lines from the start of the file up to the first empty line; a new line goes just before that
// empty line, an existing one is the first line of the block that starts with the key.
//
// An edited log keeps its modification time: the folder views list logs by it, and a colour or a
// comment does not make a mail newer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMaxCommentLength = 1000;  // the comment dialog's one line

// The line edits on a log's lines in memory. Each returns true when a line was replaced, inserted
// or removed. SetHeaderLine replaces the key's line by line, else inserts line before the empty
// line; false when the block has no ending empty line (nothing changed). RemoveHeaderLine removes
// the key's line from the block.
bool SetHeaderLine(std::vector<std::string>& lines, std::string_view key, const std::string& line);
bool RemoveHeaderLine(std::vector<std::string>& lines, std::string_view key);

enum class TLogEdit {
  Changed,    // the file was written (its time kept)
  Unchanged,  // nothing to do: the line was already absent (a removal, an empty comment)
  NotEdited,  // missing, unreadable, or no empty line ends the header block: file and row stay
  WriteFailed,  // the write failed; the file is as it was
};

// The colour line: colour text "%08X" set, or removed.
TLogEdit SetLogColour(const std::string& path, std::string_view colour);
TLogEdit ClearLogColour(const std::string& path);
// The comment line: set to comment, or removed when comment is empty.
TLogEdit SetLogComment(const std::string& path, std::string_view comment);

// The colour text of a chosen colour (a 0x00BBGGRR value): "%08X".
std::string ColourText(unsigned colour);

// The error boxes of a log (general or individual) that could not be written, and of a log file
// that could not be deleted; the screen then loads the view again from the files.
std::string LogWriteErrorText(const std::string& path);   // "ログの書き込みに失敗しました。\n<path>"
std::string LogDeleteErrorText(const std::string& path);  // "ログファイルを削除できませんでした。\n<path>"
