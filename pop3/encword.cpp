#include "pop3/encword.h"

// Placeholder bodies: the conversions follow.
bool DecodeHeaderLine(std::string&) { return false; }
bool ConvertBodyCharset(std::string&, TMimeCharsetCode) { return false; }
int ConvertEncodedWordCharset(std::string_view, std::string&, TMimeCharsetCode) { return -1; }
int RemoveSpacesInEncodedWords(std::string_view, std::string&) { return 0; }
int ConvertWithJconv(std::string_view, std::string&, TMimeCharsetCode) { return 1; }
