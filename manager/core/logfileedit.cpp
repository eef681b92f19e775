/*
 * Edits the header block of an individual log in place. FindInHeader locates a key's line or the
 * block's ending empty line; SetHeaderLine and RemoveHeaderLine change the lines in memory;
 * EditLog wraps such an edit with the read, the write and the restoring of the file's modification
 * time. The public colour and comment functions only build the line and choose the edit. Also
 * formats a colour value and the texts of the error boxes.
 */
#include "manager/core/logfileedit.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp932.h"
#include "platform/fileio.h"

namespace {

constexpr std::string_view kColourKey = "背景色";
constexpr std::string_view kCommentKey = "コメント";

// The first line of the header block that starts with key, else the index of the block's ending
// empty line; found tells which. npos when the block has no ending empty line.
size_t FindInHeader(const std::vector<std::string>& lines, std::string_view key, bool& found) {
  found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first empty line ends the search, so a body line starting with the key is never taken.
    if (lines[i].empty()) return i;
    // Only the first line with the key counts; any later ones stay as they are.
    if (!found && lines[i].starts_with(key)) {
      found = true;
      return i;
    }
  }
  return std::string::npos;
}

// Reads the log, lets edit change its lines and writes them back with the old modification time.
template <typename Edit>
TLogEdit EditLog(const std::string& path, Edit edit) {
  std::vector<std::string> lines;
  // An empty file counts as not edited, like a missing or unreadable one.
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok || lines.empty()) return TLogEdit::NotEdited;
  // A log without any empty line is left alone before the edit is even tried.
  if (std::find(lines.begin(), lines.end(), std::string()) == lines.end()) return TLogEdit::NotEdited;
  // An edit that changed nothing writes nothing, and the file's time stays untouched.
  if (!edit(lines)) return TLogEdit::Unchanged;
  // Read just before the write, because the save itself changes the file's time.
  const long long age = tarn::FileAge(path);
  if (!tarn::SaveLines(path, lines)) return TLogEdit::WriteFailed;
  tarn::SetFileAge(path, age);
  return TLogEdit::Changed;
}

}  // namespace

bool SetHeaderLine(std::vector<std::string>& lines, std::string_view key, const std::string& line) {
  bool found = false;
  const size_t at = FindInHeader(lines, key, found);
  if (at == std::string::npos) return false;
  // For example, with lines "件名 ： x", "", "body", setting the colour inserts its line at index 1,
  // just before the empty line.
  if (found)
    lines[at] = line;
  else
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  return true;
}

bool RemoveHeaderLine(std::vector<std::string>& lines, std::string_view key) {
  bool found = false;
  const size_t at = FindInHeader(lines, key, found);
  // A key that is not in the block gives false, which EditLog reports as Unchanged.
  if (!found) return false;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

TLogEdit SetLogColour(const std::string& path, std::string_view colour) {
  const std::string line = std::string(kColourKey) + " ： " + std::string(colour);
  return EditLog(path, [&](std::vector<std::string>& lines) { return SetHeaderLine(lines, kColourKey, line); });
}

TLogEdit ClearLogColour(const std::string& path) {
  return EditLog(path, [](std::vector<std::string>& lines) { return RemoveHeaderLine(lines, kColourKey); });
}

TLogEdit SetLogComment(const std::string& path, std::string_view comment) {
  const std::string line = std::string(kCommentKey) + " ： " + std::string(comment);
  return EditLog(path, [&](std::vector<std::string>& lines) {
    // An empty comment removes the line instead of writing "コメント ： " with nothing after it.
    return comment.empty() ? RemoveHeaderLine(lines, kCommentKey) : SetHeaderLine(lines, kCommentKey, line);
  });
}

std::string ColourText(unsigned colour) {
  char text[16];
  // For example 0x00FF8000 gives "00FF8000"; 16 bytes hold the eight digits and the terminating
  // NUL.
  std::snprintf(text, sizeof text, "%08X", colour);
  return text;
}

std::string LogWriteErrorText(const std::string& path) { return "ログの書き込みに失敗しました。\n" + tarn::PathText(path); }
std::string LogDeleteErrorText(const std::string& path) { return "ログファイルを削除できませんでした。\n" + tarn::PathText(path); }
