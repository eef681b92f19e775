/*
 * Turns a tool command's text into an action or an icon source: StartWords starts a split command
 * line detached, ShellOpen mimics the shell's open of one whole name, and ToolIconSource picks the
 * file whose icon a command shows, both of the latter using IsAddress as their scheme test.
 */
#include "tray/core/toolcommand.h"

#include <unistd.h>

#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tray/core/process.h"

namespace tarn {

bool StartWords(const std::vector<std::string>& words, const std::string& dir) {
  if (words.empty()) return false;
  return StartDetached(words[0], std::vector<std::string>(words.begin() + 1, words.end()), dir);
}

bool IsAddress(const std::string& text) {
  for (const char* scheme : {"file://", "ftp://", "gopher://", "http://", "https://", "mailto:", "news:", "telnet:", "wais:"})
    if (StartsWithNoCase(text, scheme)) return true;
  return false;
}

bool ShellOpen(TFileOpener& opener, const std::string& text) {
  // An executable regular file is started with no arguments; a folder with its execute bit fails
  // the DirectoryExists test and goes to the opener instead.
  if (FileExists(text) && !DirectoryExists(text) && ::access(text.c_str(), X_OK) == 0) return StartDetached(text, {});
  if (!IsAddress(text) && !FileExists(text) && !DirectoryExists(text)) return false;
  // A program that ends without having found a program for it is not said.
  opener.OpenWithAssociationThen(text, [](bool) {});
  return true;
}

std::string ToolIconSource(const std::string& command) {
  std::string text;
  for (char c : command)
    if (c != '"') text += c;
  if (IsAddress(text)) return "*.htm";
  const std::string path = FileSystemName(PathFromText(text));
  if (FileExists(path) && !DirectoryExists(path)) return path;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty() && DirectoryExists(folder)) return folder;
  if (path.starts_with("/")) {
    std::string joined;
    size_t start = 0;
    // Growing prefixes joined at blanks: for "/opt/my app/run -x" it tries "/opt/my", then
    // "/opt/my app/run", and the first existing file wins; the loop stops once start passes the
    // end.
    while (start <= path.size()) {
      size_t blank = path.find(' ', start);
      if (blank == std::string::npos) blank = path.size();
      if (!joined.empty()) joined += ' ';
      joined += path.substr(start, blank - start);
      if (FileExists(joined) && !DirectoryExists(joined)) return joined;
      start = blank + 1;
    }
  }
  return {};
}

}  // namespace tarn
