#pragma once
// Small text helpers that several layers need once: hex digits and URL
// percent escapes.
#include <string>
#include <string_view>

namespace kxp {

// 0..15 for an ASCII hex digit of either case, -1 for anything else
// (including fullwidth digits: escapes and colour texts are ASCII).
int hexDigitValue(char32_t c);

// Decodes every valid "%XX" escape; a '%' not followed by two hex digits is
// kept as it stands. The result may hold bytes a caller must still check
// (a NUL, a '/').
std::string percentDecoded(std::string_view text);

}  // namespace kxp
