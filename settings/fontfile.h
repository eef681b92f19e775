// Font and colour files of the windows: the bar's tarnwk.fnt (font) and tarnwk.col (background
// colour), and the management screen's tarnwk.fsm, tarnwk.fst (fonts), tarnwk.fsc and tarnwk.fsb
// (colours). The Windows program streamed its font and colour dialog components into these files;
// the format here is our own, shared by every reader and writer of them.
//
// Both are small ini-style texts (CP932, CR LF):
//
//   [Font]                          [Color]
//   Name=ＭＳ ゴシック               Color=16776960
//   Height=16
//   Color=16776960
//   Charset=128
//   Style=BU
//
// Name: the font family (CP932). Height: the character height in pixels, 1 to 1000. Color: a colour
// value 0x00BBGGRR in decimal (red in the low byte, as the Windows colour values that the rest of the
// program compares; 16776960 is aqua). Charset: the Windows character set number (128 Shift-JIS),
// optional, default 128. Style: any of the letters B (bold), I (italic), U (underline), S (strike
// out), optional, default none. Name, Height and Color must be present.
//
// A file that is missing or not valid leaves the caller's value as it was; nothing is reported,
// since the window then simply keeps its design font or colour.
#pragma once

#include <cstdint>
#include <string>

// A colour value 0x00BBGGRR (negative values are Windows system colours, kept as they stand).
using TColor = int32_t;

inline constexpr TColor kColorBlack = 0x000000;
inline constexpr TColor kColorAqua = 0xFFFF00;

inline constexpr int kShiftJisCharset = 128;

struct TFontSpec {
  std::string Name;  // CP932
  int Height = 0;    // pixels
  TColor Color = kColorBlack;
  int Charset = kShiftJisCharset;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;

  bool operator==(const TFontSpec&) const = default;
};

// True when the file held a valid font, which is then in font; else font is unchanged.
bool LoadFontFile(const std::string& path, TFontSpec& font);
// Writes the font as a new file (safe rewrite). False on a write error.
bool SaveFontFile(const std::string& path, const TFontSpec& font);

bool LoadColorFile(const std::string& path, TColor& color);
bool SaveColorFile(const std::string& path, TColor color);
