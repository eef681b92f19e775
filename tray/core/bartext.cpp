/*
 * Fills the notification bar's templates and lays out the bar. RenderBarTemplate builds TValues
 * from the date, time and count, and BarSampleText fills it with fixed widest samples; both go
 * through Expand, which replaces one placeholder per pass in a fixed order. ComputeBarGeometry
 * sizes the bar's parts from the measured sample text, HoverStripPlace puts the hover strip over
 * the text, and OppositeBarPlace mirrors the bar across the work area.
 */
#include "tray/core/bartext.h"

#include <cstdio>
#include <string>

#include "platform/strutil.h"

namespace {

const char* const kEnglishWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kJapaneseWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};

// The double modulo keeps negative weekdays in range: in C++ -1 % 7 is -1, and adding 7 and taking
// % 7 again gives 6, so -1 reads as Saturday.
int WeekdayIndex(int weekday) { return ((weekday % 7) + 7) % 7; }

// One placeholder at every occurrence, left to right, the replacement never searched again within
// the same pass. Only whole characters match: "\n" after "ソ" (0x83 0x5C) is no line break.
void ReplaceEvery(std::string& text, std::string_view placeholder, std::string_view value) {
  StrReplaceEachOnce(text, placeholder, value);
}

struct TValues {
  std::string y, z, d, D, w, W, t, n, n1, n2, n3, n4, n5, lineBreak;
};

std::string Expand(std::string_view tmpl, const TValues& v) {
  std::string text(tmpl);
  ReplaceEvery(text, "%y", v.y);
  ReplaceEvery(text, "%z", v.z);
  ReplaceEvery(text, "%d", v.d);
  ReplaceEvery(text, "%D", v.D);
  ReplaceEvery(text, "%w", v.w);
  ReplaceEvery(text, "%W", v.W);
  ReplaceEvery(text, "%t", v.t);
  ReplaceEvery(text, "%n", v.n);
  ReplaceEvery(text, "%1n", v.n1);
  ReplaceEvery(text, "%2n", v.n2);
  ReplaceEvery(text, "%3n", v.n3);
  ReplaceEvery(text, "%4n", v.n4);
  ReplaceEvery(text, "%5n", v.n5);
  ReplaceEvery(text, "\\n", v.lineBreak);
  return text;
}

std::string Format2(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

}  // namespace

const char* EnglishWeekdayName(int weekday) { return kEnglishWeekdays[WeekdayIndex(weekday)]; }
const char* JapaneseWeekdayName(int weekday) { return kJapaneseWeekdays[WeekdayIndex(weekday)]; }

std::string RenderBarTemplate(std::string_view tmpl, const tarn::CivilTime& t, int count) {
  TValues v;
  // 2024 % 100 gives "24"; 2005 gives 5, padded to "05".
  v.y = Format2(t.year % 100);
  v.z = Format2(t.day);
  v.d = Format2(t.month) + "/" + Format2(t.day);
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.year);
  v.D = std::string(year) + "/" + v.d;
  v.w = EnglishWeekdayName(t.weekday);
  v.W = JapaneseWeekdayName(t.weekday);
  v.t = Format2(t.hour) + ":" + Format2(t.minute);
  // The digit of %1n .. %5n matters only for the sample width, so each one gets the plain count.
  v.n = v.n1 = v.n2 = v.n3 = v.n4 = v.n5 = std::to_string(count);
  v.lineBreak = "\n";
  return Expand(tmpl, v);
}

std::string BarSampleText(std::string_view tmpl) {
  // The initialiser follows TValues' field order (y, z, d, D, w, W, t, n, n1 .. n5, lineBreak);
  // changing either order misplaces every sample.
  static const TValues kSamples{"00",  "00",  "00/00", "0000/00/00", "Mon",   "月",      "00:00",
                                "000", "0",   "00",    "000",        "0000",  "00000",   "\n "};
  return " " + Expand(tmpl, kSamples);
}

TBarGeometry ComputeBarGeometry(int textHeight, int textWidth) {
  TBarGeometry g;
  // For textHeight 13 and textWidth 100 the middle band gives a 106x17 panel at left 8, top -1,
  // client height 15, client width 8+106+7 = 121 and the hide button at 115.
  if (textHeight > 15) {
    g.PanelWidth = textWidth + 8;
    g.PanelHeight = textHeight + 6;
    g.PanelTop = 0;
    g.PanelLeft = 9;
    g.ClientHeight = g.PanelHeight;
    g.CheckHeight = g.PanelHeight;
  } else if (textHeight >= 12) {
    g.PanelWidth = textWidth + 6;
    g.PanelHeight = textHeight + 4;
    g.PanelTop = -1;
    g.PanelLeft = 8;
    g.ClientHeight = g.PanelHeight - 2;
    g.CheckHeight = g.PanelHeight - 2;
  } else {
    g.PanelWidth = textWidth + 4;
    g.PanelHeight = textHeight + 3;
    g.PanelTop = -1;
    g.PanelLeft = 7;
    g.ClientHeight = g.PanelHeight - 2;
    g.CheckHeight = g.PanelHeight - 2;
  }
  g.ClientWidth = g.PanelLeft + g.PanelWidth + 7;
  g.CheckLeft = 0;
  g.CheckTop = 0;
  g.CheckWidth = g.PanelLeft - 1;
  g.HideTop = 0;
  g.HideSize = 6;
  g.HideLeft = g.ClientWidth - 6;
  return g;
}

TStripPlace HoverStripPlace(int labelLeft, int labelTop, int labelWidth, int labelHeight) {
  TStripPlace s;
  // A label 200 wide at left 10 gets a strip 100 wide at left 60.
  s.Width = labelWidth / 2;
  s.Left = labelLeft + labelWidth / 4;
  s.Height = 6;
  s.Top = labelTop + labelHeight / 2 - s.Height / 2;
  return s;
}

void OppositeBarPlace(int areaLeft, int areaTop, int areaRight, int areaBottom, int barLeft, int barTop,
                      int barWidth, int barHeight, int& x, int& y) {
  // In a work area 0..1920, a bar 100 wide at 1800 leaves a 20-pixel gap on the right; x = 1920 -
  // 1800 - 100 = 20 puts the same gap on the left.
  x = areaLeft + areaRight - barLeft - barWidth;
  y = areaTop + areaBottom - barTop - barHeight;
}
