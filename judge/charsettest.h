// The charset test of the deletion rules for blocked character sets.
//
// The user blocks languages, not charset names: section CHARSET holds 21 switches CHK_01 to CHK_21,
// one per Windows code page. A mail's charset name is looked up in a table of MIME charset names
// (aliases followed to their main name) giving the Windows code page of the name's language, the
// same answers as the MIME database of Windows; the code page is blocked when its switch is on.
// Names the table does not know are never blocked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Ttrnmain;

// The code page of each CHARSET switch, CHK_01 first.
extern const std::array<int, 21> kCharsetSwitchCodePages;

// Windows code page of a MIME charset name (letter case ignored, aliases followed); 0 when unknown.
int CharsetCodePage(std::string_view name);

// The charset name of a text holding "charset=" (any case): the bytes after the first "charset="
// while they are ASCII letters, digits or one of " $ - . : _, double quotes removed, letter case as
// written, at most 1023 bytes. Empty when the text has no "charset=".
std::string CharsetNameOf(std::string_view text);

// True when the charset of `text` has a code page whose switch is on. `nameOut` receives the name as
// written (for the reason text), cut to nameCapacity - 1 bytes.
bool IsBlockedCharset(std::string_view text, const std::array<uint8_t, 21>& switches, std::string& nameOut,
                      size_t nameCapacity = 51200);
// The same with the switches of the settings record.
bool IsBlockedCharset(Ttrnmain& form, std::string_view text, std::string& nameOut, size_t nameCapacity = 51200);
