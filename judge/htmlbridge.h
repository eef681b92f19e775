// The bridge to the HTML-to-text converter: many spam mails hide their words between HTML tags,
// where the body list and the rule files do not find them. With DEBUG HTOX_ON the check routine and
// the quick test hand the body of a mail still undecided after the body stage to ConvertHtmlToText
// and judge the converted text with the body stage once more.
//
// The converter is a program of its own in the program folder, HtoX32c.exe, else HTOX.EXE. The
// bridge writes the HTML part of the body to TEMP/TEMPTRN2.HTM, starts the converter with the
// argument vector
//     <tool> /C78 /T0 /O0 <program folder>/TEMP/TEMPTRN2.HTM
// (no shell: the path never passes through a command line), and takes TEMP/TEMPTRN2.TXT, which the
// converter writes beside its input. It knows nothing else of the converter.
//
// Waiting: up to 40 times 250 ms (tarn::SleepMs, so tests run it in no time). The output is read
// only once the converter has ended, never while it may still be writing it. A converter still
// running after the tenth second is killed and reaped before the bridge returns, so that it cannot
// write its late result over the next mail's file. Both temporary files exist only during one call.
//
// Runs on the GUI thread between two body-stage calls; the waiting processes no window events and
// sends no NOOP (the body stage that follows keeps the session alive again). The file names are
// fixed: one conversion at a time, which the single check or quick test at a time guarantees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// The converter programs, in the order they are looked for in the program folder.
inline constexpr const char kHtmlConverterName[] = "HtoX32c.exe";
inline constexpr const char kHtmlConverterFallbackName[] = "HTOX.EXE";
// The converter of the program folder: HtoX32c.exe, else HTOX.EXE; empty when neither is there.
std::string HtmlConverterPath(const std::string& programDir);

// The polling of the converter's output: tries, and the pause before each.
inline constexpr int kHtmlConverterPolls = 40;
inline constexpr unsigned kHtmlConverterPollMs = 250;

// Converts the HTML of input to text.
//   input     the body text (a NUL byte ends it); once the converter is chosen and the markers are
//             found, every CR in it is removed in place
//   output    emptied right after the converter was started; receives the converted text (its lines
//             each followed by CR LF), cut to capacity - 1 bytes without splitting a double-byte
//             character
// True when the converter's output was read into output. False, and the converter never started,
// when neither program is in the program folder, the input has neither "/html>" nor "/body>" (any
// case), the extract is empty or cannot be written; false, with output empty, when the converter
// could not be started, ended without writing its output, or did not end within ten seconds.
bool ConvertHtmlToText(Ttrnmain& form, std::string& input, std::string& output, size_t capacity);

// The HTML part of a text without CR as the converter gets it: from the line holding the first
// "<html" (cut to begin there) to the line holding "/html>" (cut after it), any case; "<body" and
// "/body>" when the text has no "/html>". Lines before the start marker and after the end marker
// are left out; an end marker before any start marker gives nothing.
std::vector<std::string> ExtractHtmlPart(std::string_view text);
