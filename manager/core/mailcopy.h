// The copies of a logged mail to the clipboard: its header, header and body, or header and body
// without the attachments' contents, each optionally through the user's replacement files.
//
// An individual log is a block of key lines, an empty line, then the mail. A stored .eml file (its
// first line has no "理由") has no key block; it is read as if it had an empty one.
#pragma once

#include <string>
#include <vector>

// The mail of a log: its lines joined with CR LF, everything after the first CR LF CR LF. False
// (mail empty) when the log has no such end of its key block or nothing follows it.
bool LogMailPart(const std::vector<std::string>& logLines, std::string& mail);

// The copy variants, numbered as the screen's menu items are tagged.
enum class TCopyKind {
  Header = 0,
  Whole = 1,
  WithoutFiles = 2,
  MaskedHeader = 10,
  MaskedWhole = 11,
  MaskedWithoutFiles = 12,
};

enum class TCopyResult {
  Copied,       // text holds the copy
  NothingToCopy,  // the log has no mail part; nothing copied, nothing said
  NoMaskRules,  // a replacing copy while tarnwk.msk has no lines; nothing copied
};

// The refusal of a replacing copy without rules.
extern const char* const kNoMaskRulesText;

// Builds the copy of the log. maskRules: the lines of tarnwk.msk (only the replacing kinds read
// them); shiftRules: the lines of tarnwk.sft when Shift was held, else empty. The header loses
// every "X-TRN-...:" line but a first one; every line break of the result is CR LF.
TCopyResult MakeMailCopy(const std::vector<std::string>& logLines, TCopyKind kind,
                         const std::vector<std::string>& maskRules, const std::vector<std::string>& shiftRules,
                         std::string& text);

// The header without the engine's "X-TRN-...:" lines, except one standing first.
std::string WithoutEngineLines(const std::string& header);
