#include "app/oldseenlist.h"

#include "platform/fileio.h"

using tarn::ReadStatus;

bool ConvertOldSeenMailLayout(std::vector<std::string>& lines, bool withoutSizeField) {
  if (lines.empty() || lines[0].empty()) return false;
  bool changed = false;
  if (withoutSizeField && lines[0][0] != ' ' && lines[0][0] != '*') {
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

bool ConvertOldSeenMailFile(const std::string& path, bool withoutSizeField) {
  std::vector<std::string> lines;
  ReadStatus st = tarn::LoadLines(path, lines);
  if (st == ReadStatus::Missing) return true;
  if (st == ReadStatus::Error) return false;
  if (!ConvertOldSeenMailLayout(lines, withoutSizeField)) return true;
  return tarn::SaveLines(path, lines);
}
