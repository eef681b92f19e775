// Files of the program: whole-file reads, safe rewrites, appends, folders, and the string-list
// line format that every list and log uses.
//
// Line lists follow the class library's string list: reading splits on CR LF, CR or LF and stops at
// the first NUL byte; a final line break does not make an empty last line. Writing puts CR LF after
// every line.
//
// Safe rewrite: a whole file is written to a temporary file beside it, flushed and renamed over the
// old one, so a crash or a full disk leaves the old file whole. A breadcrumb (a record of the
// program's own progress, read back only after the program itself stopped) is rewritten in place
// without the flush (Durability::Breadcrumb): the new bytes over the old, the file then cut to their
// length. It survives a crash of the process; a process killed between the write and the cut leaves
// the new bytes with the end of the old ones behind them. A new file per save and the flush to the
// disk, which only a power cut needs, would cost more than the whole step it records.
//
// Permissions: our files hold headers and bodies of private mail (logs, lists, traces, TEMP), so
// files are created 0600 and folders 0700, whatever the umask. Callers that rewrite a file from its
// own contents must not rewrite it when reading it failed (ReadStatus::Error): the helpers return the
// status so that the caller can tell "missing" (start empty) from "unreadable" (stop).
//
// Fault seam: tests install a FileFaultHook that makes chosen reads or writes fail, since CI runs
// as root and permissions cannot make a file unreadable.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class ReadStatus { Ok, Missing, Error };

// Whole file into out. Missing: no such file (out empty). Error: exists but could not be read.
// Only a regular file is read (a link to one is followed): a fifo, a socket, a device or a folder at
// the name is an unreadable file (Error), and opening it never waits (a fifo without a writer). A
// file whose size already passes the bound is refused by that size before a byte of it is read (a
// sparse file that claims a terabyte costs nothing); else at most maxBytes + 1 bytes are read
// whatever size the file claimed (a file growing meanwhile, one that claims no size): a longer file
// is Error with out empty. Either way *tooLarge (when given) is true. Without a bound it is
// kWholeFile, far more than any list, log or mail of the program holds (the Windows program could
// not hold as much in its memory, and so never wrote as much), so that such a file is an
// unreadable file.
inline constexpr size_t kWholeFile = size_t{1} << 30;
ReadStatus ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes = kWholeFile,
                         bool* tooLarge = nullptr);

// A whole file read in pieces, for a reader that walks it without holding it: what is read and its
// status as ReadFileBytes (a file whose size passes maxBytes is refused by that size; one that turns
// out longer while it is read is Error after the pieces of its first maxBytes bytes, which the
// reader then throws away). piece(bytes) gets the file's bytes in order, in pieces of up to 64 KiB;
// false stops the read (Ok). claimedSize (when given): the size the file claims, before the first
// piece (to size a buffer that takes the whole file; the read itself finds the end).
ReadStatus ReadFilePieces(const std::string& path, size_t maxBytes,
                          const std::function<bool(std::string_view)>& piece, size_t* claimedSize = nullptr);

// The first bytes of a file, at most maxBytes of them (a longer file is Ok, cut there): for readers
// that want its head only (an individual log's header, a preview), so that a log of any size, or a
// sparse one that claims terabytes, costs at most the bound. Missing and Error as ReadFileBytes,
// which also says what is read: a regular file only, opened without waiting.
ReadStatus ReadFileHead(const std::string& path, std::string& out, size_t maxBytes);

// A file read line by line as far as its reader wants, and at most maxBytes in all: the lines end at
// LF (a CR before it stays in the line, as std::getline leaves it), a last line without LF counts,
// and the bound ends the lines as the end of the file would. Only a regular file is opened, without
// waiting: anything else, or a missing file, gives no lines (Open() false).
class TFileLines {
 public:
  TFileLines(const std::string& path, size_t maxBytes);
  ~TFileLines();
  TFileLines(const TFileLines&) = delete;
  TFileLines& operator=(const TFileLines&) = delete;
  bool Open() const { return fd_ >= 0; }
  bool Next(std::string& line);

 private:
  int fd_ = -1;
  size_t left_;           // bytes the bound still allows to be read
  std::string buf_;       // read and not handed out yet, from pos_
  size_t pos_ = 0;
  bool end_ = false;      // the file's end, an error or the bound
};

enum class Durability {
  PowerCut,    // flushed to the disk before the rename (fsync)
  Breadcrumb,  // rewritten in place without the flush (renamed into place, the old file removed
               // first, where it cannot be opened for writing): survives a crash of the process, not
               // of the system; after a failed write the file may hold part of the new bytes
};

// Safe rewrite of a whole file. mode is used for a new file; a rewrite keeps the old file's mode
// narrowed to mode, so it never widens what the old file allowed and a file that an earlier version
// left world-readable becomes private. forceMode: exactly mode. False (and the old file untouched)
// on any failure; a name that holds something other than a regular file (a fifo, a device, a folder,
// or a link to one) fails the write as a write fault does. The data goes to path + kTemporarySuffix
// first, which takes the name when it is whole: a process killed in between leaves that file beside
// the old one (the next rewrite of the path replaces it).
inline constexpr const char* kTemporarySuffix = ".tmp~";
bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600, bool forceMode = false,
                     Durability durability = Durability::PowerCut);

// WriteFileAtomic (PowerCut) of bytes that come in pieces, for a file too large to be put together
// in memory first: write(put) calls put(bytes) for each piece in order (put is false once the file
// could not take them). A write that returns false is given up: the old file stays whole, and the
// temporary file goes.
using TPutBytes = std::function<bool(std::string_view)>;
bool WriteFileAtomicPieces(const std::string& path, const std::function<bool(const TPutBytes& put)>& write,
                           mode_t mode = 0600);

// The identity of a file the program wrote: its inode, size and modification time. A file written
// later at the same name (after this one went, or before it took the name) is another file.
struct TWrittenFile {
  unsigned long long Inode = 0, Size = 0, MtimeNs = 0;
  bool operator==(const TWrittenFile&) const = default;
};
// The identity of the regular file at path (a link is not followed); false when there is none.
bool WrittenFileAt(const std::string& path, TWrittenFile& file);
// WriteFileAtomic (PowerCut) that tells, before the file takes the name, the identity it will have
// there: named(file) runs with the whole temporary file.
bool WriteFileAtomicNamed(const std::string& path, std::string_view data,
                          const std::function<void(const TWrittenFile&)>& named);

// WriteFileAtomic, left out when it would leave the file as it stands: the file holds exactly data
// and the rewrite would keep its mode. Files that are written back whether or not a value changed
// (tarnwk.ini after each key, a seen-mail list after a check that found nothing new) skip the
// rewrite and its flush then, and keep their stamp. True when the file holds data afterwards.
bool RewriteIfChanged(const std::string& path, std::string_view data, mode_t mode = 0600, bool forceMode = false);

// Appends bytes (creating the file, 0600). False on failure, and when something other than a
// regular file stands at the name (nothing is written into a fifo or a device, nor waited for), or
// a link that points nowhere (its target is not created).
bool AppendFileBytes(const std::string& path, std::string_view data);

// String-list text: split and join.
std::vector<std::string> SplitLines(std::string_view text);
// Each line followed by lineEnd (CR LF, the lists' and logs' line break, unless told otherwise).
std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd = "\r\n");

// LoadLines: read + SplitLines, with NUL bytes read as blanks (so a rewrite keeps every line).
// SaveLines: JoinLines + WriteFileAtomic. maxBytes, tooLarge: as ReadFileBytes (a longer file is
// Error with no lines).
ReadStatus LoadLines(const std::string& path, std::vector<std::string>& lines, size_t maxBytes = kWholeFile,
                     bool* tooLarge = nullptr);
bool SaveLines(const std::string& path, const std::vector<std::string>& lines, mode_t mode = 0600,
               Durability durability = Durability::PowerCut);

// Folders and files.
bool FileExists(const std::string& path);       // a regular file (or anything but a folder)
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);        // one level (0700); true when it exists afterwards
bool ForceDirectories(const std::string& path); // every level (0700)
bool RemoveFile(const std::string& path);       // true when the file is gone afterwards
bool RemoveDir(const std::string& path);        // empty folder only
bool RenamePath(const std::string& from, const std::string& to);
bool CopyFileBytes(const std::string& from, const std::string& to, bool failIfExists);
long long FileSize(const std::string& path);    // -1 when missing
// The file's age: its modification time in nanoseconds since 1970, -1 when it is missing. Windows'
// FileAge counted in two-second steps; the whole stamp is kept here, so that a change made by
// another program within the same second is still seen.
long long FileAge(const std::string& path);
// Sets the file's modification time to an age that FileAge gave (the access time becomes the same).
// Files that the user edits in place keep their time, as the Windows program kept it. False when
// the file is missing or the time could not be set.
bool SetFileAge(const std::string& path, long long age);
// Names (not paths) of the entries of a folder, sorted bytewise; files only or folders only.
std::vector<std::string> ListFiles(const std::string& dir);
std::vector<std::string> ListDirs(const std::string& dir);

// Fault seam for tests. op is "read", "write", "append", "rename", "remove" or "mkdir"; returning
// true makes that operation on that path fail as an I/O error would.
using FileFaultHook = std::function<bool(std::string_view op, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);
bool FileFaultInjected(std::string_view op, const std::string& path);

}  // namespace tarn
