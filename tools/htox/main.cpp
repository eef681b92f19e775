// HtoX32c.exe: the HTML-to-text converter that the spam filter starts on an HTML mail body.
//
// Command line (the form the judging uses):
//   HtoX32c.exe /C78 /T0 /O0 <input path>
// The last argument is the input file; every argument before it must be an option of the form
// "/" + letter + decimal number (the letter in either case). An input path on Linux starts with "/"
// too, which is why the path is always the last argument and never read as an option.
//
// Options (the judging always passes /C78 /T0 /O0):
//   /Cn  line width. Accepted and not applied: the text is never folded, because the judging
//        matches each list entry within one line, and a fold would split a phrase, a word or a URL
//        across two lines and hide it.
//   /Tn  table layout. Every value gives the one layout we have: the cells of a table row on one
//        line, separated by a blank.
//   /On  output form. Every value gives the one form we have: Shift-JIS (CP932) text with CR LF
//        after every line, written to the file TEMPTRN2.TXT.
// What the text holds is described in htmltext.h.
//
// Files: the input is Shift-JIS HTML (the mail decoder's output). The result is written as
// TEMPTRN2.TXT in the folder of the input file, whatever the input is called. It is written to a
// temporary name and renamed into place, because the judging polls for that file and must never read
// it half written.
//
// Time: the judging waits ten seconds for the file and then gives up and deletes both files. A
// result written later would be read as the text of the next HTML mail, so the parse stops after a
// budget (the text gathered so far is written) and an alarm ends the process before the ten seconds
// are up, writing nothing.
//
// Exit code: 0 when TEMPTRN2.TXT was written (a note on stderr when a limit cut the text), 1 when
// the input is missing or unreadable or the result could not be written, 2 for a wrong command line;
// each failure with a message on stderr.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fileio.h"
#include "tools/htox/htmltext.h"

namespace {

constexpr const char* kProgram = "HtoX32c";
constexpr const char* kOutputName = "TEMPTRN2.TXT";
// The judging gives up after 10 s; the parse budget (htmltext.h) is 5 s, so the alarm only ends a
// run that is stuck somewhere else (a hung disk, a parser step that does not return).
constexpr unsigned kAlarmSeconds = 8;

void Usage() { std::fprintf(stderr, "usage: %s [/Cn] [/Tn] [/On] <input file>\n", kProgram); }

// "/" + one of C, T, O (either case) + one to nine decimal digits.
bool IsOption(std::string_view arg) {
  if (arg.size() < 3 || arg.size() > 11 || arg[0] != '/') return false;
  char letter = arg[1];
  if (std::strchr("CcTtOo", letter) == nullptr) return false;
  for (char c : arg.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

enum class ReadResult { Ok, Missing, Error };

// Reads at most limit bytes of the file (a larger file gives its first limit + 1 bytes, so that the
// converter sees it was cut); memory stays bounded whatever the file's size.
ReadResult ReadInput(const std::string& path, size_t limit, std::string& out, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Error;
  }
  out.clear();
  char buf[65536];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      return ReadResult::Error;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

std::string OutputPath(const std::string& input) {
  size_t slash = input.rfind('/');
  if (slash == std::string::npos) return kOutputName;
  return input.substr(0, slash + 1) + kOutputName;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(kAlarmSeconds);
  if (argc < 2) {
    Usage();
    return 2;
  }
  for (int i = 1; i < argc - 1; ++i) {
    if (!IsOption(argv[i])) {
      std::fprintf(stderr, "%s: unknown option: %s\n", kProgram, argv[i]);
      Usage();
      return 2;
    }
  }
  const std::string input = argv[argc - 1];
  // "/C78 /T0 /O0" alone: the last option is not a forgotten file name.
  if (input.empty() || (IsOption(input) && ::access(input.c_str(), F_OK) != 0)) {
    std::fprintf(stderr, "%s: no input file\n", kProgram);
    Usage();
    return 2;
  }

  tarn::htox::HtmlTextLimits limits;
  std::string html;
  int err = 0;
  switch (ReadInput(input, limits.maxInputBytes, html, err)) {
    case ReadResult::Ok:
      break;
    case ReadResult::Missing:
      std::fprintf(stderr, "%s: input file not found: %s\n", kProgram, input.c_str());
      return 1;
    case ReadResult::Error:
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, input.c_str(), std::strerror(err));
      return 1;
  }

  tarn::htox::HtmlTextResult result = tarn::htox::HtmlToText(html, limits);
  const std::string output = OutputPath(input);
  if (!tarn::WriteFileAtomic(output, result.text)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, output.c_str(), std::strerror(errno));
    return 1;
  }
  if (result.truncated) {
    std::fprintf(stderr, "%s: %s: the page exceeded a size or time limit; the text was cut\n", kProgram,
                 input.c_str());
  }
  return 0;
}
