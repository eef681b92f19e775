#include "manager/core/toolmenu.h"

#include <cstdio>
#include <vector>

#include "app/traymenu.h"
#include "manager/core/mailopen.h"
#include "manager/core/viewerstate.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tray/core/process.h"
#include "tray/core/toolcommand.h"

namespace {

std::string SlotKey(const char* prefix, int slot) { return prefix + SlotLabel(slot); }

}  // namespace

TToolSlots ReadToolSlots(const tarn::IniFile& ini) {
  TToolSlots slots;
  for (int slot = 0; slot < kToolSlots; ++slot) {
    slots.Names[slot] = ini.ReadString("TOOL", SlotKey("MEI_", slot));
    slots.Commands[slot] = ini.ReadString("TOOL", SlotKey("EXE_", slot));
  }
  return slots;
}

bool StoreToolSlot(tarn::IniFile& ini, int slot, const std::string& name, const std::string& command) {
  const bool nameWritten = ini.WriteString("TOOL", SlotKey("MEI_", slot), name);
  return ini.WriteString("TOOL", SlotKey("EXE_", slot), command) && nameWritten;
}

std::string ToolSlotLine(int slot, const std::string& name) {
  return SlotLabel(slot) + ". " + (name.empty() ? std::string("未登録") : name);
}

std::string ToolTargetPath(const TAppPaths& paths, const TToolSelection& selection, bool forAddon) {
  const int view = selection.View;
  if (view >= kViewAllLogs) {
    if (selection.SelectedRows == 1) return tarn::FileExists(selection.SelectedFile) ? selection.SelectedFile : "";
    if (selection.SelectedRows == 0 && (view > kViewAllLogs || !forAddon))
      return ViewFolderPath(paths, view, selection.Entry) + "/";
    return "";
  }
  return view >= 0 ? ViewFilePath(paths, view) : "";
}

std::string ToolTargetFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string ExpandToolPlaceholders(std::string_view text, const std::string& path, const std::string& folder) {
  std::string out;
  size_t i = 0;
  // "%" is never the trail byte of a double-byte character, so a byte-wise search is safe.
  while (i < text.size()) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'f' || text[i + 1] == 'd')) {
      out += text[i + 1] == 'f' ? path : folder;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool RunToolCommand(const std::string& command, const std::string& path, TFileOpener& opener) {
  const std::string folder = ToolTargetFolder(path);
  const std::string names = tarn::FileSystemName(command);  // path and folder are such names already
  if (tarn::ShellOpen(opener, ExpandToolPlaceholders(names, path, folder))) return true;
  // A word that was only a placeholder and became empty is left out, as an empty path left nothing
  // in the Windows command line; a quoted empty word the user wrote stays.
  std::vector<std::string> words;
  for (const std::string& word : tarn::SplitCommandLine(names)) {
    std::string expanded = ExpandToolPlaceholders(word, path, folder);
    if (!expanded.empty() || word.empty()) words.push_back(std::move(expanded));
  }
  return tarn::StartWords(words);
}
