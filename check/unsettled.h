// HOST\ERRCnn.DEL: the deletions of killed calls whose QUIT may or may not have reached the server,
// and how the account's next session settles them.
//
// ---- The file (CP932 lines, CR LF) ----
// A killed call's deletions come here from its list (HOST\ERRCnn.FIL, check/callend.h) when QUIT
// went out and its outcome is not known: at the next start (check/startsettle.h), or at once when QUIT
// went out and no "+OK" came back (TCallEnd::HandOnDeletions). Each mail is an entry of
//   "MAIL     : <n> <U|P> <log or -> <identifier>"  message n of the killed call's session, known by
//        its UIDL (U) or by the PseudoUidl of its header (P), with its log's listed name ("-" none);
//   "CALL     : <number>"                  the killed call that handed the mail on: the calls are
//        numbered in the file, one above the highest it holds (an earlier version's entry has none);
//   "HEADER   : <yyyy/mm/dd hh:mm:ss>\t<PseudoUidl>"  its header identity, which a scan that cannot
//        name mails by UIDL knows it by;
//   "RECORD   : <line>"                    its deletion record, one line each;
//   "BELOW    : <n> <sum>"                 the lines of the deletion log below the killed call's
//        records, as its QUIT mark counts them, and their sum: while they stand unchanged the
//        mail's record is looked for above them only;
//   "WRITTEN  : <name> <inode> <size> <stamp>"  the identity of the mail's log.
// Lines with other keys are passed over; the file is read as check/calllists.h says.
//
// ---- The states of an entry ----
//   recorded: its record stands in LOG01 and its log in LOG\yyyymm, as the killed call left them;
//     the deletion counts as made until the server is seen to hold the mail;
//   met: a session's scan met the mail, and took its record and log back (the entry then holds
//     neither: no RECORD, BELOW nor WRITTEN line, and its log "-"); the entry stays until the
//     verdict of the call that met the mail stands (its DELE went out, or it was kept and recorded),
//     so that a call that fails, ends early or is killed before leaves the mail to be met again;
//   not yet looked up: a session that cannot look it up leaves it as it is, for its scan to meet or
//     for a later session.
//
// ---- The account's next session (TUnsettledDeletions, owned by the call) ----
// Before it judges any mail the session looks each mail of the file up
// (TCheckCall::SettleUnsettledDeletions): a mail still on the server was not deleted, its record
// leaves LOG01 and its log goes (only that file), so that it is judged afresh (check mode 00 does
// this for a mail with a HEADER line when its scan meets the mail, as below); a mail gone keeps them
// (one another client removed meanwhile is not told apart); a mail that cannot be looked up stays in
// the file for the next session, unless the session's scan meets it before judging it, by its UIDL
// or (check mode 00) by its header identity: then it is there, and its record and log are taken back
// at once (a pass over the file and the deletion log for each mail met); the entry stays, without
// them, until the call's verdict on the mail stands (TMailOnServer::ThereUntilCallEnd).
// A mail met settles every entry of it, whichever killed call handed it on: a killed call whose scan
// met the mail, deleted it again and was killed at QUIT too left an entry of its own beside the
// first call's. By its UIDL the mail meets every entry of that UIDL. By its header identity it meets
// one entry of each call: identical mails (one spam sent twice) are distinct mails of one call, each
// with its own entry, while entries of different calls with that identity are the one mail, which
// each of them deleted. An entry met stays met for the rest of the session: an identical mail met
// after it meets the next entry of the call.
// While one is left that the scan of check mode 00 can meet (by its header identity, or by its UIDL
// while the scan names mails by UIDL), the scan takes no shortcut and walks on to the bottom of the
// mailbox: one it did not meet there is gone. An entry without a HEADER line (an earlier version's)
// known only by its header counts as deleted at once.
// A mail known by its UIDL whose record the deletion log holds twice above the lines its BELOW line
// counts (while they stand unchanged) was deleted again by a later call that did not know of the
// file (a version the user went back to): it is taken back as a mail still there, so that one
// record and one log stay. Without those lines both stay: an identical record below them may be an
// earlier mail's (a server that gives a mail sent again the UIDL of one it deleted before).
// The look-up yields and stops as a run's settle does (check/calllists.h), but only before it
// changes a file: stopped, it leaves the deletion log, the logs and the file as they were, and the
// next session does it again. Once it changes one it does the rest whole (taken back twice, a
// record would take another mail's identical record with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/calllists.h"
#include "platform/paths.h"

// HOST\ERRCnn.DEL of account accountIndex.
std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex);

// There: the mail is still on the server; its record and log go, and so does its entry.
// ThereUntilCallEnd: the same, but the entry stays in the file, without its record and log, until
// the call that met the mail has ended with its records written (TUnsettledDeletions::ForgetMet, a
// There of its own): a call that starts over, fails or is killed before then leaves the mail to be
// looked up and judged again, where nothing else would lead a scan to a mail without a record.
enum class TMailOnServer { There, Gone, Unknown, ThereUntilCallEnd };

// Before the session judges a mail: onServer tells of each mail of HOST\ERRCnn.DEL whether the
// server still holds it. A mail still there was not deleted: its record leaves log01 (the run's
// deletion log in memory, saved at once) and its log goes, so that the session judges it afresh. A
// mail gone keeps them; of one Unknown the file keeps the entry for the next session, and of one
// ThereUntilCallEnd without its record and log. The number of lines log01 lost.
size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TMailOnServer(const TUnsettledMail&)>& onServer);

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

// The session's side of the file: the mails it could not look up, and the rule by which its scan
// meets them. One per call, owned by the call, which runs each pass over the file for it (pass:
// SettleUnsettledDeletions over the call's deletion log, with the call's counts kept in step).
class TUnsettledDeletions {
 public:
  using TOnServer = std::function<TMailOnServer(const TUnsettledMail&)>;
  using TPass = std::function<void(const TOnServer&)>;
  explicit TUnsettledDeletions(TPass pass) : Pass(std::move(pass)) {}

  // The session's look-up, before any mail is judged (again in a new session the call starts over
  // in): onServer tells of each mail where it is. byHeader: the scan meets mails by their header
  // identity (check mode 00), and a mail found still there that has one stays unsettled until the
  // scan meets it, since nothing else leads a scan without a listing to a mail without a record.
  void LookUp(const TOnServer& onServer, bool byHeader);
  // Some unsettled deletion is of a mail the scan can still meet: by its header identity, or by its
  // UIDL while the scan names mails by UIDL (not scanByHeader).
  bool ToMeet(bool scanByHeader) const { return Unsettled.AnyToMeet(scanByHeader); }
  // Mail `number` of the session, which has this UIDL, is on the server: every unsettled deletion of
  // that UIDL is taken back, its record and log at once, its entry once ForgetMet sees the mail's
  // verdict stand. takenBack: a deletion of the mail was taken back already. True when one is now or
  // was before.
  bool MeetByUidl(long number, const std::string& uidl, bool takenBack);
  // Mail `number`, of this date (as its seen-mail record has it) and PseudoUidl, is on the server:
  // of each killed call, one unsettled deletion of that header identity not met yet is taken back as
  // above, unless the mail met one of that call already (by its UIDL); namedByUidl: the scan named
  // the mail by its UIDL, and meets by its header only a deletion of a call that knew it by its
  // header alone. True when one is now or was before (takenBack).
  bool MeetByHeader(long number, const std::string& date, const std::string& pseudoUidl, bool namedByUidl,
                    bool takenBack);
  // The call's records are written: the entries of the mails it met whose verdict stands (deleted,
  // or kept and recorded) leave the file.
  void ForgetMet(const std::function<bool(long number)>& verdictStands);
  // A scan that walked the mailbox to its bottom met none of the mails still unsettled: each it
  // would have met (ToMeet) is gone.
  void SettleNotMet(bool scanByHeader);

 private:
  // An entry the scan met, which the file keeps until ForgetMet: the mail that met it (its message
  // number in the session), and the entry as the file tells it from another (its call, its number
  // in that call's session and its identifier).
  struct TEntryMet {
    long Number = 0;
    unsigned long Call = 0;
    long Entry = 0;
    std::string Identifier;
  };
  static std::string KeyOf(unsigned long call, long entry, std::string_view identifier);
  bool IsMet(const TUnsettledMail& m) const { return MetKeys.count(KeyOf(m.Call, m.Number, m.Identifier)) != 0; }
  // The entry m leaves the mails the scan may meet, met by mail `number`.
  void Meet(long number, const TUnsettledMail& m);

  TPass Pass;
  TUnsettledMails Unsettled;  // the deletions the session could not look up, and not met yet
  std::vector<TEntryMet> Met;
  std::unordered_set<std::string> MetKeys;  // KeyOf each entry of Met
};

namespace callfiles {

// The deletions of a killed call whose QUIT may or may not have gone out (list) join those the
// account's next session settles (HOST\ERRCnn.DEL, written whole before the list goes): the file's
// lines as they stand, then the call's mails that it does not name yet (a start killed after this
// write and before the list went hands the same mails on again). below: the lines of the deletion
// log below the call's records (0: not known). The file is walked twice, line by line, and never
// held: a file at its bound costs no more than the call's list. False when they could not be
// written, or the settle stopped: the list then stays for the next start.
bool KeepUnsettledDeletions(const TAppPaths& paths, int accountIndex, const TCallList& list, size_t below,
                            TTurns& turns);

}  // namespace callfiles
