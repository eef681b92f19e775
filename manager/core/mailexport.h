// The .eml copies of individual logs that the management screen saves into LOG/999999 or onto the
// desktop: the mail alone, without the log's key block, with the transfer-encoding lines of its
// header, of its text parts and of forwarded messages prefixed by "X-", so that a mail program
// shows those parts as stored instead of decoding them. No line is added, removed or decoded.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The export's file name for a log: the log's name without its dots and ".eml", after the name of
// its month folder unless that folder is 888888. LOG/202401/15103000.001 -> 20240115103000001.eml,
// LOG/888888/20240115103000.TXT -> 20240115103000TXT.eml (the names the "@999999" view lists).
std::string ExportFileName(const std::string& logPath);

// Removes the key block and its ending empty line (a stored .eml file's lines are taken as they
// are). False when the block has no ending empty line.
bool StripLogKeyBlock(std::vector<std::string>& lines);

// Puts "X-" before the transfer-encoding lines ("Content-Transfer-Encoding: base64" or
// "quoted-printable", any case) of the main header, of every text part whose "Content-Type: text/"
// stands before that line, of every message/rfc822 part, and of the enclosed message's header and
// text parts. afterLine runs after each line (the screen yields there).
void NeutraliseTransferEncodings(std::vector<std::string>& mailLines, const std::function<void()>& afterLine = {});

// Writes the log at logPath as folder/ExportFileName(logPath), replacing an earlier export. False
// when the log is missing, unreadable, empty or has no end of its key block, or the write failed.
bool ExportLogAsEml(const std::string& logPath, const std::string& folder,
                    const std::function<void()>& afterLine = {});

// The closing message of an export of `selected` rows of which `saved` were written (toDesktop:
// the desktop, else the rescue folder), and whether it is a failure (error icon), a partial result
// (warning icon) or done (information icon).
enum class TExportOutcome { Failed, Partial, Done };
TExportOutcome ExportOutcome(int selected, int saved);
std::string ExportResultText(int selected, int saved, bool toDesktop);

// The question asked before an export while confirmations are on.
std::string ExportQuestion(bool toDesktop);
