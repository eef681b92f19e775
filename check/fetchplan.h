// The header fetches a check call is about to make, told to the engine once the listings are read,
// so that a server that offers pipelining gets them ahead of their answers (see Pop3PlanFetches).
// The plan only saves waiting: a fetch the call makes otherwise is sent as always, and the answers
// of planned fetches it does not make are read and dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/listing.h"
#include "settings/settings.h"

class TStringGrid;

// The command the header fetch of mail n sends as both routines make it: the whole mail by RETR for
// an account that fetches whole mails or a session without TOP, TOP n H_LINES when body lines are
// asked with the header, else the header alone.
std::string HeaderFetchCommand(const TAccountSettings& account, int mailNo);

// Plans the header fetches of mails from, from + step, ... within 1..count, as long as the listings
// name each mail (TListingLines::Value); a mail for whose identifier isNew(uidl) is false ends the
// plan (stopAtKnown) or is passed over; the mail a crash record names ends it. At most limit mails
// (0: no limit).
void PlanHeaderFetches(const TAccountSettings& account, const TListingLines& uidlListing,
                       const TListingLines& listListing, int from, int step, int count, size_t limit,
                       const std::function<bool(const std::string& uidl)>& isNew, bool stopAtKnown);

// Plans the DELE of the mails of the status grid's rows rowCount down to 1 that deletes(row) names,
// in the order the deletion loops send them (see Pop3PlanDeletes).
void PlanRowDeletes(const TStringGrid& grid, int rowCount, const std::function<bool(int row)>& deletes);
