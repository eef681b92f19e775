#include "check/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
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

// Listings as servers send them, the odd ones included: the lines are those the string list gives.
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
    std::string uidl, answered;
    std::string_view value;
    EXPECT_EQ(ParseUidlListingLine(row.line, number, uidl), row.number != 0);
    const TListingLines listing =
        TListingLines::UidlListing("1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n"s + row.line + "\r\n");
    EXPECT_EQ(listing.Value(6, value), row.number != 0);
    if (row.number == 0) continue;
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(uidl, row.uidl);
    EXPECT_TRUE(ParseUidl("+OK "s + row.line + "\r\n", answered));
    EXPECT_EQ(answered, row.uidl);
    EXPECT_EQ(value, row.uidl);
  }
  // A LIST listing's sizes are read the same way.
  const TListingLines sizes("1\t1200\r\n2  340 \r\n3 340\r\n");
  std::string_view size;
  EXPECT_TRUE(sizes.Value(2, size));
  EXPECT_EQ(size, "340");
  EXPECT_TRUE(sizes.Value(1, size));
  EXPECT_EQ(size, "1200");
  EXPECT_TRUE(sizes.Value(3, size));
  EXPECT_EQ(size, "340");
}

// A mail's value comes from the line that names it, wherever the server put that line: newest
// first, a line left out or with only its number, empty lines, a UIDL split at a lone CR (its
// second half names no mail). A number two lines give, 0, or one past any mail names nothing, nor
// does a UIDL that two lines give (a LIST listing's sizes may well be alike).
TEST(ListingLines, AMailIsNamedByItsOwnLineWhereverItStands) {
  struct TRow {
    const char* listing;
    const char* values;  // the values of mails 1 to 5, "-" for a mail no line names
  };
  const TRow rows[] = {
      {"5 e\r\n4 d\r\n3 c\r\n2 b\r\n1 a\r\n", "a b c d e"},
      {"2 b\r\n3 c\r\n4 d\r\n5 e\r\n", "- b c d e"},
      {"1\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n", "- b c d e"},
      {"\r\n1 a\r\n\r\n\r\n2 b\r\n3 c\r\n\r\n4 d\r\n5 e\r\n", "a b c d e"},
      {"1 a\r\n2 b\rx\r\n3 c\r\n4 d\r\n5 e\r\n", "a b c d e"},
      {"1 a\r\n2 b\r4 y\r\n3 c\r\n4 d\r\n5 e\r\n", "a b c - e"},
      {"0 z\r\n1 a\r\n3 c\r\n3 c\r\n4 d\r\n9 w\r\n-5 v\r\n", "a - - d -"},
      {"1 a\r\n2 d\r\n3 c\r\n4 d\r\n5 e\r\n", "a - c - e"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.listing);
    const TListingLines listing = TListingLines::UidlListing(row.listing);
    std::string values;
    for (int n = 1; n <= 5; ++n) {
      std::string_view value = "x";
      const bool named = listing.Value(n, value);
      EXPECT_EQ(named, !value.empty());
      std::string uidl;
      EXPECT_EQ(ListingUidl(listing, n, uidl), named);
      EXPECT_EQ(uidl, value);
      values += (n > 1 ? " " : "") + (named ? std::string(value) : "-");
    }
    EXPECT_EQ(values, row.values);
    std::string_view none;
    EXPECT_FALSE(listing.Value(0, none));
    EXPECT_FALSE(listing.Value(6, none));
  }
}

// What UIDL n answered for a mail stands in for every line that names that mail by its number: a
// mail left out, with only its number, or named twice is named by the answer. A UIDL that another
// line gives still names neither mail, the answer's included.
TEST(ListingLines, AnAnswerForOneMailStandsInForItsLines) {
  struct TRow {
    const char* listing;
    std::vector<std::pair<int, std::string>> answers;
    const char* values;  // of mails 1 to 5, "-" for a mail no line names
  };
  const TRow rows[] = {
      {"2 b\r\n3 c\r\n4 d\r\n5 e\r\n", {{1, "a"}}, "a b c d e"},
      {"5 e\r\n1\r\n2 b\r\n3 c\r\n4 d\r\n", {{1, "a"}}, "a b c d e"},
      {"1 a\r\n2 b\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n", {{2, "b"}}, "a b c d e"},
      {"1 a\r\n2 b\r\n2 x\r\n3 c\r\n4 d\r\n5 e\r\n", {{2, "b"}}, "a b c d e"},
      {"1 d\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n", {{1, "a"}, {4, "d"}}, "a b c d e"},
      {"1 d\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n", {{1, "a"}}, "a b c d e"},
      {"1 a\r\n2 b\r\n3 c\r\n5 e\r\n", {{4, "e"}}, "a b c - -"},
      {"1 a\r\n2 b\r\n3 c\r\n5 e\r\n", {}, "a b c - e"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.listing);
    TListingLines listing = TListingLines::UidlListing(row.listing);
    listing.Replace(row.answers);
    std::string values;
    for (int n = 1; n <= 5; ++n) {
      std::string_view value;
      values += (n > 1 ? " " : "") + (listing.Value(n, value) ? std::string(value) : "-");
    }
    EXPECT_EQ(values, row.values);
  }
  // Sizes may be alike.
  TListingLines sizes("1 10\r\n3 10\r\n");
  sizes.Replace({{2, "10"}});
  std::string_view size;
  EXPECT_TRUE(sizes.Value(2, size));
  EXPECT_EQ(size, "10");
  EXPECT_TRUE(sizes.Value(3, size));
}

}  // namespace
