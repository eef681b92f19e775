/*
 * Builds one LF-joined text with the start offset of each line, then indexes the lines by the mail
 * number they name as (number, line) pairs sorted by number, which Value searches with a binary
 * search. UidlListing rewrites each readable line as "n uidl" and sets uidls_, so that lines
 * sharing a UIDL are dropped from the index. Replace rebuilds the text without the replaced
 * numbers, appends the new lines and indexes again. byNumber_ holds line indices, so
 * IndexMailNumbers must run after every change to text_ and starts_.
 */
#include "check/listing.h"

#include <algorithm>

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
  // Asks to release the spare capacity left by growing, before the index is built.
  text_.shrink_to_fit();
  starts_.shrink_to_fit();
  IndexMailNumbers(false);
}

TListingLines TListingLines::UidlListing(std::string_view text) {
  TListingLines listing;
  tarn::ForEachLine(text, [&](std::string_view line) {
    std::string_view number, listed;
    if (!SplitUidlLine(line, number, listed)) {
      listing.Add(line);
    } else {
      const std::string uidl = MailUidlOf(listed);
      // Records the line start before appending, the same way Add does, so operator[] reads the
      // rewritten line.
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
  listing.uidls_ = true;
  listing.IndexMailNumbers(true);
  return listing;
}

void TListingLines::Add(std::string_view line) {
  starts_.push_back(static_cast<uint32_t>(text_.size()));
  text_ += line;
  text_ += '\n';
}

void TListingLines::IndexMailNumbers(bool uniqueValues) {
  byNumber_.clear();
  std::vector<std::string_view> values;
  std::string_view number, value;
  long long n = 0;
  for (size_t i = 0; i < size(); ++i) {
    // A line whose number does not parse, or is below 1 or above UINT32_MAX, stays in the text but
    // names no mail: "0 abc" or "x abc" is never found by Value.
    if (!SplitUidlLine((*this)[i], number, value) || !tarn::ParseWholeNumber(number, n) || n < 1 || n > UINT32_MAX)
      continue;
    byNumber_.emplace_back(static_cast<uint32_t>(n), static_cast<uint32_t>(i));
    if (uniqueValues) values.push_back(value);
  }
  // Runs before the sort below, while values[k] still belongs to byNumber_[k], since both were
  // pushed in the same pass.
  if (uniqueValues) DropSharedValues(values);
  // Servers list in order, mostly: then the lines are ordered already.
  if (!std::is_sorted(byNumber_.begin(), byNumber_.end())) std::sort(byNumber_.begin(), byNumber_.end());
  byNumber_.shrink_to_fit();
}

// A UIDL names one mail: when two lines give the same one, at least one of them is wrong, and a mail
// taken by the wrong line would be recorded under another mail's UIDL (and judged again once the
// listing tells the truth). Neither line names its mail then.
void TListingLines::DropSharedValues(const std::vector<std::string_view>& values) {
  std::vector<uint32_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // Sorting indices by value puts equal values next to each other: for the values "a", "b", "a"
  // the order is 0, 2, 1.
  std::sort(order.begin(), order.end(), [&values](uint32_t a, uint32_t b) { return values[a] < values[b]; });
  for (size_t i = 1; i < order.size(); ++i)
    if (values[order[i]] == values[order[i - 1]]) byNumber_[order[i]].first = byNumber_[order[i - 1]].first = 0;
  byNumber_.erase(std::remove_if(byNumber_.begin(), byNumber_.end(), [](const auto& e) { return e.first == 0; }),
                  byNumber_.end());
}

void TListingLines::Replace(const std::vector<std::pair<int, std::string>>& values) {
  std::vector<long long> replaced;
  for (const auto& v : values) replaced.push_back(v.first);
  // Sorted so that binary_search can test each line's number.
  std::sort(replaced.begin(), replaced.end());
  TListingLines out;
  std::string_view number, value;
  long long n = 0;
  for (size_t i = 0; i < size(); ++i) {
    const std::string_view line = (*this)[i];
    if (SplitUidlLine(line, number, value) && tarn::ParseWholeNumber(number, n) &&
        std::binary_search(replaced.begin(), replaced.end(), n))
      continue;
    out.Add(line);
  }
  // New lines go to the end in the given order; the index finds them by number wherever they
  // stand.
  for (const auto& v : values) out.Add(std::to_string(v.first) + " " + v.second);
  text_ = std::move(out.text_);
  starts_ = std::move(out.starts_);
  IndexMailNumbers(uidls_);
}

std::string_view TListingLines::operator[](size_t i) const {
  const size_t start = starts_[i];
  // Every line in text_ ends with LF, so find always returns a position.
  return std::string_view(text_).substr(start, text_.find('\n', start) - start);
}

void TListingLines::clear() {
  // Swapping with empty objects frees their memory, which clear() on the string would not.
  std::string().swap(text_);
  std::vector<uint32_t>().swap(starts_);
  std::vector<std::pair<uint32_t, uint32_t>>().swap(byNumber_);
}

bool TListingLines::Value(int mailNo, std::string_view& value) const {
  value = {};
  if (mailNo < 1) return false;
  const uint32_t n = static_cast<uint32_t>(mailNo);
  const auto first = std::lower_bound(byNumber_.begin(), byNumber_.end(), std::make_pair(n, uint32_t{0}));
  if (first == byNumber_.end() || first->first != n) return false;
  // A second entry with the same number means the mail is named twice, so no line is trusted.
  if (first + 1 != byNumber_.end() && (first + 1)->first == n) return false;
  std::string_view number;
  return SplitUidlLine((*this)[first->second], number, value);
}

bool ListingUidl(const TListingLines& uidlListing, int mailNo, std::string& uidl) {
  std::string_view listed;
  // A UIDL that MailUidlOf turns into an empty string also counts as not named.
  uidl = uidlListing.Value(mailNo, listed) ? MailUidlOf(listed) : std::string();
  return !uidl.empty();
}
