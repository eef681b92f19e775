#include "check/indivlog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/logtext.h"
#include "pop3/headerutil.h"
#include "check/partner.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"

namespace {

constexpr const char* kIdentifierKey = "識別情報 ： ";
constexpr size_t kSizeLineMax = 1023;  // the size line was built in a 1024-byte buffer
constexpr int kLastCounter = 999;

bool Exists(const std::string& path) { return tarn::FileExists(path) || tarn::DirectoryExists(path); }

// The lines of a text file as a C runtime reads it in text mode: split at LF, a CR before the LF
// dropped with it.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the first "dddd/dd/dd dd:dd:dd" that starts on a character boundary; npos when none.
size_t FindEntryDate(std::string_view s) {
  static constexpr std::string_view kShape = "9999/99/99 99:99:99";
  for (size_t i = 0; i + kShape.size() <= s.size(); i += tarn::CharLen(s, i)) {
    bool ok = true;
    for (size_t k = 0; k < kShape.size() && ok; ++k)
      ok = kShape[k] == '9' ? IsDigit(s[i + k]) : s[i + k] == kShape[k];
    if (ok) return i;
  }
  return std::string_view::npos;
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!IsDigit(c)) return false;
  return !s.empty();
}

void PurgeFolder(const std::string& folder, int64_t now, int days) {
  for (const std::string& name : tarn::ListFiles(folder)) {
    if (!IsIndividualLogFileName(name)) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & S_IWUSR) == 0) continue;  // a read-only log is the user's to keep
    double ageHours = static_cast<double>(now - static_cast<int64_t>(st.st_mtime)) / 3600.0;
    if (!(static_cast<double>(days) * 24.0 >= ageHours)) tarn::RemoveFile(path);
  }
}

}  // namespace

// LOG\000000, the month folders, LOG\888888 and its rotated copies; LOG\999999 holds the user's own
// copies.
bool IsIndividualLogFolderName(std::string_view name) {
  return name.size() == 6 && AllDigits(name) && name <= "888888";
}

bool IsIndividualLogFileName(std::string_view name) {
  size_t digits = name.size() == 12 ? 8 : name.size() == 18 ? 14 : 0;
  if (digits == 0 || !AllDigits(name.substr(0, digits)) || name[digits] != '.') return false;
  std::string_view ext = name.substr(digits + 1);
  if (!AllDigits(ext) && !tarn::EqualsNoCase(ext, "TXT")) return false;
  return digits == 8 ? name.substr(0, 8) <= "31235959" : name.substr(0, 14) <= "99991231235959";
}

std::string BuildIndividualLog(const TIndividualLogInfo& info) {
  std::string out;
  auto line = [&out](std::string_view l) {
    out += l;
    out += "\r\n";
  };
  for (const std::string& l : tarn::SplitLines(NormalizeLineBreaks(info.Reason)))
    if (!l.empty()) line(tarn::OneLine(l));
  line(std::string("アカウント ： ") + tarn::OneLine(info.AccountLabel));
  std::string size = std::string("サイズ ： ") + (info.Multipart ? "* " : "") + tarn::OneLine(info.SizeText);
  line(tarn::CutBytes(size, kSizeLineMax));
  if (info.Multipart && !info.AttachmentNames.empty())
    line(std::string("添付ファイル名 ： ") + tarn::OneLine(info.AttachmentNames));
  if (info.WithIdentifier) line(std::string(kIdentifierKey) + tarn::OneLine(info.Identifier));
  line("");
  line(NormalizeLineBreaks(info.HeaderText));
  if (info.HasBody) line(NormalizeLineBreaks(info.BodyText));
  return out;
}

std::string IndividualLogFolder(const TAppPaths& paths, std::string_view dateText, bool kept) {
  if (kept) return paths.At(std::string("LOG\\") + kKeptLogFolder);
  return paths.At("LOG\\" + tarn::LogDateDigits(dateText).substr(0, 6));
}

std::string IndividualLogCandidate(const TAppPaths& paths, std::string_view dateText, bool kept, int n) {
  std::string digits = tarn::LogDateDigits(dateText);
  std::string base = IndividualLogFolder(paths, dateText, kept) + "/" + (kept ? digits : digits.substr(6));
  if (n == 0) return base + ".TXT";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%03d", n);
  return base + ext;
}

std::string ChooseIndividualLogPath(const TAppPaths& paths, std::string_view dateText, bool kept,
                                    const std::string& partnerFolder, const std::vector<std::string>& taken) {
  tarn::ForceDirectories(IndividualLogFolder(paths, dateText, kept));
  for (int n = 0; n <= kLastCounter; ++n) {
    std::string path = IndividualLogCandidate(paths, dateText, kept, n);
    if (Exists(path) || std::find(taken.begin(), taken.end(), path) != taken.end()) continue;
    if (kept && !partnerFolder.empty() && Exists(partnerFolder + "/" + tarn::PartnerExportName(path))) continue;
    return path;
  }
  // A thousand mails of one second: the readers look no further than .999, and no earlier log may
  // be replaced, so this mail gets no file.
  return std::string();
}

namespace {

// The write of a file of the call, its identity named before it takes its name.
bool WriteCallFile(const std::string& path, std::string_view bytes, TCallEnd* callEnd) {
  return tarn::WriteFileAtomicNamed(path, bytes, [&](const tarn::TWrittenFile& file) {
    if (callEnd) callEnd->NameWrittenFile(path, file);
  });
}

}  // namespace

bool WriteDeletedMailLog(const std::string& path, std::string_view bytes, TCallEnd* callEnd) {
  if (path.empty()) return false;
  if (callEnd) callEnd->NameFile(path);
  if (!WriteCallFile(path, bytes, callEnd)) return false;
  CheckRunState().CallFiles.push_back(path);
  return true;
}

bool WriteKeptMailLog(const TAppPaths& paths, const std::string& path, std::string_view bytes, TCallEnd* callEnd) {
  if (path.empty()) return false;
  if (callEnd) callEnd->NameFile(path);
  bool ok = WriteCallFile(path, bytes, callEnd);
  if (!ok && RotateNewMailFolder(paths)) ok = WriteCallFile(path, bytes, callEnd);
  if (ok) CheckRunState().CallFiles.push_back(path);
  return ok;
}

bool RotateNewMailFolder(const TAppPaths& paths) {
  std::string current = paths.At(std::string("LOG\\") + kKeptLogFolder);
  for (int n = 888000; n <= 888887; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "LOG\\%06d", n);
    std::string aside = paths.At(name);
    if (tarn::DirectoryExists(aside)) continue;
    // A plain file of that name makes the rename fail; the next number is tried.
    if (tarn::RenamePath(current, aside) && tarn::CreateDir(current)) return true;
  }
  return false;
}

std::string& MailPreviewText() {
  static std::string text;
  return text;
}

std::string ReadMailPreview(const std::string& path) {
  std::string& preview = MailPreviewText();
  preview.clear();
  std::string text;
  if (tarn::ReadFileHead(path, text, kIndividualLogHeadBytes) != tarn::ReadStatus::Ok) return preview;
  std::vector<std::string> lines = TextLines(text);
  if (lines.empty()) return preview;
  // An individual log begins with its reason line; its body follows the second empty line, a
  // plain mail's the first.
  int need = tarn::FindDbcs(lines[0], "理由") != std::string::npos ? 2 : 1;
  int empties = 0, taken = 0;
  const char* marker = "_";
  for (const std::string& l : lines) {
    if (taken == 10) {
      marker = "...";
      break;
    }
    if (empties >= need) {
      preview += l;
      preview += '\n';
      ++taken;
    } else if (l.empty()) {
      ++empties;
    }
    tarn::Yield();  // the lookup and the preview run on the GUI thread while a menu is built
  }
  if (!preview.empty()) preview += marker;
  return preview;
}

bool FindIndividualLog(Ttrnmain& form, std::string_view entryText, bool kept, std::string_view identifier,
                       bool open, TFileOpener& opener, TCheckHost& host,
                       std::function<void(const std::string& path, bool opened)> opened) {
  const TAppPaths& paths = form.Paths;
  size_t at = FindEntryDate(entryText);
  if (at == std::string_view::npos) return false;
  std::string date(entryText.substr(at, 19));
  for (int n = 0; n <= kLastCounter; ++n) {
    std::string path = IndividualLogCandidate(paths, date, kept, n);
    if (!tarn::FileExists(path)) return false;
    std::string text;
    if (tarn::ReadFileHead(path, text, kIndividualLogHeadBytes) != tarn::ReadStatus::Ok) return false;

    std::string sender, subject, logId;
    bool haveSender = false, haveSubject = false;
    int empties = 0;
    for (const std::string& l : TextLines(text)) {
      tarn::Yield();
      if (l.empty()) {
        if (++empties == 2) break;
        continue;
      }
      if (empties == 0) {
        if (l.compare(0, std::strlen(kIdentifierKey), kIdentifierKey) == 0) {
          logId = l;
          StrReplaceEachOnce(logId, kIdentifierKey, "");
        }
        continue;
      }
      if (!haveSender && tarn::StartsWithNoCase(l, "from:")) {
        sender = tarn::StartsWithNoCase(l, "from: ") ? l.substr(6) : l.substr(5);
        haveSender = true;
      } else if (!haveSubject && tarn::StartsWithNoCase(l, "subject:")) {
        subject = tarn::StartsWithNoCase(l, "subject: ") ? l.substr(9) : l.substr(8);
        haveSubject = true;
      }
      if (haveSender && haveSubject) break;
    }

    size_t kb = tarn::FindDbcs(entryText, "KB　");
    if (kb == std::string_view::npos) continue;
    std::string entry(entryText.substr(kb + std::strlen("KB　")));
    StrReplaceEachOnce(entry, ",", ";");
    // The menu builders double every "&" and turn tabs into blanks and commas into ";".
    std::string logText = sender + "　" + subject;
    StrReplaceEachOnce(logText, "&", "&&");
    StrReplaceEachOnce(logText, "\t", " ");
    StrReplaceEachOnce(logText, ",", ";");
    // A long caption ends cut short with " ...": compare only what both hold, less four bytes.
    long cut = static_cast<long>(std::min(entry.size(), logText.size())) - 4;
    if (cut < 1) {
      entry.clear();
      logText.clear();
    } else {
      entry.resize(static_cast<size_t>(cut));
      logText.resize(static_cast<size_t>(cut));
    }
    if (entry != logText || (!logId.empty() && logId != identifier)) continue;

    if (!open) return !ReadMailPreview(path).empty();
    if (!tarn::FileExists(path)) return false;
    if (!host.CheckAdminPassword()) return true;
    // A numbered log would open in whatever its extension is bound to: always the text editor.
    auto done = [path, opened](bool took) {
      if (opened) opened(path, took);
    };
    if (n == 0) OpenWithAssociationOrEditor(opener, path, done);
    else opener.OpenInTextEditorThen(path, done);
    return true;
  }
  return false;
}

void PurgeOldIndividualLogs(const std::string& logFolder, int64_t now, int days) {
  if (days < 1) return;
  std::string base = logFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const std::string& name : tarn::ListDirs(base)) {
    if (!IsIndividualLogFolderName(name)) continue;
    PurgeFolder(base + "/" + name, now, days);
    // Month folders and rotated folders go once empty; LOG\000000 and LOG\888888 stay.
    if (name > "000000" && name < "888888") tarn::RemoveDir(base + "/" + name);
  }
}
