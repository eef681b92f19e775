// Registration of one entry into a list file, as the management screen, its properties dialog and
// the manual deletion window do it: the entry goes in as the first line, every other line stays as
// it was and in its order, and an entry the list already holds is not written again. Also the texts
// that the registration commands take their entries from (the sender items' captions and the
// addresses of the clipboard).
//
// Kinds are the list kinds 0 to 6 of TListKind; the commands' kind 7 (the allow list with the
// no-notification mark) is turned into "%%" and kind 0 before it gets here.
//
// "@" is looked for on character boundaries only: the trail byte 0x40 of "ァ" is no "@".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

// The commands' kind that registers "%%" and the text into the allow list.
inline constexpr int kAllowListNoNotify = 7;

// The commands' kind 7 as what is registered: kind 0 with "%%" in front of the entry. Other kinds
// stay as they are.
void ResolveNoNotifyKind(int& kind, std::string& entry);

// The list's name in the messages: "許可リスト" .. "禁止リスト@正規表現".
const std::string& ListName(int kind);

// The address lists (allow, sender, recipient) take entries with "@" as addresses; one that also
// holds a blank, a double quote, "<", ">", "(" or ")" is most likely a display name with its
// address, which the lists would never match. True when the user is to be asked first.
bool NeedsAddressQuestion(int kind, std::string_view entry);
// The question (Yes ends the registration).
std::string AddressQuestionText(std::string_view entry);

// Whether some line of the list equals the entry. Address entries of the address lists (with "@",
// not beginning with "##" or "%%##") compare without regard to ASCII case, as the lists match
// them; every other entry, a regular expression included, must be equal byte for byte.
bool IsListedEntry(int kind, std::string_view entry, const std::vector<std::string>& lines);

enum class TListRegister {
  Registered,   // written as the first line
  Duplicate,    // the list holds it already; nothing written
  Unreadable,   // the list exists but could not be read; nothing written
  WriteFailed,  // the write failed; the file is as it was
};

// Inserts entry as the first line of the list of kind (creating the file when it is missing). A list
// that cannot be read is never replaced by the entry alone.
TListRegister RegisterListEntry(const TAppPaths& paths, int kind, const std::string& entry);

// The result's message: "（entry） を%sに登録しました。", "（entry） は%sに登録済みです。", or the
// error box's text of a registration that wrote nothing.
std::string RegisterResultText(TListRegister result, int kind, std::string_view entry);

// Every digit "0" to "9" as "?": the wildcard form of an address or a domain.
std::string DigitsToWildcards(std::string_view text);

// The entry of a sender or domain item: its caption up to the first blank ("" when it begins with
// one or is empty).
std::string CaptionEntry(std::string_view caption);

// The clipboard commands' block: every mail address of text, one a line, each with CR LF, then an
// empty line (so the pasted block stands apart from the list below it). wildcards: digits become
// "?"; noNotify: every address line begins with "%%". False (block empty) when text holds no
// address.
bool ClipboardAddressBlock(std::string_view text, bool wildcards, bool noNotify, std::string& block);
