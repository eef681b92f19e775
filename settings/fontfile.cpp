/*
 * Loads and saves the small ini-style font and colour files. Loading builds a fresh record and
 * copies it into the caller's only after every check passes. Saving writes the whole text in one
 * atomic file write.
 */
#include "settings/fontfile.h"

#include "platform/fileio.h"
#include "platform/inifile.h"

namespace {

// An absent key counts as failure rather than a default, so a required key can never become zero
// silently. A present key must also parse as an integer.
bool ReadInt(const tarn::IniFile& ini, const char* section, const char* key, int& value) {
  if (!ini.ValueExists(section, key)) return false;
  return tarn::IniFile::ParseInt(ini.ReadString(section, key), value);
}

}  // namespace

bool LoadFontFile(const std::string& path, TFontSpec& font) {
  if (!tarn::FileExists(path)) return false;
  tarn::IniFile ini(path);
  TFontSpec f;
  f.Name = ini.ReadString("Font", "Name");
  if (f.Name.empty()) return false;
  if (!ReadInt(ini, "Font", "Height", f.Height) || f.Height < 1 || f.Height > 1000) return false;
  int color = 0;
  if (!ReadInt(ini, "Font", "Color", color)) return false;
  f.Color = color;
  // Charset is checked only when present; when absent, it keeps the TFontSpec default of 128.
  if (ini.ValueExists("Font", "Charset") && !ReadInt(ini, "Font", "Charset", f.Charset)) return false;
  // Any other character in Style, lowercase letters and spaces included, rejects the whole file.
  // An empty Style leaves every flag off.
  for (char c : ini.ReadString("Font", "Style")) {
    switch (c) {
      case 'B': f.Bold = true; break;
      case 'I': f.Italic = true; break;
      case 'U': f.Underline = true; break;
      case 'S': f.StrikeOut = true; break;
      default: return false;
    }
  }
  font = std::move(f);
  return true;
}

bool SaveFontFile(const std::string& path, const TFontSpec& font) {
  std::string style;
  if (font.Bold) style += 'B';
  if (font.Italic) style += 'I';
  if (font.Underline) style += 'U';
  if (font.StrikeOut) style += 'S';
  std::string text = "[Font]\r\nName=" + font.Name + "\r\nHeight=" + std::to_string(font.Height) +
                     "\r\nColor=" + std::to_string(font.Color) + "\r\nCharset=" + std::to_string(font.Charset) +
                     "\r\nStyle=" + style + "\r\n";
  return tarn::WriteFileAtomic(path, text);
}

bool LoadColorFile(const std::string& path, TColor& color) {
  if (!tarn::FileExists(path)) return false;
  tarn::IniFile ini(path);
  int value = 0;
  if (!ReadInt(ini, "Color", "Color", value)) return false;
  color = value;
  return true;
}

bool SaveColorFile(const std::string& path, TColor color) {
  return tarn::WriteFileAtomic(path, "[Color]\r\nColor=" + std::to_string(color) + "\r\n");
}
