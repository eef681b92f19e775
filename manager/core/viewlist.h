// The view list of the management screen: the ten fixed views and one entry per log folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"

// "許可リスト" .. "個別ログ", in view order.
const std::vector<std::string>& FixedViewEntries();

// The list file of view 0..6 (TListKind order), in the -l folder when one was given.
std::string ListFilePath(const TAppPaths& paths, int kind);

// Rebuilds the view list: the fixed entries, then "@" and the name of each log folder from
// "000000" to "888887" in text order (the folder's name as text, tarn::PathText), then "@888888"
// and "@999999". On the way LOG\999999 and LOG\888888 are created when LOG exists, and every
// empty folder under LOG is removed (so it is not listed; folders that cannot be removed stay
// listed). logMonths above 0 lists only the month folders of the last logMonths months up to
// today's; "000000" and the rotated folders 888000 to 888887 always pass.
std::vector<std::string> BuildLogFolderList(const TAppPaths& paths, int logMonths, const tarn::CivilTime& today);

// The name an entry stands for, as the messages name it: the entry without its "@" and "\"
// characters ("@202401" -> "202401", "禁止リスト@差出人" -> "禁止リスト差出人"). The folder of a
// log-folder entry, as a path of this system.
std::string ViewEntryName(std::string_view entry);
std::string LogFolderPath(const TAppPaths& paths, std::string_view entry);

// The entry selected at start from [OPTION] LBOX: LBOX itself below the count (-1: none), else
// the last entry.
int InitialViewIndex(int lbox, int entryCount);
