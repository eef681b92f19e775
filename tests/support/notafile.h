// Things that can stand at the name of one of the program's files and are no file: a fifo (with
// nobody at its other end, so that opening it for reading or writing would wait for good), a link
// to /dev/zero (a device with no end and a size of 0), a folder and a listening socket; and a file
// that is too large to be one of the program's: a regular file that claims a terabyte (sparse: it
// takes no room on the disk) and holds no line end, which a reader without a bound never ends, or
// runs out of memory first. Tests plant one, run the step that reads or writes the file, and look
// that it is still there as planted.
//
// InChild runs a step in a child process that an alarm ends after a bound, so that a step that
// waits for good fails its test instead of holding the test run.
#pragma once

#include <functional>
#include <string>

namespace tarn::test {

enum class TNotAFile { Fifo, LinkToDevZero, Folder, Socket, HugeFile };
inline constexpr TNotAFile kNotAFiles[] = {TNotAFile::Fifo, TNotAFile::LinkToDevZero, TNotAFile::Folder,
                                           TNotAFile::Socket};
inline constexpr TNotAFile kNotAFilesAndHuge[] = {TNotAFile::Fifo, TNotAFile::LinkToDevZero, TNotAFile::Folder,
                                                  TNotAFile::Socket, TNotAFile::HugeFile};
const char* NotAFileName(TNotAFile kind);

// Plants kind at path (its folder must exist); fails the test when it cannot. A socket is bound
// and listened to by a descriptor kept open until RemoveNotAFile.
void PlantNotAFile(const std::string& path, TNotAFile kind);
// True when path is still what PlantNotAFile put there.
bool StillPlanted(const std::string& path, TNotAFile kind);
// Removes what was planted (and closes a socket's descriptor).
void RemoveNotAFile(const std::string& path, TNotAFile kind);

// The exit code step gives in a child process (forked, no exec); -1 when it had not ended after
// seconds (it is then killed), ended by a signal or threw. step must not touch GoogleTest.
int InChild(const std::function<int()>& step, int seconds = 20);

}  // namespace tarn::test
