#include "dialogs/core/shortcut.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/fileio.h"

namespace {

// One word of Exec: quoted, with the characters the format reserves inside quotes escaped.
std::string QuoteExecWord(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A string value's own escapes: every backslash doubled, line breaks written out.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string UnescapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The words of an unescaped Exec value: quoted words lose their quotes and escapes.
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

bool CreateShortcut(const std::string& file, const TShortcut& s) {
  std::string exec = QuoteExecWord(s.Target);
  for (const std::string& word : SplitBlanks(s.Arguments)) exec += " " + QuoteExecWord(word);
  const std::string text = "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=" + EscapeValue(exec) +
                           "\nPath=" + EscapeValue(s.WorkingDir) + "\nComment=" + EscapeValue(s.Description) + "\n";
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
  return tarn::WriteFileAtomic(file, text);
}

bool ReadShortcut(const std::string& file, TShortcut& shortcut) {
  std::string text;
  if (tarn::ReadFileBytes(file, text) != tarn::ReadStatus::Ok) return false;
  TShortcut read;
  bool inEntry = false, hasExec = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = UnescapeValue(line.substr(eq + 1));
    if (key == "Exec") {
      const std::vector<std::string> words = ExecWords(value);
      if (words.empty()) continue;
      hasExec = true;
      read.Target = words[0];
      for (size_t w = 1; w < words.size(); ++w) read.Arguments += (w > 1 ? " " : "") + words[w];
    } else if (key == "Path") {
      read.WorkingDir = value;
    } else if (key == "Comment") {
      read.Description = value;
    }
  }
  if (!hasExec) return false;
  shortcut = read;
  return true;
}

bool SameProgram(const std::string& a, const std::string& b) {
  auto canonical = [](const std::string& path) {
    std::error_code error;
    const std::filesystem::path c = std::filesystem::canonical(path, error);
    return error ? path : c.string();
  };
  return canonical(a) == canonical(b);
}
