#include "pop3/headerutil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/cp932.h"
#include "platform/lines.h"

namespace {

using tarn::StartsWithNoCase;

// Calls fn(line) for every non-empty piece of text split at LF, in order, until fn returns true.
template <typename Fn>
bool ForEachLine(std::string_view text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (end > pos && fn(text.substr(pos, end - pos))) return true;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return false;
}

// The rest of the first line that begins with name, one leading space removed.
bool FindHeaderRest(std::string_view header, std::string_view name, std::string_view& rest) {
  return ForEachLine(header, [&](std::string_view line) {
    if (!StartsWithNoCase(line, name)) return false;
    rest = line.substr(name.size());
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return true;
  });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The C library's atoi on a word: optional sign, then digits up to the first other character.
// Saturates far beyond any value a date may hold, so overlong digit runs cannot overflow.
long AtoiPrefix(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) v = std::min(v * 10 + (s[i] - '0'), 100000000L);
  return neg ? -v : v;
}

// A zone word without its line end: a CR before the last character ends it, else a LF at its end goes.
std::string_view StripWordLineEnd(std::string_view w) {
  if (w.size() >= 2 && w[w.size() - 2] == '\r') return w.substr(0, w.size() - 2);
  if (!w.empty() && w.back() == '\n') return w.substr(0, w.size() - 1);
  return w;
}

struct ZoneName {
  const char* name;
  int offset;
};
constexpr std::array<ZoneName, 11> kZones{{{"GMT", 0},
                                           {"UT", 0},
                                           {"EDT", -400},
                                           {"EST", -500},
                                           {"CDT", -500},
                                           {"CST", -600},
                                           {"MDT", -600},
                                           {"MST", -700},
                                           {"PDT", -700},
                                           {"PST", -800},
                                           {"JST", 900}}};

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool IsLeapYear(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(long y, int m) {
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDaysIn[m - 1];
}

std::string FormatDate(const tarn::CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return buf;
}

constexpr const char* kNoDate = "0000/00/00 00:00:00";

}  // namespace

bool GetHeaderValue(std::string& out, std::string_view header, std::string_view name, size_t capacity) {
  out.clear();
  if (capacity == 0) return false;
  std::string_view rest;
  if (!FindHeaderRest(header, name, rest)) return false;
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  out.assign(tarn::CutBytes(rest, capacity - 1));
  return true;
}

bool GetHeaderValueStr(std::string& out, std::string_view header, std::string_view name) {
  out.clear();
  std::string_view rest;
  if (!FindHeaderRest(header, name, rest)) return false;
  out.assign(rest.substr(0, rest.find('\r')));
  return true;
}

bool ParseMailDate(std::string& text) {
  // Words split at spaces; tabs do not separate (a Date: written with tabs does not parse).
  std::vector<std::string_view> words;
  {
    std::string_view s(text);
    size_t pos = 0;
    while (pos < s.size() && words.size() < 6) {
      size_t sp = s.find(' ', pos);
      size_t end = sp == std::string_view::npos ? s.size() : sp;
      if (end > pos) words.push_back(s.substr(pos, end - pos));
      if (sp == std::string_view::npos) break;
      pos = sp + 1;
    }
  }
  if (words.empty()) return false;
  size_t w = 0;
  for (const char* d : kDays) {
    if (StartsWithNoCase(words[0], d)) {
      w = 1;
      break;
    }
  }
  // The day may follow the comma without a blank ("Wed,25 Dec 2024 ...", valid RFC 5322): it is a
  // word of its own.
  if (w == 1 && words[0].size() > 4 && words[0][3] == ',' && IsDigit(words[0][4]))
    words.insert(words.begin() + 1, words[0].substr(4));
  if (w >= words.size()) return false;

  // Five fields by position; a word that fails its position's test leaves the field empty.
  std::string day, month, year, time, zone;
  for (int field = 0; field < 5 && w < words.size(); ++field, ++w) {
    std::string_view word = words[w];
    switch (field) {
      case 0:
        if (IsDigit(word[0])) day = word;
        break;
      case 1:
        if (IsAlpha(word[0])) month = word;
        break;
      case 2:
        if (IsDigit(word[0])) {
          year = word;
          if (year.size() == 2) year = (year < "90" ? "20" : "19") + year;
        }
        break;
      case 3:
        if (word.size() >= 3 && word[2] == ':') {
          time = word;
          if (time.size() == 5) time += ":00";
        }
        break;
      case 4:
        if (word[0] == '+' || word[0] == '-') {
          zone = StripWordLineEnd(word);
        } else if (IsAlpha(word[0])) {
          std::string_view name = StripWordLineEnd(word);
          for (const ZoneName& z : kZones) {
            if (tarn::EqualsNoCase(name, z.name)) {
              char buf[8];
              std::snprintf(buf, sizeof buf, "%+05d", z.offset);
              zone = buf;
              break;
            }
          }
        }
        break;
    }
  }
  if (day.empty() || month.empty() || year.empty() || time.empty()) return false;
  if (zone.empty()) zone = "-0000";

  long zoneValue = AtoiPrefix(zone);
  if (zoneValue < -9959 || zoneValue > 9959) return false;

  int mon = 0;
  for (int i = 0; i < 12; ++i) {
    if (StartsWithNoCase(month, kMonths[i])) {
      mon = i + 1;
      break;
    }
  }
  if (mon == 0) return false;

  // The three parts of the time; empty pieces between colons do not count, so "12::30" fails.
  std::vector<std::string_view> parts;
  for (std::string_view part : tarn::SplitFields(time, ':'))
    if (!part.empty() && parts.size() < 3) parts.push_back(part);
  if (parts.size() < 3) return false;

  long y = AtoiPrefix(year), d = AtoiPrefix(day);
  long hh = AtoiPrefix(parts[0]), mm = AtoiPrefix(parts[1]), ss = AtoiPrefix(parts[2]);
  // The calendar of the mail dates runs from 1601 (the Windows file-time epoch) to 30827.
  if (y < 1601 || y > 30827 || d < 1 || d > DaysInMonth(y, mon) || hh < 0 || hh > 23 || mm < 0 || mm > 59 ||
      ss < 0 || ss > 59)
    return false;

  long zoneMinutes = zoneValue / 100 * 60 + zoneValue % 100;
  tarn::CivilTime t;
  t.year = int(y);
  t.month = mon;
  t.day = int(d);
  t.hour = int(hh);
  t.minute = int(mm);
  t.second = int(ss);
  if (zoneMinutes != 540) t = tarn::CivilFromUnix(tarn::UnixFromCivil(t) + (540 - zoneMinutes) * 60);
  // The date form has four year digits, and logs and lists sort and cut it by position.
  if (t.year > 9999) return false;
  text = FormatDate(t);
  return true;
}

void GetMailDate(std::string& out, std::string_view header) {
  out.clear();
  if (GetHeaderValue(out, header, "Date:", kMailDateCapacity) && ParseMailDate(out)) return;
  out.clear();
  std::string received;
  if (GetHeaderValueStr(received, header, "Received:") && !received.empty()) {
    // The date follows the last ";" of the first Received: line (empty pieces skipped).
    std::string_view v(received);
    while (!v.empty() && v.back() == ';') v.remove_suffix(1);
    size_t semi = v.rfind(';');
    std::string_view last = semi == std::string_view::npos ? v : v.substr(semi + 1);
    if (!last.empty()) {
      if (last.front() == ' ') last.remove_prefix(1);
      out.assign(tarn::CutBytes(last, kMailDateCapacity - 1));
      if (!ParseMailDate(out)) out.clear();
    }
  }
  out = "-" + (out.empty() ? std::string(kNoDate) : out);
}

bool StripDerivedDateMark(std::string& text) {
  if (text.empty() || text[0] != '-') return false;
  text.erase(0, 1);
  return true;
}

std::string FormatRfcDateJst(const tarn::CivilTime& t) {
  int64_t days = tarn::DaysFromCivil(t.year, t.month, t.day);
  int weekday = int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  int mon = std::clamp(t.month, 1, 12);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d +0900", kDays[weekday], t.day, kMonths[mon - 1],
                t.year, t.hour, t.minute, t.second);
  return buf;
}

void MakeHeaderChecksumId(std::string_view header, std::string& out) {
  static constexpr std::array<std::string_view, 5> kSelected{"return-path: ", "date: ", "received: ",
                                                             "message-id: ", "content-type: "};
  std::string selected;
  ForEachLine(header.substr(0, kChecksumWindow), [&](std::string_view line) {
    std::string lower = tarn::LowerAscii(line);
    for (std::string_view key : kSelected) {
      if (lower.find(key) != std::string::npos) {
        selected.append(line);
        selected.push_back('\n');
        break;
      }
    }
    return false;
  });
  uint32_t sum = 0, x = 0;
  size_t n = std::min(selected.size(), kChecksumWindow);
  for (size_t i = 0; i < n; ++i) {
    // Each byte counts as a signed 8-bit value widened to 32 bits (0xFF is -1).
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(selected[i])));
    sum += v;
    x ^= v;
  }
  std::string value;
  if (!GetHeaderValue(value, header, "Message-Id:", kChecksumWindow) || value.empty())
    GetHeaderValue(value, header, "Date:", kChecksumWindow);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X-%08X: ", sum, x);
  out = buf;
  out += value;
}

std::string TruncateForLog(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  if (text.size() <= kLogValueMax) return std::string(text);
  // Keep 446 bytes when byte 446 is the second half of a double-byte character, else 445.
  size_t keep = tarn::IsCharBoundary(text, 445) ? 445 : 446;
  std::string out(text.substr(0, keep));
  out += " ...";
  return out;
}

int IsMultipartMail(std::string_view header) {
  std::string value;
  if (!GetHeaderValueStr(value, header, "Content-Type:")) return -1;
  return StartsWithNoCase(value, "multipart") ? 0 : -1;
}

void RemoveCarriageReturns(std::string& text) {
  // Bodies of many megabytes: build the result in one pass and give the GUI thread a turn about a
  // hundred times on the way, so the window keeps responding.
  constexpr size_t kSmallText = 368639;
  const size_t chunk = std::max<size_t>(text.size() / 100, 51200);
  std::string out;
  out.reserve(text.size());
  size_t sinceTurn = 0;
  for (char c : text) {
    if (c == '\r') continue;
    out.push_back(c);
    if (text.size() > kSmallText && ++sinceTurn > chunk) {
      sinceTurn = 0;
      tarn::Yield();
    }
  }
  text.swap(out);
  tarn::Yield();
}

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void NormalizeLineBreaksInPlace(std::string& text) {
  // Every lone CR or LF takes one byte more; a text whose breaks are all CR LF stays as it is.
  size_t lone = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      else ++lone;
    } else if (text[i] == '\n') {
      ++lone;
    }
  }
  if (lone == 0) return;
  // Filled from the end: a LF pairs only with the CR just before it, as it does read forwards.
  size_t from = text.size(), to = text.size() + lone;
  text.resize(to);
  while (from > 0) {
    const char c = text[--from];
    if (c == '\n') {
      text[--to] = '\n';
      text[--to] = '\r';
      if (from > 0 && text[from - 1] == '\r') --from;
    } else if (c == '\r') {
      text[--to] = '\n';
      text[--to] = '\r';
    } else {
      text[--to] = c;
    }
  }
}

void AdjustLineBreaksInPlace(std::string& text) {
  NormalizeLineBreaksInPlace(text);
  tarn::Yield();
}
