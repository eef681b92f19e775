// The mails of HOST\ERRCnn.DEL that the session could not look up (check/unsettled.h), kept small
// whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "check/calllists.h"

// The mails of HOST\ERRCnn.DEL that the session could not look up, as its scan asks for them: by
// their UIDL, by their header identity, and whether the scan can still meet any. Small whatever the
// file holds: a hash and a count for each UIDL and header identity. A hash that matches only leads
// to a pass over the file (SettleUnsettledDeletions), where the mails themselves are compared.
class TUnsettledMails {
 public:
  // While the session looks the file's mails up, each one it cannot; then Ready.
  void Add(const TUnsettledMail& mail);
  void Ready();
  bool Empty() const { return Uidls.empty() && Headers.empty(); }
  // One of the mails may be the one of this UIDL, or of this header identity.
  bool MayNameUidl(std::string_view uidl) const;
  bool MayHaveHeader(std::string_view date, std::string_view pseudoUidl) const;
  // The scan meets a mail by its header identity, or by its UIDL while it names mails by UIDL (not
  // scanByHeader); an entry of an earlier version without HEADER line that the killed call knew by
  // its header it never meets.
  static bool ScanMeets(const TUnsettledMail& mail, bool scanByHeader) {
    return mail.HasHeader() || (mail.ByUidl && !scanByHeader);
  }
  // One of the mails is one the scan can still meet (see TUnsettledDeletions::ToMeet).
  bool AnyToMeet(bool scanByHeader) const { return WithHeader != 0 || (!scanByHeader && UidlOnly != 0); }
  // The mail left the file.
  void Remove(const TUnsettledMail& mail);

 private:
  // Hashes with their counts, sorted (once Ready; before, the hashes as added).
  std::vector<std::pair<uint64_t, uint32_t>> Uidls, Headers;
  size_t WithHeader = 0, UidlOnly = 0;  // the mails with a header identity, and those known by a UIDL alone
};
