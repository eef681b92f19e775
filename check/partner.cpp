#include "check/partner.h"

#include <sys/stat.h>

#include <cerrno>

#include "check/logtext.h"
#include "pop3/headerutil.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace tarn {

namespace {

std::string In(const std::string& folder, const char* name) { return folder + "/" + name; }

bool Exists(const std::string& path) { return FileExists(path) || DirectoryExists(path); }

// The lock is the creation itself: unlike CreateDir, an existing directory is a failure here.
bool CreateLockDir(const std::string& path) {
  if (FileFaultInjected("mkdir", path)) return false;
  return ::mkdir(path.c_str(), 0700) == 0;
}

// Merges a taken request file into the queue: into an empty queue the whole file, else its
// non-empty lines in order. False when the file exists but could not be read.
bool MergeRequestFile(const std::string& path, std::vector<std::string>& queue) {
  std::vector<std::string> lines;
  ReadStatus st = LoadLines(path, lines);
  if (st == ReadStatus::Error) return false;
  if (queue.empty()) {
    queue = std::move(lines);
  } else {
    Pump();
    for (auto& l : lines)
      if (!l.empty()) queue.push_back(std::move(l));
  }
  return true;
}

// Saves the queue as "_DELE_.CFG" (or deletes it for an empty queue) before a merged request file
// is deleted, so that a failure in between never loses a request.
bool KeepQueue(const std::string& folder, const std::vector<std::string>& queue) {
  std::string cfg = In(folder, kPartnerQueueName);
  if (queue.empty()) return RemoveFile(cfg);
  return SaveLines(cfg, queue);
}

}  // namespace

std::string PartnerFolder(std::string_view mboxPathText) {
  std::string folder = FileSystemName(PathFromText(mboxPathText));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool PartnerExchangeOn(std::string_view mboxPathText) {
  return !mboxPathText.empty() && DirectoryExists(PartnerFolder(mboxPathText));
}

std::string PartnerExportName(std::string_view logPath) {
  std::string name = BaseName(logPath);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".TXT") == 0) name.replace(name.size() - 4, 4, ".000");
  return name;
}

std::string PartnerIndexLine(long long length, std::string_view fileName, std::string_view uidl) {
  std::string line = "+" + std::to_string(length) + ",";
  line += fileName;
  line += ',';
  line += uidl.empty() ? std::string_view("unknown") : uidl;
  return line;
}

bool ExportRawMail(const std::string& rawMailPath, const std::string& exportPath, std::string_view uidl,
                   std::string& indexLine) {
  indexLine.clear();
  if (!FileExists(rawMailPath)) return false;
  bool copied = !Exists(exportPath) && CopyFileBytes(rawMailPath, exportPath, true);
  // The raw file belongs to this mail only; a later error-report export must not pick it up.
  RemoveFile(rawMailPath);
  if (!copied) return false;
  long long length = FileSize(exportPath);
  if (length < 0) return false;
  indexLine = PartnerIndexLine(length, BaseName(exportPath), OneLine(uidl));
  return true;
}

bool ExportErrorReportMail(std::string_view headerText, std::string_view bodyText, const std::string& rawMailPath,
                           const std::string& exportPath, std::string& indexLine) {
  indexLine.clear();
  // Each part is one item of a line list: CR LF follows it even when it ends with a line break.
  std::string text = NormalizeLineBreaks(headerText) + "\r\n" + NormalizeLineBreaks(bodyText) + "\r\n";
  std::string raw;
  if (FileExists(rawMailPath) && ReadFileBytes(rawMailPath, raw) == ReadStatus::Ok) {
    text += "\r\n----- Original Message -----\r\n";
    text += NormalizeLineBreaks(raw);
    text += "\r\n";
  } else {
    text += ".\r\n";
  }
  RemoveFile(rawMailPath);
  if (Exists(exportPath) || !WriteFileAtomic(exportPath, text)) return false;
  long long length = FileSize(exportPath);
  if (length < 0) return false;
  indexLine = PartnerIndexLine(length, BaseName(exportPath), "");
  return true;
}

bool TakePartnerLock(const std::string& folder) {
  std::string lock = In(folder, kPartnerLockName);
  for (int i = 0; i < kPartnerLockTries; ++i) {
    if (CreateLockDir(lock)) return true;
    if (i + 1 < kPartnerLockTries) {
      SleepMs(kPartnerLockPauseMs);
      Pump();
    }
  }
  return false;
}

void ReleasePartnerLock(const std::string& folder) { RemoveDir(In(folder, kPartnerLockName)); }

TPartnerIndexResult AppendPartnerIndex(const std::string& folder, const std::vector<std::string>& exportLines) {
  if (exportLines.empty()) return TPartnerIndexResult::NothingToDo;
  std::string block = TrimBlanks(JoinLines(exportLines));
  if (block.empty()) return TPartnerIndexResult::NothingToDo;
  if (!TakePartnerLock(folder)) return TPartnerIndexResult::LockBusy;
  std::string indexPath = In(folder, kPartnerIndexName);
  std::vector<std::string> lines;
  TPartnerIndexResult result;
  if (LoadLines(indexPath, lines) == ReadStatus::Error) {
    // The partner's unread entries must not be replaced by this call's lines alone.
    result = TPartnerIndexResult::Unreadable;
  } else {
    lines.push_back(block);
    result = SaveLines(indexPath, lines) ? TPartnerIndexResult::Written : TPartnerIndexResult::Failed;
  }
  ReleasePartnerLock(folder);
  return result;
}

std::string PartnerRequestText(const std::vector<std::string>& queue) {
  std::string text = "\r\n";
  for (const auto& l : queue) {
    text += l;
    text += "\r\n";
  }
  return text;
}

bool IsPartnerRequested(std::string_view requestText, std::string_view uidl) {
  std::string needle = "\r\n";
  needle += uidl;
  needle += "\r\n";
  return requestText.find(needle) != std::string_view::npos;
}

TPartnerQueueResult GatherPartnerRequests(const std::string& folder, std::vector<std::string>& queue) {
  queue.clear();
  const std::string cfg = In(folder, kPartnerQueueName);
  const std::string taken = In(folder, kPartnerTakenName);
  const std::string request = In(folder, kPartnerRequestName);

  // A queue that exists but cannot be read would be replaced by the new requests alone.
  if (LoadLines(cfg, queue) == ReadStatus::Error) return TPartnerQueueResult::Failed;

  // A request file taken over by a run that stopped before merging it.
  if (FileExists(taken)) {
    if (!MergeRequestFile(taken, queue) || !KeepQueue(folder, queue)) return TPartnerQueueResult::Failed;
    RemoveFile(taken);
  }

  if (FileExists(request)) {
    Pump();
    bool took = false;
    for (int i = 0; i < kPartnerLockTries && !took; ++i) {
      if (CreateLockDir(In(folder, kPartnerLockName))) {
        took = RenamePath(request, taken);
        ReleasePartnerLock(folder);
        if (!took) break;
      } else if (i + 1 < kPartnerLockTries) {
        SleepMs(kPartnerLockPauseMs);
        Pump();
      }
    }
    // Not taken: "_DELE_.000" waits for the next run; the queue as loaded is carried out.
  }

  if (FileExists(taken)) {
    if (!MergeRequestFile(taken, queue) || !KeepQueue(folder, queue)) return TPartnerQueueResult::Failed;
    RemoveFile(taken);
  }

  if (queue.empty()) {
    RemoveFile(cfg);
    return TPartnerQueueResult::Empty;
  }
  if (!SaveLines(cfg, queue)) return TPartnerQueueResult::Failed;
  return TPartnerQueueResult::Ready;
}

void DropPartnerQueue(const std::string& folder) { RemoveFile(In(folder, kPartnerQueueName)); }

}  // namespace tarn
