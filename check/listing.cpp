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
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      listing.Add(line);
    } else {
      const std::string uidl = MailUidlOf(line.substr(blank + 1));
      listing.starts_.push_back(static_cast<uint32_t>(listing.text_.size()));
      listing.text_.append(line, 0, blank + 1);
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
  const std::string_view line = listing[i];
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  long long n = 0;
  if (!tarn::ParseWholeNumber(line.substr(0, blank), n) || n != mailNo) return false;
  value = line.substr(blank + 1);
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
