/*
 * Builds the fetch and DELE plans the engine is told about once the listings are read.
 * HeaderFetchCommand produces the same command a header fetch would send. PlanHeaderFetches walks
 * the listings in the check's order and stops where that walk would stop. PlanRowDeletes collects
 * mail numbers from the status grid rows.
 */
#include "check/fetchplan.h"

#include <climits>
#include <string_view>

#include "check/checkmail.h"
#include "check/errorreport.h"
#include "check/logtext.h"
#include "check/statusgrid.h"
#include "pop3/pop3engine.h"

std::string HeaderFetchCommand(const TAccountSettings& account, int mailNo) {
  // RETR is used whenever the account fetches whole mails or the session has found TOP missing.
  if (account.RETR_ONLY == 1 || TopMissing()) return "RETR " + std::to_string(mailNo) + "\r\n";
  const int lines = Settings().Mail.H_LINES;
  return Pop3FetchCommand(mailNo, lines != 0 ? lines : 0);
}

void PlanHeaderFetches(const TAccountSettings& account, const TListingLines& uidlListing,
                       const TListingLines& listListing, int from, int step, int count, size_t limit,
                       const std::function<bool(const std::string& uidl)>& isNew, bool stopAtKnown) {
  std::vector<TPop3PlannedFetch> plan;
  std::string id;
  std::string_view size;
  // The walk ends at the first number outside 1..count, or once limit fetches are planned; a limit
  // of 0 never ends it.
  for (int n = from; n >= 1 && n <= count && (limit == 0 || plan.size() < limit); n += step) {
    long long bytes = 0;
    // A mail the listings do not name, or whose size is unreadable or negative, ends the plan;
    // later mails are simply not sent ahead.
    if (!ListingUidl(uidlListing, n, id) || !listListing.Value(n, size) || !tarn::ParseWholeNumber(size, bytes) ||
        bytes < 0)
      break;
    // The mail a crash record names is fetched its own way, and the call ends after it.
    if (ProblemMailAction(id) != TProblemMailAction::None) break;
    if (!isNew(id)) {
      if (stopAtKnown) break;
      continue;
    }
    plan.push_back({n, HeaderFetchCommand(account, n), static_cast<size_t>(bytes)});
  }
  // A plan of one fetch or none is not told to the engine.
  if (plan.size() >= 2) Pop3PlanFetches(plan);
}

void PlanRowDeletes(const TStringGrid& grid, int rowCount, const std::function<bool(int row)>& deletes) {
  std::vector<int> numbers;
  // Rows are walked from the last to the first, the order DELE is sent in. A number column outside
  // 1..INT32_MAX ends the walk, and the numbers gathered so far are still planned.
  for (int r = rowCount; r >= 1; --r) {
    long long number = 0;
    if (!deletes(r)) continue;
    if (!tarn::ParseWholeNumber(StatusGridRow(grid, r)[kColNumber], number) || number < 1 || number > INT32_MAX)
      break;
    numbers.push_back(static_cast<int>(number));
  }
  Pop3PlanDeletes(numbers);
}
