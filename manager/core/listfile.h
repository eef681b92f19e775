// The list files as the management screen edits them: loading one into the editor and saving the
// editor's lines back, tidied, with a guard against overwriting a file that another program
// changed since it was loaded.
#pragma once

#include <string>
#include <vector>

#include "manager/core/viewerstate.h"
#include "platform/fileio.h"
#include "platform/paths.h"

// Reads the list of kind 0..6 into lines and records it as the shown file with its age (-1 when
// missing, so that the first save creates it). Missing: lines empty. Error: lines empty and the
// file is marked unreadable, so no save ever replaces it with the editor's text.
tarn::ReadStatus LoadListFile(const TAppPaths& paths, int kind, TViewerState& state, std::vector<std::string>& lines);

enum class TListSave {
  Saved,          // written; ShownFileAge is the new age
  NoFolder,       // the list folder does not exist
  ChangedOnDisk,  // another program changed the file since it was loaded (or it could not be read)
  WriteFailed,    // the write failed; the file is as it was
};

// Writes lines to the list of kind, after tidying them in place with OTHER LIST_SEIRI when
// tarnwk.ini exists (without it the lines are written as they are). Anything but Saved leaves the
// file untouched and the caller keeps the lines to show (NoFolder and ChangedOnDisk before any
// tidying, WriteFailed tidied).
TListSave SaveListFile(const TAppPaths& paths, int kind, std::vector<std::string>& lines, TViewerState& state);

// The error box's text for a save that did not happen; "" for Saved.
std::string ListSaveErrorText(TListSave result, const std::string& path);

// The legend of a list view: Label1's summary, whether it is drawn blue (the allow list) or red,
// and Label2's marks.
struct TListLegend {
  std::string Summary;
  bool AllowList = false;
  std::string Marks;
};
TListLegend ListLegend(int kind);

// Status texts of the list views.
std::string ListCountText(size_t lines);  // "登録数 ： %d 件"
