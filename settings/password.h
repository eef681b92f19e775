// The stored text form of POP3 passwords (HOST_n POP3Password in tarnwk.ini).
//
// The file never holds a password in clear: each byte becomes two upper-case hexadecimal digits
// ("%02X"), and the digits are then put into a fixed order of the program's own, so that the
// password cannot be read off the file at a glance. It uses no key and no table: it is no
// encryption, and the file is kept owner-only (see SettingsIni) for that reason. The form is part
// of the file format, so it must not change.
//
// The fixed order, for a password of n bytes with the high digit H(i) and the low digit L(i) of
// byte i: L(n-1) L(n-2) ... L(0) H(0) H(1) ... H(n-1). "ab" (61 62) is stored as "2166".
//
// An empty password is stored as an empty text. There is no length limit: the dialogs accept
// passwords of up to 1000 bytes, whose 2000 digits fit the 2047 bytes an ini value may hold.
#pragma once

#include <string>
#include <string_view>

// The stored form of a password: 2 x size digits "0"-"9", "A"-"F".
std::string EncodeStoredPassword(std::string_view password);

// The password of a stored form. Text that EncodeStoredPassword did not make (typed by hand, cut,
// odd length, other characters) is not refused: it decodes to other bytes and the login then fails,
// as the user would see with a wrong password. Lower-case digits count like upper-case ones, any
// other character counts as 0, an unpaired last digit is dropped, and the password ends before a
// byte that decodes to NUL (a password never holds one). Never reads outside the input.
std::string DecodeStoredPassword(std::string_view stored);
