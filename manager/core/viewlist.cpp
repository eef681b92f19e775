#include "manager/core/viewlist.h"

#include <algorithm>
#include <cstdio>

#include "judge/listmatch.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"

const std::vector<std::string>& FixedViewEntries() {
  static const std::vector<std::string> entries = {
      "許可リスト", "禁止リスト@差出人", "禁止リスト@受取人", "禁止リスト@件名", "禁止リスト@ヘッダー",
      "禁止リスト@本文", "禁止リスト@正規表現", "新着ログ", "削除ログ", "個別ログ"};
  return entries;
}

std::string ListFilePath(const TAppPaths& paths, int kind) {
  return paths.ListFile(ListFileNumber(static_cast<TListKind>(kind)));
}

namespace {

// The oldest month folder name that is still listed: n = y * 12 + m - months, printed as the year
// n / 12 and the month n % 12, so that the month digits "00" stand for December of the year before
// and the comparison is "greater than".
std::string MonthLimitLabel(int months, const tarn::CivilTime& today) {
  const int n = today.year * 12 + today.month - months;
  char label[32];
  std::snprintf(label, sizeof label, "%04d%02d", n / 12, n % 12);
  return label;
}

}  // namespace

std::vector<std::string> BuildLogFolderList(const TAppPaths& paths, int logMonths, const tarn::CivilTime& today) {
  const std::string logDir = paths.At("LOG");
  if (tarn::DirectoryExists(logDir)) {
    tarn::CreateDir(paths.At("LOG\\999999"));
    tarn::CreateDir(paths.At("LOG\\888888"));
  }
  const std::string limit = MonthLimitLabel(logMonths, today);
  std::vector<std::string> folders;
  for (std::string name : tarn::ListDirs(logDir)) {
    // Windows' folder list showed names in brackets.
    std::erase(name, '[');
    std::erase(name, ']');
    if (name == "999999" || name == "888888") continue;
    const std::string dir = logDir + "/" + name;
    if (tarn::RemoveDir(dir)) continue;  // only an empty folder goes
    if (name < "000000" || name > "888887") continue;  // DEBUG and anything else under LOG
    if (logMonths == 0 || name == "000000" || name > limit) folders.push_back("@" + tarn::PathText(name));
  }
  folders.push_back("@888888");
  folders.push_back("@999999");
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> entries = FixedViewEntries();
  entries.insert(entries.end(), folders.begin(), folders.end());
  return entries;
}

std::string ViewEntryName(std::string_view entry) {
  std::string name(entry);
  StrReplaceAll(name, "@", "");
  StrReplaceAll(name, "\\", "");
  return name;
}

std::string LogFolderPath(const TAppPaths& paths, std::string_view entry) {
  return paths.At("LOG") + "/" + tarn::FileSystemName(ViewEntryName(entry));
}

int InitialViewIndex(int lbox, int entryCount) { return lbox < entryCount ? lbox : entryCount - 1; }
