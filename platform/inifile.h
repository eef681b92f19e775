// The ini store: Windows profile-file semantics on CP932 bytes.
//
// - Section and key names compare case-insensitively (ASCII) and are trimmed; the first occurrence
//   of a section or key wins.
// - Values are trimmed and one pair of enclosing quotes ("..." or '...') is stripped; text reads are
//   cut at 2047 bytes (the 2048-byte read buffer of the original), never inside a character.
// - Integers: an optional sign and decimal digits, nothing else (after the trimming and unquoting
//   above); anything else gives the caller's default ("0x10", "12abc", "1.5", full-width digits), as
//   do values outside the range of an int.
// - Every write goes to disk at once through a safe rewrite: a changed key is replaced in its own
//   line, a new key is added after the last entry of its section, a new section at the end. Lines
//   the store does not understand (comments, lines without "=", broken bytes, NULs) are kept byte
//   for byte. Line ends are read as CR LF, CR or LF and written as CR LF.
// - A file that exists but could not be read is never rewritten: writes fail until a reload succeeds.
//   A file larger than kIniFileMaxBytes (settings are a few kilobytes; a sparse file may claim
//   terabytes) is such a file, read no further than the bound.
//
// The store rereads the file when it changed on disk since the last read (another window or the
// other program may have written a key), so each read sees the file as it stands.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline constexpr size_t kIniFileMaxBytes = size_t{4} << 20;

class IniFile {
 public:
  // newFileMode: permissions of a file this store creates (and, when forceMode, of every rewrite).
  explicit IniFile(std::string path, mode_t newFileMode = 0600, bool forceMode = false);

  const std::string& Path() const { return path_; }
  bool Exists() const;
  // False when the file exists but could not be read; writes are refused then.
  bool Readable() const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = "") const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSectionKeys(std::string_view section) const;
  std::vector<std::string> ReadSections() const;

  // Parses a whole integer: an optional sign and decimal digits, nothing else (no blanks); false for
  // any other text and for values outside the range of an int.
  static bool ParseInt(std::string_view text, int& value);

 private:
  struct Line {
    std::string raw;   // the line as it stands in the file, without its line end
    int kind = 0;      // 0 other, 1 section header, 2 key line
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed and unquoted
  };

  void Refresh() const;
  bool Commit(std::vector<Line>& lines);
  // Index of the first header of a section, or -1.
  static int FindSection(const std::vector<Line>& lines, std::string_view section);
  // Index of the first key line of a section, or -1.
  static int FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key);
  static std::vector<Line> Parse(std::string_view text);
  static Line MakeKeyLine(std::string_view key, std::string_view value);

  std::string path_;
  mode_t mode_;
  bool forceMode_;
  mutable std::vector<Line> lines_;
  mutable bool readable_ = true;
  mutable bool exists_ = false;
  mutable bool loaded_ = false;
  mutable struct Stamp { long long ino = -1, size = -1, mtimeNs = -1; } stamp_;
};

}  // namespace tarn
