// Hex notation for expected bytes in tests: Hex("82 A0 0D 0A") -> the four bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarn::test {

std::string Hex(std::string_view spaced);
std::string ToHex(std::string_view bytes);  // "82 A0 0D 0A", for failure messages

}  // namespace tarn::test
