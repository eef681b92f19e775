#include "setup/core/setupflow.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shellfolder.h"
#include "dialogs/core/shortcut.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/presence.h"
#include "tray/core/process.h"

namespace {

constexpr const char kCloseQuestion[] =
    "起動中の Tarnwick を終了しても宜しいですか？\nここで [いいえ] を選択するとインストールを中止します。";
constexpr const char kCloseRefusedChecking[] =
    "Tarnwick の終了に失敗しました。\n\nメールチェック中はアップデートできません。\n"
    "メールチェックが完了してからアップデートして下さい。";
constexpr const char kCloseTimedOut[] =
    "Tarnwick の終了に失敗しました。\n\nTarnwick を手動で終了してからアップデートして下さい。";
constexpr const char kNoPackageFolder[] = "インストール元フォルダの確認に失敗しました。";
constexpr const char kNoExtractFolder[] = "展開先フォルダの作成に失敗しました。";
constexpr const char kUnpackNotStarted[] = "アーカイブの展開に失敗しました。 (1)";
constexpr const char kUnpackFailed[] = "アーカイブの展開に失敗しました。 (2)";
constexpr const char kReadMeWarning[] =
    "■■ 警 告 ■■\n\nインストール前に tarnsetup.txt を熟読して下さい。\n"
    "特にアンインストール方法の事前確認は必須です。\n\n当警告を無視する方のサポートは一切行ないません。\n\n"
    "1. tarnsetup.txt の内容を十分に把握しました。 → [OK]\n"
    "2. tarnsetup.txt の内容を把握していません。→ [キャンセル]";
constexpr const char kExplanation[] =
    "インストールを継続すると [フォルダの参照] が表示されます。\n\n新規にインストールする場合、\n"
    "インストール先フォルダを選択して下さい。\n選択したフォルダの直下に tarnhome フォルダが作成され、\n"
    "その中にインストールされます。\n\n旧版をアップデートする場合、\n"
    "アップデート対象の tarnhome フォルダを選択して下さい。\n"
    "ファイルの更新と互換性の維持に必要な処理が実行されます。\n\nインストールを継続しても宜しいですか？";
constexpr const char kFolderPrompt[] =
    "インストール先またはアップデート先フォルダを選択して下さい。\n"
    "ここで [キャンセル] を選択するとインストールを中止します。";
constexpr const char kStartupQuestion[] =
    "スタートアップにショートカットを登録しますか？\n（OS 起動時に Tarnwick を自動起動する）";
constexpr const char kDesktopQuestion[] = "デスクトップにショートカットを作成しますか？";
// A shortcut asked for that could not be made; the installation itself is complete.
constexpr const char kNoStartupFolder[] = "スタートアップフォルダの確認に失敗しました。\nショートカットを作成できません。";
constexpr const char kNoDesktopFolder[] = "デスクトップフォルダの確認に失敗しました。\nショートカットを作成できません。";
constexpr const char kUpgradeNotes[] =
    "\n1. Ver.1.06 未満の使用者は各アカウントのパスワードを再設定"
    "\n2. Ver.1.06 未満の使用者は［添付ファイルの…］の\n　 拡張子指定のセパレータを修正"
    "\n3. Ver.1.06 未満の使用者は［指定アドレスが…］の\n　 アドレス指定のセパレータを修正"
    "\n4. Ver.2.02 未満の使用者は許可リストの正規表現の仕様変更に注意"
    "\n5. Ver.2.10 未満の使用者は nMail.DLL →\n　 内蔵ルーチンに関する変更点に注意"
    "\n6. その他の追加事項または変更点を更新履歴で確認";
// A file operation of the installation that failed: the run stops there, saying which file.
constexpr const char kInstallFailed[] = "インストールに失敗しました。\n\n";

constexpr uint64_t kCloseGiveUpMs = 30000;  // from the start of the run
constexpr uint32_t kClosePauseMs = 1000;    // after each close request
constexpr int kFolderNameTries = 10000;     // per parent folder of the extraction folder

// The files the archive brings under trntemp/ (the program is the one that must be there).
constexpr const char kProgramName[] = "tarnwk";
constexpr const char kConverterName[] = "HtoX32c.exe";
constexpr const char kHelpName[] = "tarnwk.html";  // the help document (app/help.h)
constexpr const char* kFolders[] = {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS"};

std::string Printf(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// "PLS000.TXT" to "PLS999.TXT", as the archive spells them.
bool IsTemplateName(const std::string& name) {
  return name.size() == 10 && name.starts_with("PLS") && name.ends_with(".TXT") &&
         name.find_first_not_of("0123456789", 3) == 6;
}

// The file-name part of a program path written in a setting: what follows the last "\" or "/"
// (a trail byte 0x5C of a double-byte character is no separator).
std::string FileNamePart(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += tarn::CharLen(path, i))
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  return path.substr(start);
}

bool NamesRetiredViewer(const std::string& value) {
  return !value.empty() && tarn::EqualsNoCase(FileNamePart(value), "trnview.exe");
}

// A program file of the package, written under a temporary name in the target folder and renamed
// over the old one; false leaves the old file as it was.
bool InstallFile(const std::string& from, const std::string& to, mode_t mode) {
  std::string bytes;
  return tarn::ReadFileBytes(from, bytes) == tarn::ReadStatus::Ok && tarn::WriteFileAtomic(to, bytes, mode, true);
}

class TSetupRun {
 public:
  TSetupRun(TSetupUi& ui, std::string packageDir) : ui_(ui), source_(std::move(packageDir)) {}

  int Run() {
    title_ = SetupTitle();
    startMs_ = tarn::NowMs();
    if (!CloseRunningProgram() || !CheckPackage() || !MakeExtractFolder() || !Unpack()) return -1;
    if (!UserGoesOn() || !ChooseTarget()) return Abort();
    if (!MakeFolders() || !MoveOldLayout() || !DeleteRetiredFiles() || !CopyNewFiles()) return -1;
    RemoveExtractFolder();
    if (!RenewSettingsFileNames() || !MoveViewerFiles() || !ClearViewerSettings()) return -1;
    Finish();
    return 0;
  }

 private:
  int Box(const std::string& text, TMessageIcon icon, TMessageButtons buttons = TMessageButtons::Ok) {
    TMessageBoxRequest box;
    box.Caption = title_;
    box.Text = text;
    box.Icon = icon;
    box.Buttons = buttons;
    box.TopMost = true;
    return ui_.ShowBox(box);
  }
  bool Error(const std::string& text) {
    Box(text, TMessageIcon::Error);
    return false;
  }
  int Abort() {
    RemoveExtractFolder();
    return -1;
  }
  // A failed file operation of the installation: the extraction folder goes, the box says what.
  bool Fail(const std::string& what) {
    RemoveExtractFolder();
    return Error(kInstallFailed + what);
  }
  bool FailMove(const std::string& from, const std::string& to) {
    return Fail(tarn::PathText(from) + " を " + tarn::PathText(to) + " に移動できません。");
  }

  // Asks a running tarnwk to close, again after each pause while it still runs. A check in progress
  // cannot be interrupted, and the user has 30 s from the start of the run.
  bool CloseRunningProgram() {
    while (tarn::presence::FindWindow("TPOP3LIB", "")) {
      if (Box(kCloseQuestion, TMessageIcon::Warning, TMessageButtons::YesNo) != kMrYes) return false;
      if (tarn::presence::CheckRunningAnywhere()) return Error(kCloseRefusedChecking);
      if (!tarn::presence::FindWindow("Ttrnmain", "")) break;
      if (tarn::NowMs() - startMs_ > kCloseGiveUpMs) return Error(kCloseTimedOut);
      tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE");
      tarn::SleepMs(kClosePauseMs);
    }
    return true;
  }

  bool CheckPackage() {
    if (source_.empty() || !tarn::FileExists(Join(source_, "tarnsetup"))) return Error(kNoPackageFolder);
    extractor_ = tarn::FindProgram("7zr");
    const std::string missing = extractor_.empty()                                 ? "7zr"
                                : !tarn::FileExists(Join(source_, "tarnsetup.7z"))  ? "tarnsetup.7z"
                                : !tarn::FileExists(Join(source_, "tarnsetup.txt")) ? "tarnsetup.txt"
                                                                                    : "";
    if (!missing.empty()) return Error("必要ファイル " + missing + " が存在しません。");
    // A read-only read-me (as a copy from a CD leaves it) is made writable, as it will be installed.
    struct stat st{};
    const std::string readMe = Join(source_, "tarnsetup.txt");
    if (::stat(readMe.c_str(), &st) == 0) ::chmod(readMe.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return true;
  }

  // A new folder "%08x.tmp" in the package folder, else in the temporary folder, numbered from the
  // millisecond clock on. Only a folder this run made itself serves: in a shared temporary folder
  // another user may have put a folder, or a link to one, at the next name, to have tarnwk
  // installed from files of theirs.
  bool MakeExtractFolder() {
    uint32_t n = static_cast<uint32_t>(tarn::NowMs());
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& parent : {source_, std::string(tmp && *tmp ? tmp : "/tmp")}) {
      for (int i = 0; i < kFolderNameTries; ++i, ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x.tmp", n);
        const std::string folder = Join(parent, name);
        // Not tarn::CreateDir, which takes a folder that is there already: mkdir itself must make it.
        if (!tarn::FileFaultInjected("mkdir", folder) && ::mkdir(folder.c_str(), 0700) == 0) {
          extract_ = folder;
          return true;
        }
      }
    }
    return Error(kNoExtractFolder);
  }

  std::string Unpacked(const std::string& name) const { return Join(Join(extract_, "trntemp"), name); }

  // 7zr unpacks trntemp/ into the extraction folder. A non-zero status is a failed unpack, even when
  // the program file came out: the rest of the archive may not have.
  bool Unpack() {
    const int status = tarn::RunAndWait(extractor_, {"x", "-y", "-o" + extract_, Join(source_, "tarnsetup.7z")}, source_);
    if (status == tarn::kRunFailed) {
      RemoveExtractFolder();
      return Error(kUnpackNotStarted);
    }
    if (status != 0 || !tarn::FileExists(Unpacked(kProgramName))) {
      RemoveExtractFolder();
      return Error(kUnpackFailed);
    }
    return true;
  }

  bool UserGoesOn() {
    return Box(kReadMeWarning, TMessageIcon::Warning, TMessageButtons::OkCancel) == kMrOk &&
           Box(kExplanation, TMessageIcon::None, TMessageButtons::YesNo) == kMrYes;
  }

  // The folder of the program that the start-up entry, else the desktop's entry, starts; empty
  // when neither names one.
  static std::string InitialFolder() {
    for (int folder : {kCsidlStartup, kCsidlDesktop}) {
      std::string dir;
      TShortcut shortcut;
      if (GetSpecialFolderPath(folder, dir) && ReadShortcut(Join(dir, kStartupShortcutName), shortcut) &&
          !shortcut.Target.empty())
        return tarn::DirName(shortcut.Target);
    }
    return {};
  }

  // A folder holding tarnwk is updated in place; any other gets a new tarnhome folder.
  bool ChooseTarget() {
    const std::optional<std::string> chosen = ui_.ChooseFolder(title_, kFolderPrompt, InitialFolder());
    if (!chosen || chosen->empty()) return false;
    // A choice that is no folder (a file at the old installation's name, a folder gone since)
    // stops the installation, saying why.
    if (!tarn::DirectoryExists(*chosen)) {
      struct stat st{};
      const bool standsThere = ::stat(chosen->c_str(), &st) == 0;
      return Error(kInstallFailed + (standsThere ? tarn::PathText(*chosen) + " はフォルダではありません。"
                                                 : "フォルダ " + tarn::PathText(*chosen) + " が見つかりません。"));
    }
    std::string folder = *chosen;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") folder.clear();
    if (tarn::FileExists(Join(folder, kProgramName))) {
      target_ = folder;
      return true;
    }
    target_ = Join(folder, "tarnhome");
    if (!tarn::CreateDir(target_)) return Fail("フォルダ " + tarn::PathText(target_) + " を作成できません。");
    return true;
  }

  std::string At(const std::string& name) const { return Join(target_, name); }

  bool MakeFolders() {
    for (const char* folder : kFolders)
      if (!tarn::CreateDir(At(folder))) return Fail("フォルダ " + tarn::PathText(At(folder)) + " を作成できません。");
    return true;
  }

  // An old-layout file moved to its place in the current layout; a file already there wins.
  bool MoveOld(const std::string& name, const std::string& to) {
    const std::string found = FindNameAnyCase(target_, name);
    if (found.empty()) return true;
    if (MoveNoReplace(At(found), At(to)) == TMoveResult::Failed) return FailMove(At(found), At(to));
    return true;
  }

  bool MoveOldLayout() {
    std::vector<std::pair<std::string, std::string>> moves;
    for (int n = 1; n <= 5; ++n) moves.emplace_back(Printf("SERVER_%d.LOG", n), Printf("HOST/HOST%02d.LOG", n));
    moves.insert(moves.end(), {{"TRYICO1.ico", "ICO/TRYICO1.ico"}, {"TRYICO2.ico", "ICO/TRYICO2.ico"},
                               {"LIST_FM.TXT", "LIST/LIST01.TXT"}, {"LIST_TO.TXT", "LIST/LIST02.TXT"},
                               {"LIST_JI.TXT", "LIST/LIST03.TXT"}, {"LOG_DEL.TXT", "LOG/LOG01.TXT"},
                               {"LOG_NEW.TXT", "LOG/LOG02.TXT"}, {"LOG_TMP.TXT", "LOG/LOG03.TXT"},
                               {"MAIL.wav", "WAV/MAIL.wav"}});
    for (int n = 0; n <= 12; ++n) moves.emplace_back(Printf("JI%02d.wav", n), Printf("WAV/JI%02d.wav", n));
    for (const auto& [from, to] : moves)
      if (!MoveOld(from, to)) return false;
    return true;
  }

  // Every spelling of a retired file in dir goes.
  bool DeleteAnyCase(const std::string& dir, const std::string& name) {
    for (const std::string& entry : tarn::ListFiles(dir))
      if (tarn::EqualsNoCase(entry, name) && !tarn::RemoveFile(Join(dir, entry)))
        return Fail(tarn::PathText(Join(dir, entry)) + " を削除できません。");
    return true;
  }

  // Files of retired versions. The program tarnwk and the read-me are not among them: the copies of
  // CopyNewFiles replace them, so that a failed copy leaves the old ones.
  bool DeleteRetiredFiles() {
    std::vector<std::string> top;
    for (int n = 1; n <= 20; ++n) top.push_back(Printf("image%d.gif", n));
    const std::string img = FindNameAnyCase(target_, "IMG");
    if (!img.empty() && tarn::DirectoryExists(At(img))) {
      std::vector<std::string> images;
      for (int n = 1; n <= 20; ++n) images.push_back(Printf("image%d.gif", n));
      for (int n = 1; n <= 10; ++n) images.push_back(Printf("button%d.gif", n));
      images.push_back("back00.gif");
      for (const std::string& name : images)
        if (!DeleteAnyCase(At(img), name)) return false;
      tarn::RemoveDir(At(img));  // only when empty: the user's own files keep it
    }
    top.insert(top.end(), {"trncfg.exe", "TRNCFG.DEF", "trndel.exe", "readme.htm", "tarnwk.txt", "spform.txt",
                           "rivoruve.exe", "rivoruve.txt", "trnview.exe", "trnview.txt", "TRNCFG.FNT",
                           "TRNDEL.FNT"});
    for (const std::string& name : top)
      if (!DeleteAnyCase(target_, name)) return false;
    return true;
  }

  bool CopyNewFiles() {
    for (const char* program : {kProgramName, kConverterName}) {
      if (!tarn::FileExists(Unpacked(program))) continue;
      if (!InstallFile(Unpacked(program), At(program), 0755)) return Fail(tarn::PathText(At(program)) + " をコピーできません。");
    }
    if (tarn::FileExists(Unpacked(kHelpName)) && !InstallFile(Unpacked(kHelpName), At(kHelpName), 0644))
      return Fail(tarn::PathText(At(kHelpName)) + " をコピーできません。");
    if (!InstallFile(Join(source_, "tarnsetup.txt"), At("tarnsetup.txt"), 0600))
      return Fail(tarn::PathText(At("tarnsetup.txt")) + " をコピーできません。");
    for (const std::string& name : tarn::ListFiles(Unpacked("PLUS"))) {
      if (!IsTemplateName(name)) continue;
      const std::string to = At("PLUS/" + name);
      if (!InstallFile(Join(Unpacked("PLUS"), name), to, 0600)) return Fail(tarn::PathText(to) + " をコピーできません。");
    }
    // The marker makes the next start of tarnwk carry the user's template switches over to the new
    // templates.
    const std::string cfg = At("PLUS/PLUS.CFG"), marker = At("PLUS/PLUS.TMP");
    if (tarn::FileExists(cfg) && !tarn::CopyFileBytes(cfg, marker, false)) return Fail(tarn::PathText(marker) + " を作成できません。");
    return true;
  }

  // Only the files the archive brings; a folder holding anything else stays.
  void RemoveExtractFolder() {
    if (extract_.empty()) return;
    for (const char* name : {kProgramName, kConverterName, kHelpName, "tarnsetup"}) tarn::RemoveFile(Unpacked(name));
    for (const std::string& name : tarn::ListFiles(Unpacked("PLUS")))
      if (IsTemplateName(name)) tarn::RemoveFile(Join(Unpacked("PLUS"), name));
    tarn::RemoveDir(Unpacked("PLUS"));
    tarn::RemoveDir(Join(extract_, "trntemp"));
    tarn::RemoveDir(extract_);
    extract_.clear();
  }

  // Settings files get their exact names through tarnwk.old: TARNWK.INI becomes tarnwk.ini, and a
  // tarnwk.old left by an interrupted earlier run becomes the first of them that is missing.
  bool RenewSettingsFileNames() {
    const std::string old = At("tarnwk.old");
    for (const char* name : {"tarnwk.ini", "tarnwk.col", "tarnwk.fnt", "tarnwk.gid"}) {
      const std::string found = FindNameAnyCase(target_, name);
      if (!found.empty() && MoveNoReplace(At(found), old) == TMoveResult::Failed) return FailMove(At(found), old);
      if (MoveNoReplace(old, At(name)) == TMoveResult::Failed) return FailMove(old, At(name));
    }
    return true;
  }

  bool MoveViewerFiles() {
    std::vector<std::string> suffixes = {"fsc", "fsm", "fst", "msk"};
    for (int n = 1; n <= 5; ++n) {
      suffixes.push_back(Printf("md%x", n));
      suffixes.push_back(Printf("sg%x", n));
    }
    for (const std::string& suffix : suffixes)
      if (!MoveOld("trnview." + suffix, "tarnwk." + suffix)) return false;
    return true;
  }

  // Settings that would start the retired viewer program. A value with arguments behind the program
  // stays, as its file-name part is no longer the program's name.
  bool ClearViewerSettings() {
    tarn::IniFile ini(At("tarnwk.ini"));
    auto write = [&](const std::string& section, const char* key, const char* value) {
      return ini.WriteString(section, key, value) || Fail(tarn::PathText(ini.Path()) + " に書き込めません。");
    };
    for (const char* key : {"RunNewMail", "RunDbClick"})
      if (NamesRetiredViewer(ini.ReadString("MAIL", key)) && !write("MAIL", key, "")) return false;
    for (int n = 1; n <= 10; ++n) {
      const std::string section = Printf("AUTO_%X", n);
      if (!NamesRetiredViewer(ini.ReadString(section, "RunAutoExe"))) continue;
      if (!write(section, "RunAutoExe", "") || !write(section, "StrAutoExe", "") ||
          !write(section, "AutoExeCnt", "0") || !write(section, "USE_HIDE", "0"))
        return false;
    }
    return true;
  }

  // The entry in the Startup folder, or on the desktop (the user's desktop folder, where the entry
  // must be executable to start the program). The program is installed by now: a folder that is
  // not found or an entry that cannot be written is said in a box, and the run goes on.
  void OfferShortcut(const char* question, int folder) {
    if (Box(question, TMessageIcon::None, TMessageButtons::YesNo) != kMrYes) return;
    std::string dir;
    if (!GetSpecialFolderPath(folder, dir)) {
      Box(folder == kCsidlStartup ? kNoStartupFolder : kNoDesktopFolder, TMessageIcon::Warning);
      return;
    }
    const std::string file = Join(dir, kStartupShortcutName);
    if (!CreateShortcut(file, {At(kProgramName), "", target_, "Tarnwick"}, folder == kCsidlDesktopDirectory))
      Box("ショートカット " + tarn::PathText(file) + " を作成できません。", TMessageIcon::Warning);
  }

  // The closing message by the version the settings file held before the update.
  void Finish() {
    tarn::IniFile ini(At("tarnwk.ini"));
    std::string version = ini.ReadString("Tarnwick", "EXE_Version", "0.00");
    if (version == "0.00") version = ini.ReadString("Tarnwick", "Version", "0.00");
    if (version == "0.00") {
      OfferShortcut(kStartupQuestion, kCsidlStartup);
      OfferShortcut(kDesktopQuestion, kCsidlDesktopDirectory);
      Box(std::string("Tarnwick Ver.") + kSetupVersion + " のインストールを完了しました。", TMessageIcon::Information);
    } else if (version == kSetupVersion) {
      Box("Ver." + version + " の再インストールを完了しました。", TMessageIcon::Information);
    } else {
      Box("Ver." + version + " → Ver." + kSetupVersion + " の更新を完了しました。\n以下の項目に注意しながら各設定を確認して下さい。\n" +
              kUpgradeNotes,
          TMessageIcon::None);
    }
  }

  TSetupUi& ui_;
  std::string title_;
  uint64_t startMs_ = 0;
  std::string source_;     // the package folder
  std::string extractor_;  // 7zr as found on PATH
  std::string extract_;    // the extraction folder while it exists
  std::string target_;     // the installation folder
};

}  // namespace

std::string SetupTitle() { return std::string("Tarnwick インストール - Install Version ") + kSetupVersion; }

int RunSetup(TSetupUi& ui, const std::string& packageDir) { return TSetupRun(ui, packageDir).Run(); }

std::string FindNameAnyCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> entries = tarn::ListFiles(dir);
  const std::vector<std::string> dirs = tarn::ListDirs(dir);
  entries.insert(entries.end(), dirs.begin(), dirs.end());
  std::string found;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    if (tarn::EqualsNoCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  return found;
}

TMoveResult MoveNoReplace(const std::string& from, const std::string& to) {
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return TMoveResult::NoSource;
  if (tarn::FileFaultInjected("rename", from)) return TMoveResult::Failed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TMoveResult::Moved;
  // A file system without the flag: a hard link refuses an existing name just as well.
  if ((errno == EINVAL || errno == ENOSYS) && !S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? TMoveResult::TargetExists : TMoveResult::Failed;
    if (::unlink(from.c_str()) == 0) return TMoveResult::Moved;
    ::unlink(to.c_str());
    return TMoveResult::Failed;
  }
  return errno == EEXIST ? TMoveResult::TargetExists : TMoveResult::Failed;
}
