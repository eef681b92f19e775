#include "check/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/checkmail.h"
#include "check/seenlist.h"
#include "platform/fileio.h"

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
    std::vector<std::string> uidlLines;
    for (const std::string& line : lines) {
      const size_t blank = line.find(' ');
      uidlLines.push_back(blank == std::string::npos ? line : line.substr(0, blank + 1) + MailUidlOf(line.substr(blank + 1)));
    }
    EXPECT_EQ(LinesOf(TListingLines::UidlListing(text)), uidlLines);
  }
  EXPECT_EQ(LinesOf(TListingLines::UidlListing("7   abc   \r\n")), std::vector<std::string>{"7 abc"});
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
