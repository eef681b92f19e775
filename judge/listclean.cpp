#include "judge/listclean.h"

#include "platform/fileio.h"

namespace {

constexpr char kWideSpace[] = "　";  // 0x81 0x40

// One or more half-width or full-width spaces and nothing else.
bool IsSpaceOnly(const std::string& line) {
  if (line.empty()) return false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
    } else if (line.compare(i, 2, kWideSpace) == 0) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string CleanListText(std::vector<std::string> lines) {
  // Every space-only line becomes empty (the first one too).
  for (auto& line : lines)
    if (IsSpaceOnly(line)) line.clear();

  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }

  // "\r\n\r\n" -> "\r\n" in one pass over pairs that do not overlap.
  std::string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "\r\n\r\n") == 0) {
      folded += "\r\n";
      i += 4;
    } else {
      folded += text[i++];
    }
  }

  // White space and control characters before the first entry.
  size_t start = 0;
  while (start < folded.size() && (static_cast<unsigned char>(folded[start]) <= 0x20 || folded[start] == 0x7F)) ++start;
  return folded.substr(start);
}

void CleanListFile(const std::string& path) {
  std::string bytes;
  if (tarn::ReadFileBytes(path, bytes) != tarn::ReadStatus::Ok) return;
  if (bytes.find('\0') != std::string::npos) return;
  std::vector<std::string> lines = tarn::SplitLines(bytes);
  if (lines.empty()) return;

  // Compare with the text as it stands with only the first line tidied: a space-only first line
  // alone always changes the result, since its line end is then removed from the start.
  std::vector<std::string> before = lines;
  if (IsSpaceOnly(before[0])) before[0].clear();
  std::string original = tarn::JoinLines(before);
  std::string cleaned = CleanListText(std::move(lines));
  if (cleaned == original) return;
  tarn::SaveLines(path, tarn::SplitLines(cleaned));
}
