#include "check/startsettle.h"

#include <string>
#include <vector>

#include "check/callend.h"
#include "check/mailtrace.h"
#include "check/unsettled.h"
#include "platform/fileio.h"
#include "platform/lines.h"
#include "platform/presence.h"

using namespace callfiles;

namespace {

// The records of a call whose QUIT never went out leave the deletion log, when it holds them still.
void TakeBackDeletionRecords(const TAppPaths& paths, const TLogTop& top) {
  std::vector<std::string> log;
  if (tarn::LoadLines(paths.Log01(), log) != tarn::ReadStatus::Ok || !HoldsTop(log, top)) return;
  log.erase(log.begin(), log.begin() + static_cast<long>(top.Lines));
  tarn::SaveLines(paths.Log01(), log);
}

// LOG02 holds the records of the call that the mark names.
bool Log02Holds(const TAppPaths& paths, const TLogTop& top) {
  std::vector<std::string> log02;
  return tarn::LoadLines(paths.Log02(), log02) == tarn::ReadStatus::Ok && HoldsTop(log02, top);
}

// The waiting seen-mail list goes into place when LOG02 holds its call's records (log02Holds).
void PlaceWaitingSeenList(const TAppPaths& paths, int accountIndex, bool log02Holds) {
  const std::string waiting = WaitingSeenListPath(paths, accountIndex);
  if (!tarn::FileExists(waiting)) return;
  if (log02Holds && tarn::RenamePath(waiting, paths.HostLog(accountIndex))) return;
  tarn::RemoveFile(waiting);
}

// The files a killed call's list names, settled as the run would have settled them (quitMarked: the
// crash record says QUIT went out; seenInPlace: its LOG02 mark shows the call's seen-mail list in
// place). Then the list goes; an unreadable one names nothing. False when the list stays for the
// next start, with the crash record's mark.
bool SettleCallFiles(const TAppPaths& paths, int accountIndex, const TCallList& list, tarn::ReadStatus read,
                     bool quitMarked, bool seenInPlace, size_t below, TTurns& turns, TLogFolders& folders) {
  if (read == tarn::ReadStatus::Missing) return true;
  if (read == tarn::ReadStatus::Ok && !seenInPlace) {
    const bool quitOut = quitMarked || list.Quit;
    // QUIT may or may not have reached the server: the account's next session tells by the mails.
    if (quitOut && !KeepUnsettledDeletions(paths, accountIndex, list, below, turns)) return false;
    for (const TSpan file : list.Files) {
      if (turns.Stop()) return false;
      const std::string_view name = list.Of(file);
      if (!quitOut || !IsFinal(list, name)) RemoveListedLog(folders, name, WrittenOf(list, name));
    }
  }
  tarn::RemoveFile(CallFilesListPath(paths, accountIndex));
  return true;
}

}  // namespace

void SettleUnfinishedCallEnds(const TAppPaths& paths, TSettlePace pace) {
  TTurns turns(pace);
  TLogFolders folders(paths);
  for (int i = 0; i < 10; ++i) {
    const std::string path = MailTracePath(paths, i);
    std::vector<std::string> lines;
    const bool record = tarn::LoadLines(path, lines, kMailTraceMaxBytes) == tarn::ReadStatus::Ok;
    const TCallMark mark = ReadCallMark(lines);
    const TLogTop& top = mark.Top;
    TCallList list;
    const tarn::ReadStatus listRead = ReadCallList(CallFilesListPath(paths, i), list, turns);
    // Stopped before anything changed: every mark and list stays for the next start.
    if (turns.HasStopped()) return;
    // The list's QUIT line is on the disk before QUIT goes out; the crash record's "OK" is not (a
    // breadcrumb): after a power cut the record may still say "NG" while QUIT went out.
    if (mark.QuitPending && !list.Quit) TakeBackDeletionRecords(paths, top);
    // LOG02 is read only for a file its mark decides on: the call's list, the waiting seen-mail list.
    const bool seenInPlace = mark.NewMailRecords &&
                             (listRead != tarn::ReadStatus::Missing || tarn::FileExists(WaitingSeenListPath(paths, i))) &&
                             Log02Holds(paths, top);
    // The files before the marks leave: killed in between, the next start settles them again.
    // The lines of the deletion log below the call's records, as the QUIT mark counts them.
    const size_t below = (mark.QuitPending || mark.QuitOut) && mark.TopKnown ? top.Total - top.Lines : 0;
    if (!SettleCallFiles(paths, i, list, listRead, mark.QuitOut, seenInPlace, below, turns, folders)) {
      if (turns.HasStopped()) return;
      continue;
    }
    PlaceWaitingSeenList(paths, i, seenInPlace);
    if (!record || lines.size() <= kTraceLineCount) continue;
    // The record without the mark: a record that names no mail goes.
    if (MailTraceRecordLines(lines)) tarn::SaveLines(path, lines);
    else tarn::RemoveFile(path);
  }
}

bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths) {
  tarn::presence::CheckLock lock;
  if (!lock.TryAcquire()) return false;
  SettleUnfinishedCallEnds(paths, TSettlePace::Whole);
  return true;
}
