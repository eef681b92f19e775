// Regular-expression throughput: a 1,000-pattern list (the shape of a user's regular-expression
// deny list) tested against one 50 KB Japanese mail body, as the judging does for every mail.
// Prints pattern tests per second for the first pass (compiling) and for later passes (cached),
// with PCRE2's JIT and with its interpreter.
//
//   build/bench/bench_regex [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/regex.h"
#include "settings/regexwrap.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8ToSjis(const char* utf8) {
  std::string out;
  tarn::Utf8ToCp932(utf8, out);
  return out;
}

// A CP932 character from a Unicode range, skipping code points CP932 lacks.
std::string RandomChar(std::mt19937& rng, uint32_t lo, uint32_t hi) {
  std::uniform_int_distribution<uint32_t> pick(lo, hi);
  for (;;) {
    std::string out;
    if (tarn::EncodeCp932Char(pick(rng), out)) return out;
  }
}

std::string RandomWord(std::mt19937& rng, int chars) {
  std::string w;
  int script = static_cast<int>(rng() % 3);
  for (int i = 0; i < chars; ++i) {
    if (script == 0) w += RandomChar(rng, 0x3041, 0x3093);       // hiragana
    else if (script == 1) w += RandomChar(rng, 0x30A1, 0x30F6);  // katakana
    else w += RandomChar(rng, 0x4E00, 0x7FFF);                   // kanji
  }
  return w;
}

std::string AsciiWord(std::mt19937& rng, int chars) {
  std::string w;
  for (int i = 0; i < chars; ++i) w += static_cast<char>('a' + rng() % 26);
  return w;
}

// About 50 KB of mail body: Japanese sentences with ASCII words, addresses and links, CR LF lines,
// full-width spaces and the characters whose trail byte is a backslash.
std::string MakeBody(std::mt19937& rng) {
  const std::string punct = Utf8ToSjis("、。　ソ表「」！");
  std::string body;
  std::string line;
  while (body.size() < 50 * 1024) {
    switch (rng() % 8) {
      case 0: line += AsciiWord(rng, 3 + rng() % 8) + " "; break;
      case 1: line += "http://www." + AsciiWord(rng, 6) + ".example.jp/" + AsciiWord(rng, 4); break;
      case 2: line += AsciiWord(rng, 5) + "@" + AsciiWord(rng, 7) + ".co.jp "; break;
      case 3: line += std::to_string(rng() % 100000); break;
      default: line += RandomWord(rng, 2 + rng() % 5); break;
    }
    line += punct.substr(2 * (rng() % (punct.size() / 2)), 2);
    if (line.size() > 70) {
      body += line + "\r\n";
      line.clear();
    }
  }
  return body;
}

std::vector<std::string> MakePatterns(std::mt19937& rng, const std::string& body) {
  std::vector<std::string> patterns;
  for (int i = 0; patterns.size() < 1000; ++i) {
    switch (i % 10) {
      case 0: case 1: case 2: case 3:
        patterns.push_back("/" + RandomWord(rng, 3) + "/k");
        break;
      case 4:
        patterns.push_back("/" + AsciiWord(rng, 6) + "/ki");
        break;
      case 5:
        patterns.push_back("/https?:\\/\\/[\\w.-]+\\." + AsciiWord(rng, 5) + "\\.(com|net|jp)/ki");
        break;
      case 6:
        patterns.push_back("/" + RandomWord(rng, 1) + ".*" + RandomWord(rng, 1) + ".*" + RandomWord(rng, 1) + "/k");
        break;
      case 7:
        patterns.push_back("m#^Subject:.*" + AsciiWord(rng, 4) + "#kmi");
        break;
      case 8:
        patterns.push_back("/" + AsciiWord(rng, 4) + "\\d{3,}/");
        break;
      case 9: {
        // A piece of the body itself, so that some patterns match.
        size_t at = tarn::BoundaryAtOrBefore(body, rng() % (body.size() - 40));
        std::string piece = body.substr(at, tarn::BoundaryAtOrBefore(body, at + 12) - at);
        std::string escaped;
        for (size_t j = 0; j < piece.size(); j += tarn::CharLen(piece, j)) {
          size_t len = tarn::CharLen(piece, j);
          if (len == 1 && std::string_view("\\/.^$|?*+()[]{}\r\n").find(piece[j]) != std::string_view::npos)
            escaped += '\\';
          escaped.append(piece, j, len);
        }
        patterns.push_back("/" + escaped + "/k");
        break;
      }
    }
  }
  return patterns;
}

void Run(const char* label, const std::vector<std::string>& patterns, const std::string& body, int passes) {
  tarn::regex::ClearCache();
  int matched = 0;
  auto t0 = Clock::now();
  for (const std::string& p : patterns) matched += RegexMatch(body, p) ? 1 : 0;
  double first = std::chrono::duration<double>(Clock::now() - t0).count();

  auto t1 = Clock::now();
  for (int pass = 0; pass < passes; ++pass)
    for (const std::string& p : patterns) RegexMatch(body, p);
  double cached = std::chrono::duration<double>(Clock::now() - t1).count();

  std::printf("%-12s first pass %8.0f matches/s (%6.1f ms)   cached %8.0f matches/s (%6.1f ms per list)   %d of %zu match\n",
              label, patterns.size() / first, first * 1000, patterns.size() * passes / cached,
              cached * 1000 / passes, matched, patterns.size());
}

}  // namespace

int main(int argc, char** argv) {
  int passes = argc > 1 ? std::atoi(argv[1]) : 5;
  if (passes < 1) passes = 1;
  std::mt19937 rng(20240601);
  std::string body = MakeBody(rng);
  std::vector<std::string> patterns = MakePatterns(rng, body);
  std::printf("body %zu bytes of CP932 text, %zu patterns, %d cached passes\n", body.size(), patterns.size(), passes);
  tarn::regex::SetJitEnabled(true);
  Run("JIT", patterns, body, passes);
  tarn::regex::SetJitEnabled(false);
  Run("interpreter", patterns, body, passes);
  tarn::regex::SetJitEnabled(true);
  return 0;
}
