// Relay addresses of Received lines, and the user's exemption list trnnoip.txt.
//
// The "<ip-address>" element of the rule files deletes mails that passed through hosts in an IPv4
// range. ExtractRelayIp digs the sending host's address out of one Received line; IpToNumber turns a
// dotted address into a number in host order (a larger number is a later address); PassesNoIpList
// exempts the Received lines written by the user's own provider, whose addresses would otherwise be
// tested. trnnoip.txt (program folder, CP932, written by the user only) holds one regular-expression
// pattern per line, delimiters and flags included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// A dotted IPv4 address: four decimal numbers 0..255 separated by ".", blanks around the whole
// allowed. 255.255.255.255 is an address like any other (the Windows parser gave it the error value,
// so a range ending there never matched and its "does not contain" form counted for every mail).
std::optional<uint32_t> ParseIpv4(std::string_view text);

// The address as a number in host byte order; 0xFFFFFFFF for a text that does not parse (callers
// parse with ParseIpv4 first and compare only when every end parses).
uint32_t IpToNumber(std::string_view text);

// The relay address of one Received line (the caller passes it lower-cased; the patterns ignore
// case): the part from "from" to the last "by" that holds a dotted number, its parenthesised part,
// an address in square brackets (else in parentheses), the address itself. True with the address
// (at most 15 characters) in `address` when every step found something and the address parses.
bool ExtractRelayIp(Ttrnmain& form, std::string_view receivedLine, std::string& address);

// False when a pattern of the no-IP list matches the Received line (the line is exempt from the IP
// test); true otherwise, also for an empty line or an empty list. A pattern that does not compile
// matches nothing.
bool PassesNoIpList(Ttrnmain& form, std::string_view receivedLine, const std::vector<std::string>& noIpList);

// The lines of trnnoip.txt in the program folder, unchanged; a missing file is an empty list.
// False when the file exists but could not be read (the lines read are then none).
bool LoadNoIpList(const std::string& programDir, std::vector<std::string>& lines);
