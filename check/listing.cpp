#include "check/listing.h"

#include "check/checkmail.h"
#include "check/logtext.h"
#include "check/seenlist.h"
#include "platform/lines.h"
#include "pop3/pop3engine.h"

// A listing the engine hands over is never longer than this, so a line start fits 32 bits.
static_assert(kPop3MaxListingBytes < UINT32_MAX / 2);

TListingLines::TListingLines(std::string_view text) {
  tarn::ForEachLine(text, [this](std::string_view line) {
    Add(line);
    return true;
  });
  text_.shrink_to_fit();
  starts_.shrink_to_fit();
}

TListingLines TListingLines::UidlListing(std::string_view text) {
  TListingLines listing;
  tarn::ForEachLine(text, [&](std::string_view line) {
    std::string_view number, listed;
    if (!SplitUidlLine(line, number, listed)) {
      listing.Add(line);
    } else {
      const std::string uidl = MailUidlOf(listed);
      listing.starts_.push_back(static_cast<uint32_t>(listing.text_.size()));
      listing.text_ += number;
      listing.text_ += ' ';
      listing.text_ += uidl;
      listing.text_ += '\n';
    }
    return true;
  });
  listing.text_.shrink_to_fit();
  listing.starts_.shrink_to_fit();
  return listing;
}

void TListingLines::Add(std::string_view line) {
  starts_.push_back(static_cast<uint32_t>(text_.size()));
  text_ += line;
  text_ += '\n';
}

std::string_view TListingLines::operator[](size_t i) const {
  const size_t start = starts_[i];
  return std::string_view(text_).substr(start, text_.find('\n', start) - start);
}

void TListingLines::erase(size_t i) { starts_.erase(starts_.begin() + static_cast<long>(i)); }

void TListingLines::clear() {
  std::string().swap(text_);
  std::vector<uint32_t>().swap(starts_);
}

bool ListingLineValue(std::string_view line, int mailNo, std::string_view& value) {
  std::string_view number;
  long long n = 0;
  return SplitUidlLine(line, number, value) && tarn::ParseWholeNumber(number, n) && n == mailNo;
}

namespace {

template <class Listing>
bool TakeValue(Listing& listing, int mailNo, std::string& value) {
  value.clear();
  if (mailNo < 1) return false;
  const size_t i = static_cast<size_t>(mailNo - 1);
  if (i >= listing.size()) return false;
  if (listing[i].empty()) {
    listing.erase(i);
    if (i >= listing.size()) return false;
  }
  std::string_view listed;
  if (!ListingLineValue(listing[i], mailNo, listed)) return false;
  value = listed;
  return true;
}

// The vector of lines with the erase that TakeValue uses.
struct TLineVector {
  std::vector<std::string>& lines;
  size_t size() const { return lines.size(); }
  std::string_view operator[](size_t i) const { return lines[i]; }
  void erase(size_t i) { lines.erase(lines.begin() + static_cast<long>(i)); }
};

}  // namespace

bool TakeListingValue(TListingLines& listing, int mailNo, std::string& value) {
  return TakeValue(listing, mailNo, value);
}

bool TakeListingValue(std::vector<std::string>& listing, int mailNo, std::string& value) {
  TLineVector lines{listing};
  return TakeValue(lines, mailNo, value);
}
