#include "dialogs/core/shortcut.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tray/core/process.h"

namespace {

// One word of Exec: quoted, with the characters the format reserves inside quotes escaped, and a
// percent sign doubled (a single one starts a field code such as %f).
std::string QuoteExecWord(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

// One word of a command line as SplitCommandLine reads it back: as it is when it has no blank, tab
// or quote; else in quotes, a quote written \" and the backslashes before a quote doubled.
std::string QuoteCommandWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (size_t i = 0; i < word.size();) {
    const size_t len = tarn::CharLen(word, i);
    if (len == 1 && word[i] == '\\') {
      ++backslashes;
    } else {
      if (len == 1 && word[i] == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted.append(word, i, len);
    i += len;
  }
  quoted.append(backslashes, '\\');  // the closing quote must stay a quote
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

// The words of an unescaped Exec value: quoted words lose their quotes and escapes, "%%" is "%".
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  size_t i = 0;
  auto take = [&exec, &i](std::string& word) {
    if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    word += exec[i];
  };
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        take(word);
      }
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) take(word);
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

bool CreateShortcut(const std::string& file, const TShortcut& s, bool launcher) {
  std::string exec = QuoteExecWord(s.Target);
  for (const std::string& word : tarn::SplitCommandLine(tarn::FileSystemName(s.Arguments)))
    exec += " " + QuoteExecWord(word);
  const std::string text = "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=" + EscapeValue(exec) +
                           "\nPath=" + EscapeValue(s.WorkingDir) + "\nComment=" + EscapeValue(s.Description) + "\n";
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
  return launcher ? tarn::WriteFileAtomic(file, text, 0700, true) : tarn::WriteFileAtomic(file, text);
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
      for (size_t w = 1; w < words.size(); ++w)
        read.Arguments += (w > 1 ? " " : "") + QuoteCommandWord(tarn::FromUtf8(words[w]));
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
