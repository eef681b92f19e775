// The user's replacement files in the program folder: tarnwk.msk (the replacing copies of a logged
// mail), tarnwk.sft (applied after it to every copy made with Shift held) and tarnwk.nul (the words
// that list entries with "!!" nullify or replace; the judge reads it itself).
//
// A rule line is "##" and a substitution "s/pattern/replacement/flags" without the g flag, or a
// search text, "," and its replacement (everything after the first comma, further commas included).
// A line without a comma, and one whose comma comes first, changes nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/paths.h"

enum class TReplaceFile { Mask, Shift, Null };

// "tarnwk.msk", "tarnwk.sft" or "tarnwk.nul".
const char* ReplaceFileName(TReplaceFile file);

// The editor's check before saving: "" when every line may be saved, else the warning of the first
// line refused. In tarnwk.msk every non-empty line that does not start with "##" needs a comma, a
// search text before it, and a replacement that does not hold the search text (letter case counts).
// In the other two files only a line with a search text and a non-empty replacement is checked, for
// the search text standing in the replacement; "##" lines are checked like any other there.
std::string CheckReplaceLines(TReplaceFile file, const std::vector<std::string>& lines);

// lines without its empty lines, as the editor saves them.
std::vector<std::string> WithoutEmptyLines(const std::vector<std::string>& lines);

// Applies the rules to text in order. A "##" line substitutes every match (g appended) and keeps the
// text when the library refuses the pattern or nothing matched. A "search,replacement" line replaces
// every occurrence, again until none is left; a line whose replacement holds its own search text
// (possible in a file edited by hand) would never end and is skipped.
void ApplyReplaceLines(std::string& text, const std::vector<std::string>& rules);

// The editor's file: loaded when the dialog opens, checked and saved on OK. A file that exists but
// could not be read is never saved over: its editor starts empty, and saving it would lose the
// user's rules.
class TReplaceFileEditor {
 public:
  TReplaceFileEditor(const TAppPaths& paths, TReplaceFile file);

  enum class TSaveResult { Saved, Refused, WriteFailed, Unreadable };

  TReplaceFile File() const { return file_; }
  const std::string& Path() const { return path_; }
  // The file's lines (empty for a missing file) and whether reading it failed.
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Unreadable() const { return unreadable_; }

  // Checks lines and writes them without the empty ones. message: the box's text for every result
  // but Saved (a warning for Refused, an error otherwise).
  TSaveResult Save(const std::vector<std::string>& lines, std::string& message);

 private:
  TReplaceFile file_;
  std::string path_;
  std::vector<std::string> lines_;
  bool unreadable_ = false;
};

// The error shown when the dialog opens on a file it could not read, and when OK is pressed then.
extern const char* const kReplaceFileUnreadableText;
