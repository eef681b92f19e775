/*
 * Maps a view number to the file or folder the open command uses, makes sure a view's file exists,
 * and builds the warning shown before a stored mail is opened. List views use ListFilePath and the
 * two general-log views the LOG02 and LOG01 paths; the other views give "".
 */
#include "manager/core/mailopen.h"

#include "manager/core/viewerstate.h"
#include "manager/core/viewlist.h"
#include "platform/fileio.h"
#include "settings/regexwrap.h"

std::string ViewFilePath(const TAppPaths& paths, int view) {
  if (view >= 0 && view < kListViewCount) return ListFilePath(paths, view);
  if (view == kViewNewMailLog) return paths.Log02();
  if (view == kViewDeleteLog) return paths.Log01();
  return "";
}

std::string ViewFolderPath(const TAppPaths& paths, int view, std::string_view entry) {
  // Every view number up to kViewAllLogs gives the LOG folder, the list and general-log views
  // included.
  if (view <= kViewAllLogs) return paths.At("LOG");
  return LogFolderPath(paths, entry);
}

TViewFileReady EnsureViewFile(const std::string& path) {
  if (tarn::FileExists(path)) return TViewFileReady::Exists;
  if (!tarn::DirectoryExists(tarn::DirName(path))) return TViewFileReady::NoFolder;
  // A missing folder is reported and not created; an existing folder gets an empty file.
  return tarn::SaveLines(path, {}) ? TViewFileReady::Created : TViewFileReady::CreateFailed;
}

std::string EmlWarningText(std::string_view mailText) {
  // Each pattern ignores case and allows the parameter on a folded line (CR LF, then a space or
  // tab).
  const bool attachment = RegexMatch(mailText, "/Content-Type: .+;(\r\n)?[ \t]+name=/i") ||
                          RegexMatch(mailText, "/Content-Disposition: .+;(\r\n)?[ \t]+filename=/i");
  const bool virusTag = RegexMatch(mailText, "/<iframe (.* )?src=\"?cid:/i");
  const bool beacon = RegexMatch(mailText, "/<(img|iframe) (.* )?src=\"?http.+\\?/i");
  std::string text;
  if (attachment) text = "添付ファイルが含まれている可能性があります。";
  // A line break separates only the attachment and virus notes; the beacon note follows directly.
  if (attachment && virusTag) text += "\n";
  if (virusTag) text += "タグの特徴からダイレクトアクション型ウィルスの可能性があります。";
  if (beacon) text += "タグの特徴からWEBビーコン（開封通知）が仕込まれている可能性があります。";
  if (!text.empty())
    text += "\n\n必ず、危険なメールでないことを確認してから開封して下さい。\nこのまま、メーラーで開封しても宜しいですか？";
  return text;
}
