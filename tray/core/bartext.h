// The notification bar's text and shape: the two templates of POPUPX TEXT_01 and TEXT_02 with their
// placeholders, the sample text the bar is sized for, the bar's geometry from the measured text, and
// the place the hover strip sends the bar to.
//
// Placeholders, replaced in this order, each at every occurrence, letter case exact:
//
//   %y  year, two digits            %t  hours and minutes, hh:nn (24-hour clock)
//   %z  day of the month, 2 digits  %n  the running count of notified mails
//   %d  mm/dd                       %1n .. %5n  the count as well (the digit only reserves width)
//   %D  yyyy/mm/dd                  \n (backslash, n)  a line break
//   %w  weekday, English: Sun .. Sat
//   %W  weekday, Japanese: 日 .. 土
//
// The weekday names come from fixed tables, not from the locale: the templates were written on
// Japanese desktops, whose short weekday names are one character each, and %w is their English form.
// Any other text, an unknown placeholder included, stays as written. The replacement is a plain
// sequence of passes: a value put in by one pass is not protected from a later one, as the bar's
// users have always had it ("%%w" on a Wednesday reads "%Wed" after the %w pass, and the %W pass
// then turns "%W" into the Japanese weekday).
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

// Weekday 0 (Sunday) .. 6; other values are taken modulo 7.
const char* EnglishWeekdayName(int weekday);
const char* JapaneseWeekdayName(int weekday);

// The template with its placeholders replaced by the date and time t and the count.
std::string RenderBarTemplate(std::string_view tmpl, const tarn::CivilTime& t, int count);

// What the bar is sized for: a blank, then the template with every placeholder replaced by its
// widest-looking sample ("00/00", "Mon", "月", "00:00", "000" for %n, "0" .. "00000" for %1n ..
// %5n, a line break and a blank for \n), so that the bar keeps its size while the clock runs.
std::string BarSampleText(std::string_view tmpl);

// The bar's parts in the main form's client coordinates, from the height and width of the larger
// of the two measured sample texts. The panel's top can be -1 with a client height two less than
// the panel: its border then lies outside the window at top and bottom, which keeps small fonts
// from looking framed twice.
struct TBarGeometry {
  int PanelLeft = 0, PanelTop = 0, PanelWidth = 0, PanelHeight = 0;  // PanelMes
  int ClientWidth = 0, ClientHeight = 0;                             // the form
  int CheckLeft = 0, CheckTop = 0, CheckWidth = 0, CheckHeight = 0;  // CheckMailButton
  int HideLeft = 0, HideTop = 0, HideSize = 6;                       // HideButton, a 6x6 square

  bool operator==(const TBarGeometry&) const = default;
};
TBarGeometry ComputeBarGeometry(int textHeight, int textWidth);

// The hover strip Label2 over the middle half of the bar text Label1 (both in PanelMes
// coordinates): half as wide as the text, a quarter of its width in, six pixels high, centred
// vertically on the text.
struct TStripPlace {
  int Left = 0, Top = 0, Width = 0, Height = 6;
  bool operator==(const TStripPlace&) const = default;
};
TStripPlace HoverStripPlace(int labelLeft, int labelTop, int labelWidth, int labelHeight);

// The place mirrored through the centre of the work area (the hover strip's "move away"):
// x = area left + area right - bar left - bar width, likewise for y.
void OppositeBarPlace(int areaLeft, int areaTop, int areaRight, int areaBottom, int barLeft, int barTop,
                      int barWidth, int barHeight, int& x, int& y);
