/*
 * Loads a list file into the editor's lines and saves them back, keeping in TViewerState the shown
 * file's path, its age at load and whether it was unreadable. SaveListFile compares that recorded
 * age with the file's present age, so a file changed since loading is not overwritten, and records
 * the new age after each write so the next save from the same editor passes. Also builds the error
 * box, legend and count texts of the list views.
 */
#include "manager/core/listfile.h"

#include "manager/core/tidylist.h"
#include "manager/core/viewlist.h"
#include "platform/cp932.h"
#include "settings/settings.h"

tarn::ReadStatus LoadListFile(const TAppPaths& paths, int kind, TViewerState& state, std::vector<std::string>& lines) {
  const std::string path = ListFilePath(paths, kind);
  // The age is taken before the read, so a change made while the file is being read still shows as
  // a different age at the next save.
  state.ShownFileAge = tarn::FileAge(path);
  state.ShownFile = path;
  lines.clear();
  const tarn::ReadStatus status = tarn::LoadLines(path, lines);
  // Any status but Ok empties lines, so no part of a failed read reaches the editor.
  if (status != tarn::ReadStatus::Ok) lines.clear();
  // Only Error marks the file unreadable; Missing does not, so the first save of a missing list
  // may create it.
  state.ShownFileUnreadable = status == tarn::ReadStatus::Error;
  return status;
}

TListSave SaveListFile(const TAppPaths& paths, int kind, std::vector<std::string>& lines, TViewerState& state) {
  const std::string path = ListFilePath(paths, kind);
  // The folder is checked first, so NoFolder wins over ChangedOnDisk.
  if (!tarn::DirectoryExists(tarn::DirName(path))) return TListSave::NoFolder;
  // A recorded age of -1 skips the comparison, so the save goes ahead whatever is on disk now.
  if (state.ShownFileUnreadable || (state.ShownFileAge != -1 && tarn::FileAge(path) != state.ShownFileAge))
    return TListSave::ChangedOnDisk;
  tarn::IniFile ini = SettingsIni(paths);
  // Without the key, 0 is passed to TidyList; the tidied lines replace the caller's.
  if (ini.Exists()) lines = TidyList(kind, ini.ReadInteger("OTHER", "LIST_SEIRI", 0), lines);
  if (!tarn::SaveLines(path, lines)) return TListSave::WriteFailed;
  state.ShownFileAge = tarn::FileAge(path);
  return TListSave::Saved;
}

std::string ListSaveErrorText(TListSave result, const std::string& path) {
  switch (result) {
    case TListSave::Saved:
      return "";
    case TListSave::NoFolder:
      return "リストのフォルダが見つからないため、保存できませんでした。\n" + tarn::PathText(path);
    case TListSave::ChangedOnDisk:
      return "リストが他のプログラムによって変更されているため、保存できませんでした。\n" + tarn::PathText(path);
    case TListSave::WriteFailed:
      return "リストの書き込みに失敗しました。\n" + tarn::PathText(path);
  }
  // Reached only with a value outside the enum.
  return "";
}

TListLegend ListLegend(int kind) {
  static constexpr const char* kAddressMarks = "特殊記号 ： @@ = 国識別 / ## = 正規表現";
  static constexpr const char* kTextMarks =
      "特殊記号 ： && = 複数文字列 / ^^ = 全半角大小無視 / !! = 無効化＆置換 / ## = 正規表現";
  switch (kind) {
    case 0:
      return {"概要 ： ［許可リスト］ 差出人（From:等）のメールアドレスやドメイン等を登録", true,
              "特殊記号 ： %% = 非通知 / @@ = 国識別 / ## = 正規表現"};
    case 1:
      return {"概要 ： ［禁止リスト］ 差出人（From:等）のメールアドレスやドメイン等を登録", false, kAddressMarks};
    case 2:
      return {"概要 ： ［禁止リスト］ 受取人（To:等）のメールアドレスやドメイン等を登録", false, kAddressMarks};
    case 3:
      return {"概要 ： ［禁止リスト］ 件名（Subject:）に含まれる文字列を登録", false, kTextMarks};
    case 4:
      return {"概要 ： ［禁止リスト］ ヘッダー情報に含まれる文字列を登録", false, kTextMarks};
    case 5:
      return {"概要 ： ［禁止リスト］ 本文データに含まれる文字列を登録", false, kTextMarks};
    // Kind 6 and any kind outside 0 to 5 get the regular-expression legend.
    default:
      return {"概要 ： ［禁止リスト］ 正規表現パターンを登録", false,
              "書式 ： （コメント）,（対象フィールド）,（正規表現）　　備考 ： 行頭が（=）なら無効"};
  }
}

std::string ListCountText(size_t lines) { return "登録数 ： " + std::to_string(lines) + " 件"; }
