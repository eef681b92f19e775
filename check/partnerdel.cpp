#include "check/partnerdel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/checkhost.h"
#include "check/checkmail.h"
#include "check/logtext.h"
#include "check/partner.h"
#include "check/retry.h"
#include "check/seenlist.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"

namespace {

// Ends the session: QUIT makes the server carry out the DELE commands sent before it. The QUIT's
// result: 1 when the server acknowledged it.
int EndSession(Ttrnmain& form) {
  int result = Pop3Quit(form.Socket);
  form.Socket = -1;
  return result;
}

// The request text of the queue without its blank lines: a blank line in the partner's file asks
// for nothing, and must never match a listing line or a seen-mail record with an empty identifier.
std::string RequestTextOf(const std::vector<std::string>& queue) {
  std::vector<std::string> requests;
  for (const auto& line : queue)
    if (!line.empty()) requests.push_back(line);
  return tarn::PartnerRequestText(requests);
}

// A UIDL listing line "n uidl": the mail number when it is a whole number from 1 to count and the
// mail's UIDL (as the check took it for the export) is requested, or the text after the first blank
// or tab exactly as listed (the form a request made from an older export of a padded line holds); 0
// otherwise.
long long RequestedMailNumber(const std::string& line, int count, const std::string& requestText) {
  long long number = 0;
  std::string uidl;
  if (!ParseUidlListingLine(line, number, uidl) || number < 1 || number > count || uidl.empty()) return 0;
  const std::string_view listed = std::string_view(line).substr(line.find_first_of(" \t") + 1);
  if (!tarn::IsPartnerRequested(requestText, uidl) && !tarn::IsPartnerRequested(requestText, listed)) return 0;
  return number;
}

}  // namespace

int ProcessPartnerDeleteRequests(Ttrnmain& form, int accountIndex) {
  if (accountIndex < 0 || accountIndex > 9) return 0;
  // A copy: timer ticks run nested in the waits below and must not change what this call uses.
  const TAccountSettings account = Settings().Host[accountIndex];
  const bool sysMode = Settings().Tarnwick.SYS_MODE != 0;
  const int tries = Settings().Debug.RETRY_CNT;
  if (account.POP3HostName.empty() || account.POP3UserName.empty() || account.POP3Password.empty() ||
      account.MBOX_PATH.empty())
    return 0;

  form.SetTrayIconFrame(kFrameIdle);
  const std::string folder = tarn::PartnerFolder(account.MBOX_PATH);
  const std::string seenList = form.Paths.HostLog(accountIndex);

  std::string requestText;
  {
    std::vector<std::string> queue;
    switch (tarn::GatherPartnerRequests(folder, queue)) {
      case tarn::TPartnerQueueResult::Empty: return 0;
      case tarn::TPartnerQueueResult::Failed: return -1;
      case tarn::TPartnerQueueResult::Ready: break;
    }
    // Without UIDLs the server's mails cannot be matched to the requests: they are dropped.
    if (account.UIDL_NON == 1) {
      tarn::DropPartnerQueue(folder);
      return 0;
    }
    requestText = RequestTextOf(queue);
  }
  // A yield before the session, as the check routines make one: no server is paced yet.
  tarn::Yield();

  // The steps look and wait as a check session's do (kConnectTry, kLoginTry, kDeleteTry).
  const TLoginResult login = ConnectAndLogin(form, LoginPlanFor(account, tries, kConnectTry, kLoginTry), form.Socket);
  if (!login.Connected) return -1;
  const int count = login.Count;
  if (count < 0) {
    EndSession(form);
    return -1;
  }

  if (count == 0) {
    EndSession(form);
    // The mailbox is empty, so no mail of the seen-mail list is on the server any more. Under
    // SYS_MODE both the list and the queue are kept as they are.
    if (!sysMode && WriteEmptySeenMailList(seenList)) {
      tarn::DropPartnerQueue(folder);
      tarn::Yield();
    }
    return 0;
  }

  // Without the listing no request can be matched: the requests wait for a run that gets one,
  // instead of being dropped as if the server had none of the mails.
  std::string listing;
  if (Pop3UidlAll(form.Socket, listing, Pop3ListingSize(count)) < 0) {
    EndSession(form);
    return -1;
  }

  int deleted = 0;
  for (const std::string& line : tarn::SplitLines(listing)) {
    long long number = RequestedMailNumber(line, count, requestText);
    if (number == 0) continue;
    int result = Pop3Failure;
    RetryPop3Step(form, tries, kDeleteTry, [&](int) {
      result = Pop3Delete(form.Socket, static_cast<int>(number));
      return DeleteTryOutcome(result);
    });
    if (result < 0) {
      // After a refusal the mails deleted before are removed by the server at this QUIT; their
      // requests stay in the queue and find no listed mail next time. After a DELE whose answer could
      // not be read cleanly the engine sends no QUIT, the server removes nothing, and every request
      // waits for the next run.
      EndSession(form);
      return -1;
    }
    ++deleted;
    CheckHost().TickClock();
    tarn::Pump();
  }

  const int quit = EndSession(form);
  form.SetTrayIconFrame(kFrameIdle);
  tarn::Pump();
  // A server that did not acknowledge the QUIT need not have carried out the DELE commands (a
  // session that ends without QUIT removes nothing): the requests and the records stay for the
  // next run, which deletes whatever is still listed.
  if (deleted > 0 && quit < 0) return -1;

  // A seen-mail list that could not be read is never rewritten; the queue then stays, so that the
  // next run prunes the list (the deleted mails are no longer listed and get no second DELE).
  if (DropRequestedSeenRecords(seenList, requestText)) tarn::DropPartnerQueue(folder);
  return deleted;
}
