// Small text forms shared by the files that the check run writes: the size text, the account label
// and the guard that keeps a value on one line.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// "1KB" below 1024 bytes, else the whole kilobytes with a "," every three digits and "KB":
// 1234567 -> "1,205KB". The logs, the status grid and the individual logs all show this text.
std::string SizeText(long long bytes);

// A file's size where the program lists files (the screen's individual logs, the tool browser):
// "-" for an empty file, else SizeText.
std::string FileSizeText(long long bytes);

// The account as the logs name it: "display <host>", or the host alone without a display name.
std::string AccountLabel(std::string_view display, std::string_view host);

// A value written into a line-based record (seen-mail list, general logs, crash record) must stay
// on its line: a CR, LF or NUL decoded out of a hostile header would split the record and shift
// every later one, and a NUL would end the file for the next reader. Each becomes a blank.
std::string OneLine(std::string_view value);

// Removes trailing bytes up to and including the blank (the class library's TrimRight), which never
// touches a double-byte character since trail bytes are 0x40 and above.
std::string TrimRightBlanks(std::string_view s);
// Removes leading and trailing bytes up to the blank.
std::string TrimBlanks(std::string_view s);

// The mail's date text "yyyy/mm/dd hh:nn:ss" (a leading "-" mark of a derived date is dropped)
// as the fourteen digits that name its individual log; fourteen zeros when the text is not a date
// of that form, so that no other text ever reaches a file name.
std::string LogDateDigits(std::string_view dateText);

// The date text without the "-" mark of a date not taken from Date:, "0000/00/00 00:00:00" for an
// empty one, so that the fixed date columns of the lists always hold 19 characters.
std::string PlainDateText(std::string_view dateText);

// Whole decimal number (optional sign, digits, nothing else); false otherwise.
bool ParseWholeNumber(std::string_view s, long long& value);

}  // namespace tarn
