#include "check/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checkmail.h"
#include "check/seenlist.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> LinesOf(const TListingLines& listing) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < listing.size(); ++i) lines.emplace_back(listing[i]);
  return lines;
}

// Listings as servers send them, the odd ones included: the lines must be those the string list
// gives, since a mail's value is read from line n - 1.
const std::vector<std::string> kTexts = {
    "",
    "1 a\r\n2 b",
    "1 a\r\n2 b\r\n",
    "1 a\n2 b\n",
    "1 a\r2 b\r",
    "1 a\r\r\n\r\n2 b\r\n",
    "\r\n1 a\r\n",
    "1 a\r\n2 b\0003 c\r\n"s,  // the string list ends at a NUL
    "1   padded    \r\n2\tb \r\n3\r\nx y z\r\n",
};

TEST(ListingLines, SplitsAsTheStringListAndTakesUidlsAsTheStoredListsHoldThem) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    const std::vector<std::string> lines = tarn::SplitLines(text);
    EXPECT_EQ(LinesOf(TListingLines(text)), lines);
    if (text != kTexts.back()) {
      EXPECT_EQ(LinesOf(TListingLines::UidlListing(text)), lines);
    }
  }
  EXPECT_EQ(LinesOf(TListingLines::UidlListing(kTexts.back())), (std::vector<std::string>{"1 padded", "2 b", "3", "x y z"}));
  EXPECT_EQ(LinesOf(TListingLines::UidlListing("7   abc   \r\n")), std::vector<std::string>{"7 abc"});
}

// One reading of a UIDL: a listing line, the answer to UIDL n, the listing as a check call holds
// it, and the value a mail's number takes from it. Identifiers with a tab or a blank inside come
// from servers outside RFC 1939 and stay whole.
TEST(ListingLines, AListingLineAndTheAnswerToUidlNNameAMailAlike) {
  struct TRow {
    const char* line;
    long long number;  // 0: the line names no mail
    const char* uidl;
  };
  const TRow rows[] = {
      {"6 abc", 6, "abc"},
      {"6\tabc", 6, "abc"},
      {"6 Ua0\t00011", 6, "Ua0\t00011"},
      {"6 Ua0 00011", 6, "Ua0 00011"},
      {"6 \t padded \t ", 6, "padded"},
      {"6", 0, ""},
      {"6  ", 0, ""},
      {"x abc", 0, ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.line);
    long long number = 0;
    std::string uidl, answered, value;
    EXPECT_EQ(ParseUidlListingLine(row.line, number, uidl), row.number != 0);
    TListingLines listing = TListingLines::UidlListing("1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n"s + row.line + "\r\n");
    EXPECT_EQ(TakeListingValue(listing, 6, value), row.number != 0);
    if (row.number == 0) continue;
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(uidl, row.uidl);
    EXPECT_TRUE(ParseUidl("+OK "s + row.line + "\r\n", answered));
    EXPECT_EQ(answered, row.uidl);
    EXPECT_EQ(value, row.uidl);
  }
  // A LIST listing's sizes are read the same way.
  TListingLines sizes("1\t1200\r\n2  340 \r\n");
  std::string size;
  EXPECT_TRUE(TakeListingValue(sizes, 2, size));
  EXPECT_EQ(size, "340");
  EXPECT_TRUE(TakeListingValue(sizes, 1, size));
  EXPECT_EQ(size, "1200");
}

// TakeListingValue reads both forms alike, an empty line dropped once where a mail's line belongs.
TEST(ListingLines, TakeListingValueDropsAnEmptyLineOnceAsTheLineVectorDoes) {
  const std::string text = "1 a\r\n\r\n2 b\r\n\r\n\r\n3 c\r\n4 d\r\n";
  TListingLines listing(text);
  std::vector<std::string> vector = tarn::SplitLines(text);
  for (int n : {1, 2, 3, 3, 4, 5, 0}) {
    SCOPED_TRACE(n);
    std::string fromListing = "x", fromVector = "x";
    EXPECT_EQ(TakeListingValue(listing, n, fromListing), TakeListingValue(vector, n, fromVector));
    EXPECT_EQ(fromListing, fromVector);
    EXPECT_EQ(LinesOf(listing), vector);
  }
  std::string value;
  TListingLines again(text);
  EXPECT_TRUE(TakeListingValue(again, 2, value));
  EXPECT_EQ(value, "b");
  EXPECT_FALSE(TakeListingValue(again, 3, value));  // a second empty line is not dropped
  EXPECT_EQ(value, "");
}

}  // namespace
