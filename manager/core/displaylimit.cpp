/*
 * Builds and checks the number prompt for the three display limits and the menu captions that show
 * them. PeriodPrompt hands out the label constants, and CheckPeriodInput picks its range by
 * comparing the shown label with the same constants, so the two must stay byte-equal. The caption
 * functions put a value into menu text, and OwnLimitText with PeriodValue reads it back. For that,
 * the literal format in OwnLimitCaption has to keep the kOwnLimitPrefix and kOwnLimitSuffix text.
 */
#include "manager/core/displaylimit.h"

#include <climits>
#include <cstdio>

#include "check/logtext.h"

namespace {

constexpr char kCountLabel[] = "指定件数 （1～20000） ：";
constexpr char kDaysLabel[] = "表示期限 （0～90） 日 ：";
constexpr char kMonthsLabel[] = "表示期限 （0～36） ヶ月 ：";
constexpr char kOwnLimitPrefix[] = "指定件数 （";
constexpr char kOwnLimitSuffix[] = " 件）...";

// snprintf cuts anything past 127 bytes and always terminates the buffer.
std::string Printf(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Parses into long long first, so a number outside int is refused rather than wrapped; value is
// untouched on failure.
bool ParseInt(const std::string& text, int& value) {
  long long n = 0;
  if (!tarn::ParseWholeNumber(text, n) || n < INT_MIN || n > INT_MAX) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

TPeriodPrompt PeriodPrompt(TPeriodKind kind) {
  switch (kind) {
    case TPeriodKind::Days:
      return {"個別ログの表示期限", kDaysLabel};
    case TPeriodKind::Months:
      return {"個別ログフォルダの表示期限", kMonthsLabel};
    case TPeriodKind::Count:
      break;
  }
  return {"ログ表示数の制限", kCountLabel};
}

// Example: kDaysLabel with "91" gives range 0..90 and so returns the refusal, leaving value as it
// was; an unknown label falls to 0..36.
std::string CheckPeriodInput(const std::string& label, const std::string& text, int& value) {
  int low = 0, high = 36;
  std::string refusal = "表示期限が不適切です。";
  if (label == kCountLabel) {
    low = 1;
    high = 20000;
    refusal = "指定件数が不適切です。";
  } else if (label == kDaysLabel) {
    high = 90;
  }
  int n = 0;
  if (!ParseInt(text, n) || n < low || n > high) return refusal;
  value = n;
  return "";
}

std::string OwnLimitCaption(int limit) { return Printf("指定件数 （%d 件）...", limit); }
std::string LogAgeCaption(int days) { return Printf("個別ログの表示期限 （%d 日）...", days); }
std::string LogMonthsCaption(int months) { return Printf("個別ログフォルダの表示期限 （%d ヶ月）...", months); }

// "指定件数 （500 件）..." gives "500"; a caption lacking either part keeps that part, and PeriodValue
// then falls back.
std::string OwnLimitText(const std::string& caption) {
  std::string text = caption;
  const std::string prefix = kOwnLimitPrefix, suffix = kOwnLimitSuffix;
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.erase(text.size() - suffix.size());
  return text;
}

int PeriodValue(const std::string& text, int fallback) {
  int n = fallback;
  return ParseInt(text, n) ? n : fallback;
}
