/*
 * Keeps an ini file as a list of parsed lines whose raw text is written back unchanged, so
 * comments and lines it cannot read survive every rewrite. Each public call first runs Refresh,
 * which rereads the file only when its inode, size or modification time moved. Lookups find the
 * first matching header and search only up to the next header. Writes edit a copy of the lines.
 * Commit then joins the copy with CR LF, rewrites the file, and adopts the copy and the new stamp
 * only when the rewrite succeeds.
 */
#include "platform/inifile.h"

#include <sys/stat.h>

#include <climits>

#include "platform/cp932.h"
#include "platform/fileio.h"

namespace tarn {

namespace {

constexpr size_t kMaxValueBytes = 2047;  // what a 2048-byte profile buffer can return

// Only blanks and tabs are trimmed; line ends never reach here because the split removes them.
// Example: " a \t" gives "a".
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Strips one pair only when both ends hold the same quote: "'x'" gives x, while "'x\"" and a lone
// quote stay as they are.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Splits on CR LF, CR or LF, keeping every other byte (NULs included) so that a rewrite loses nothing.
std::vector<std::string_view> SplitKeepAll(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Unlike SplitLines, this does not stop at a NUL. A final line break adds no empty line ("a\r\n"
  // gives one line), "a\n\nb" gives "a", "" and "b", and empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return out;
}

}  // namespace

IniFile::IniFile(std::string path, mode_t newFileMode, bool forceMode)
    : path_(std::move(path)), mode_(newFileMode), forceMode_(forceMode) {}

bool IniFile::ParseInt(std::string_view text, int& value) {
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    // "0x10" or "1x" read as 0 and 1 would turn a setting into something the user never wrote.
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Stops a long run of digits before it can overflow the long long. INT_MAX + 1 is let through
    // so that "-2147483648" can still become INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  // After the sign, "2147483648" is still too large and fails here, while its negative fits.
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

std::vector<IniFile::Line> IniFile::Parse(std::string_view text) {
  std::vector<Line> lines;
  for (std::string_view raw : SplitKeepAll(text)) {
    Line line;
    line.raw = std::string(raw);
    std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      // The last ']' closes the name and anything after it is ignored: "[a]]x" names the section
      // "a]".
      size_t close = t.find_last_of(']');
      if (close != std::string_view::npos) {
        line.kind = 1;
        line.name = std::string(Trim(t.substr(1, close - 1)));
      }
      // An unterminated header is no header: the line is kept as it stands.
    } else if (!t.empty() && t.front() != ';') {
      size_t eq = t.find('=');
      // A line like "=x" has no key name and stays an unknown line.
      if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
        line.kind = 2;
        line.name = std::string(Trim(t.substr(0, eq)));
        std::string_view v = Unquote(Trim(t.substr(eq + 1)));
        // The value stops at the first NUL, but raw keeps every byte for the rewrite.
        size_t nul = v.find('\0');  // a C string ends there
        line.value = std::string(v.substr(0, nul));
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The stamp is taken before the read. If the file changes in between, the stored stamp is older
// than the text, so the next call reads the file again instead of keeping stale lines.
void IniFile::Refresh() const {
  struct stat st;
  Stamp now;
  if (::stat(path_.c_str(), &st) == 0) {
    now.ino = static_cast<long long>(st.st_ino);
    now.size = static_cast<long long>(st.st_size);
    now.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  // A missing file leaves all stamp fields at -1 on every call and is not reread. A failed read
  // leaves readable_ false and is retried on every call, so writes stay refused only until a read
  // succeeds.
  if (loaded_ && readable_ && now.ino == stamp_.ino && now.size == stamp_.size && now.mtimeNs == stamp_.mtimeNs)
    return;
  std::string bytes;
  // A file over the bound comes back as Error, so it is treated as unreadable with no lines and is
  // never rewritten.
  ReadStatus rs = ReadFileBytes(path_, bytes, kIniFileMaxBytes);
  exists_ = rs != ReadStatus::Missing;
  readable_ = rs != ReadStatus::Error;
  lines_ = readable_ ? Parse(bytes) : std::vector<Line>{};
  stamp_ = now;
  loaded_ = true;
}

bool IniFile::Exists() const {
  Refresh();
  return exists_;
}

bool IniFile::Readable() const {
  Refresh();
  return readable_;
}

int IniFile::FindSection(const std::vector<Line>& lines, std::string_view section) {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == 1 && EqualsNoCase(lines[i].name, want)) return static_cast<int>(i);
  return -1;
}

int IniFile::FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  int s = FindSection(lines, section);
  if (s < 0) return -1;
  std::string_view want = Trim(key);
  // The search ends at the next header, so a key that appears only in a later header with the same
  // section name is not found.
  for (size_t i = static_cast<size_t>(s) + 1; i < lines.size() && lines[i].kind != 1; ++i)
    if (lines[i].kind == 2 && EqualsNoCase(lines[i].name, want)) return static_cast<int>(i);
  return -1;
}

// raw holds the value as the caller gave it, while value holds it trimmed and unquoted, as a read
// of that line gives an ordinary value.
IniFile::Line IniFile::MakeKeyLine(std::string_view key, std::string_view value) {
  Line line;
  line.kind = 2;
  line.name = std::string(Trim(key));
  line.raw = line.name + "=" + std::string(value);
  line.value = std::string(Unquote(Trim(value)));
  return line;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  Refresh();
  int k = FindKey(lines_, section, key);
  std::string_view v = k < 0 ? def : std::string_view(lines_[k].value);
  // The default is cut to the same 2047-byte limit as a value read from the file.
  return std::string(CutBytes(v, kMaxValueBytes));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  Refresh();
  int k = FindKey(lines_, section, key);
  int v = def;
  if (k >= 0 && !ParseInt(lines_[k].value, v)) v = def;
  return v;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any integer other than 0 reads as true. Text such as "yes" is not an integer and gives the
  // default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::Commit(std::vector<Line>& lines) {
  std::string text;
  for (const Line& l : lines) {
    text += l.raw;
    text += "\r\n";
  }
  // Most writes give a key the value it already has (a run stores its settings back): a file that
  // already holds the text is left alone.
  if (!RewriteIfChanged(path_, text, mode_, forceMode_)) {
    loaded_ = false;  // reread on next access: the file is as it was
    return false;
  }
  lines_ = std::move(lines);
  exists_ = true;
  struct stat st;
  // Taking the stamp of our own write keeps the next Refresh from rereading it. If stat fails, the
  // old stamp stays and the file is simply reread.
  if (::stat(path_.c_str(), &st) == 0) {
    stamp_.ino = static_cast<long long>(st.st_ino);
    stamp_.size = static_cast<long long>(st.st_size);
    stamp_.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return true;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Refresh();
  // Refusing to write when the last read failed keeps a file we could not read from being replaced
  // by partial lines.
  if (!readable_ || Trim(section).empty() || Trim(key).empty()) return false;
  std::vector<Line> lines = lines_;
  int k = FindKey(lines, section, key);
  if (k >= 0) {
    std::string name = lines[k].name;  // keep the key's spelling as the file has it
    lines[k] = MakeKeyLine(name, value);
    return Commit(lines);
  }
  int s = FindSection(lines, section);
  if (s < 0) {
    // A blank line separates the new section, unless the file is empty or already ends in a blank
    // line.
    if (!lines.empty() && !Trim(lines.back().raw).empty()) lines.push_back(Line{});
    Line header;
    header.kind = 1;
    header.name = std::string(Trim(section));
    header.raw = "[" + header.name + "]";
    lines.push_back(std::move(header));
    lines.push_back(MakeKeyLine(key, value));
    return Commit(lines);
  }
  // The new key goes after the section's last key line, ahead of trailing comments or blank lines;
  // with no keys it follows the header. Example: "[A]", "k=1", ";c", "[B]" gets the key between
  // "k=1" and ";c".
  size_t at = static_cast<size_t>(s) + 1;
  for (size_t i = at; i < lines.size() && lines[i].kind != 1; ++i)
    if (lines[i].kind == 2) at = i + 1;
  lines.insert(lines.begin() + static_cast<long>(at), MakeKeyLine(key, value));
  return Commit(lines);
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Refresh();
  if (!readable_) return false;
  int k = FindKey(lines_, section, key);
  // A key that is absent counts as deleted, and no write is made.
  if (k < 0) return true;
  std::vector<Line> lines = lines_;
  lines.erase(lines.begin() + k);
  return Commit(lines);
}

bool IniFile::EraseSection(std::string_view section) {
  Refresh();
  if (!readable_) return false;
  int s = FindSection(lines_, section);
  if (s < 0) return true;
  std::vector<Line> lines = lines_;
  // The erased block runs from the first header with this name up to the next header, comments and
  // blank lines included. Later headers with the same name stay.
  size_t end = static_cast<size_t>(s) + 1;
  while (end < lines.size() && lines[end].kind != 1) ++end;
  lines.erase(lines.begin() + s, lines.begin() + static_cast<long>(end));
  return Commit(lines);
}

bool IniFile::SectionExists(std::string_view section) const {
  Refresh();
  return FindSection(lines_, section) >= 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  Refresh();
  return FindKey(lines_, section, key) >= 0;
}

std::vector<std::string> IniFile::ReadSectionKeys(std::string_view section) const {
  Refresh();
  std::vector<std::string> keys;
  int s = FindSection(lines_, section);
  if (s < 0) return keys;
  for (size_t i = static_cast<size_t>(s) + 1; i < lines_.size() && lines_[i].kind != 1; ++i)
    if (lines_[i].kind == 2) keys.push_back(lines_[i].name);
  return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
  Refresh();
  std::vector<std::string> names;
  for (const Line& l : lines_)
    if (l.kind == 1) names.push_back(l.name);
  return names;
}

}  // namespace tarn
