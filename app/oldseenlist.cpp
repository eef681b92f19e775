#include "app/oldseenlist.h"

#include "platform/fileio.h"

using tarn::ReadStatus;

bool ConvertOldSeenMailLayout(std::vector<std::string>& lines, bool withoutSizeField) {
  if (lines.empty()) return false;
  bool changed = false;
  // An empty first line begins with neither a blank nor "*": the bare layout.
  const char first = lines[0].empty() ? '\0' : lines[0][0];
  if (withoutSizeField && first != ' ' && first != '*') {
    for (auto& l : lines) l.insert(0, "          0 ");
    changed = true;
  }
  bool oneLinePerMail = lines.size() == 1;
  if (!oneLinePerMail) {
    const std::string& second = lines[1];
    oneLinePerMail = !second.empty() && (second[0] == ' ' || second[0] == '*') && second.size() >= 17 && second[16] == '/';
  }
  if (oneLinePerMail) {
    std::vector<std::string> paired;
    paired.reserve(lines.size() * 2);
    for (auto& l : lines) {
      paired.push_back(std::move(l));
      paired.emplace_back("#");
    }
    lines = std::move(paired);
    changed = true;
  }
  return changed;
}

namespace {

// The first three lines of a list as LoadLines reads them (a NUL read as a blank), without
// splitting the rest: the layout shows in the first two, and a third tells a list of one line from
// a longer one. Six line-break bytes hold three lines, whichever breaks the file uses.
std::vector<std::string> FirstThreeLines(std::string_view bytes) {
  size_t end = 0;
  for (int breaks = 0; end < bytes.size() && breaks < 6; ++end)
    if (bytes[end] == '\r' || bytes[end] == '\n') ++breaks;
  std::string head(bytes.substr(0, end));
  for (char& c : head)
    if (c == '\0') c = ' ';
  std::vector<std::string> lines = tarn::SplitLines(head);
  if (lines.size() > 3) lines.resize(3);
  return lines;
}

}  // namespace

bool ConvertOldSeenMailFile(const std::string& path, bool withoutSizeField) {
  // Read at every start for every account: a list in the current layout, the usual case, is only
  // looked at, not split into its lines.
  std::string bytes;
  const ReadStatus st = tarn::ReadFileBytes(path, bytes);
  if (st == ReadStatus::Missing) return true;
  if (st == ReadStatus::Error) return false;
  std::vector<std::string> head = FirstThreeLines(bytes);
  if (!ConvertOldSeenMailLayout(head, withoutSizeField)) return true;
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != ReadStatus::Ok) return false;
  ConvertOldSeenMailLayout(lines, withoutSizeField);
  return tarn::SaveLines(path, lines);
}
