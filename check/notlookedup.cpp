/*
 * Keeps the unresolved mails as 64-bit hashes, each with a count, so that lookups do not need the
 * mails themselves. Add collects hashes; Ready must run once before any lookup or Remove, because
 * those binary-search the sorted vectors. Remove lowers a count, and a hash whose count reaches 0
 * stops matching.
 */
#include "check/notlookedup.h"

#include <algorithm>

#include "check/recordtakeout.h"

using namespace callfiles;

namespace {

uint64_t UidlHash(std::string_view uidl) { return AddToLinesSum(kLinesSumStart, uidl); }
uint64_t HeaderHash(std::string_view date, std::string_view pseudoUidl) {
  // The tab keeps date "ab" with "c" apart from "a" with "bc".
  return AddToLinesSum(AddToLinesSum(AddToLinesSum(kLinesSumStart, date), "\t"), pseudoUidl);
}

// The hashes as added, sorted and counted.
void CountHashes(std::vector<std::pair<uint64_t, uint32_t>>& hashes) {
  std::sort(hashes.begin(), hashes.end());
  size_t to = 0;
  for (size_t i = 0; i < hashes.size(); ++i) {
    // Compacts in place after sorting: {5,5,9} becomes {(5,2),(9,1)}.
    if (to != 0 && hashes[to - 1].first == hashes[i].first) ++hashes[to - 1].second;
    else hashes[to++] = {hashes[i].first, 1};
  }
  hashes.resize(to);
  hashes.shrink_to_fit();
}

// The count of a hash while it is above 0; null when none.
template <typename THashes>
auto CountOf(THashes& hashes, uint64_t hash) -> decltype(&hashes.front().second) {
  // Searching for (hash, 0) lands on the single entry of that hash, if any.
  const auto it = std::lower_bound(hashes.begin(), hashes.end(), std::make_pair(hash, uint32_t{0}));
  return it != hashes.end() && it->first == hash && it->second != 0 ? &it->second : nullptr;
}

}  // namespace

void TUnsettledMails::Add(const TUnsettledMail& mail) {
  if (mail.ByUidl) Uidls.emplace_back(UidlHash(mail.Identifier), 0);
  if (mail.HasHeader()) Headers.emplace_back(HeaderHash(mail.Date, mail.PseudoUidl), 0);
  // A mail with both a header and a UIDL counts only as WithHeader.
  if (mail.HasHeader()) ++WithHeader;
  else if (mail.ByUidl) ++UidlOnly;
}

void TUnsettledMails::Ready() {
  CountHashes(Uidls);
  CountHashes(Headers);
}

bool TUnsettledMails::MayNameUidl(std::string_view uidl) const {
  return CountOf(Uidls, UidlHash(uidl)) != nullptr;
}

bool TUnsettledMails::MayHaveHeader(std::string_view date, std::string_view pseudoUidl) const {
  return CountOf(Headers, HeaderHash(date, pseudoUidl)) != nullptr;
}

void TUnsettledMails::Remove(const TUnsettledMail& mail) {
  if (mail.ByUidl)
    if (uint32_t* count = CountOf(Uidls, UidlHash(mail.Identifier))) --*count;
  if (mail.HasHeader())
    if (uint32_t* count = CountOf(Headers, HeaderHash(mail.Date, mail.PseudoUidl))) --*count;
  size_t& kind = mail.HasHeader() ? WithHeader : UidlOnly;
  // The kind is chosen as Add chose it; a mail with neither, or a zero tally, changes nothing.
  if ((mail.HasHeader() || mail.ByUidl) && kind != 0) --kind;
}
