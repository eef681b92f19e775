// The display limits of the management screen: the row limit of the log views (DisplayLimit), the
// age of the individual logs listed (LOG_AGE, days) and of the month folders listed (LOG_MON,
// months); the captions of their menu items and the number prompt TFormV5's ranges and messages.
#pragma once

#include <string>

// The prompt's three uses (EditDisplayPeriod's kind).
enum class TPeriodKind { Count = 0, Days = 1, Months = 2 };

// The prompt's caption and label for a kind; the count keeps the designed ones.
struct TPeriodPrompt {
  std::string Caption;
  std::string Label;
};
TPeriodPrompt PeriodPrompt(TPeriodKind kind);

// TFormV5::Button1Click: the range is chosen by the label shown (the count's "指定件数 （1～20000）
// ：" 1 to 20000, the days' 0 to 90, any other 0 to 36). "" and value set when text is a whole
// number (an optional sign and decimal digits) within int and the range; else the message that
// refuses it ("指定件数が不適切です。" or "表示期限が不適切です。").
std::string CheckPeriodInput(const std::string& label, const std::string& text, int& value);

// The menu items' captions with their value.
std::string OwnLimitCaption(int limit);    // MenuItem93 "指定件数 （%d 件）..."
std::string LogAgeCaption(int days);       // LogOldAge "個別ログの表示期限 （%d 日）..."
std::string LogMonthsCaption(int months);  // LogMonAge "個別ログフォルダの表示期限 （%d ヶ月）..."

// The number the count item's caption shows: the caption without "指定件数 （" and " 件）...".
std::string OwnLimitText(const std::string& caption);

// The number the prompt leaves: the accepted text, or after any other close the starting one; a
// text that is no number keeps fallback.
int PeriodValue(const std::string& text, int fallback);
