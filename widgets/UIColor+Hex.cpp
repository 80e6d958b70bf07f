#include "widgets/UIColor+Hex.h"

#include <glib.h>

#include <cstdint>

#include "platform/foundation/text.h"

namespace {

// The text upper-cased by the full Unicode case mapping (some characters grow,
// "\u00DF" to "SS"), as UTF-16 code units, as the platform's strings are:
// lengths and the pair positions count those units. Each byte that is not
// UTF-8 is one U+FFFD.
std::u16string upperCasedUtf16(std::string_view in) {
    if (in.empty()) return {};
    gchar* valid = g_utf8_make_valid(in.data(), static_cast<gssize>(in.size()));
    gchar* upper = g_utf8_strup(valid, -1);
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(upper, -1, nullptr, &units, nullptr);
    std::u16string out = utf16 ? std::u16string(reinterpret_cast<const char16_t*>(utf16), static_cast<size_t>(units))
                               : std::u16string();
    g_free(utf16);
    g_free(upper);
    g_free(valid);
    return out;
}

// The whitespace-and-newline set: Unicode space separators, line and
// paragraph separators, tab, the ASCII line breaks and NEL.
bool isWhitespaceOrNewline(char16_t c) {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// A hexadecimal scanner over one pair: skips leading whitespace, then reads
// the longest leading run of hex digits ("1G" reads 1). When no digit
// starts the pair the scanner reads nothing and the component is 0.
unsigned scanHexPair(std::u16string_view pair) {
    size_t i = 0;
    while (i < pair.size() && isWhitespaceOrNewline(pair[i])) ++i;
    unsigned value = 0;
    for (; i < pair.size(); ++i) {
        const int d = kxp::hexDigitValue(pair[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

double component(unsigned byte) {
    // The quotient is worked out in single precision, then widened.
    return static_cast<double>(static_cast<float>(byte) / 255.0f);
}

}  // namespace

kxp::UIColorPtr UIColorHex::colorWithHexString(std::optional<std::string_view> text, kxp::CGFloat alpha) {
    if (!text) return kxp::UIColor::clearColor();

    std::u16string s = upperCasedUtf16(*text);
    size_t begin = 0, end = s.size();
    while (begin < end && isWhitespaceOrNewline(s[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewline(s[end - 1])) --end;
    s = s.substr(begin, end - begin);

    // The length test comes before the prefixes are removed.
    if (s.size() < 6) return kxp::UIColor::clearColor();

    std::u16string_view rest = s;
    if (rest.starts_with(u"0X")) rest.remove_prefix(2);
    if (rest.starts_with(u"#")) rest.remove_prefix(1);
    if (rest.size() != 6) return kxp::UIColor::clearColor();

    const unsigned r = scanHexPair(rest.substr(0, 2));
    const unsigned g = scanHexPair(rest.substr(2, 2));
    const unsigned b = scanHexPair(rest.substr(4, 2));
    return kxp::UIColor::colorWithRed(component(r), component(g), component(b), alpha);
}

kxp::UIColorPtr UIColorHex::colorWithHexString(const std::string* text, kxp::CGFloat alpha) {
    if (text == nullptr) return kxp::UIColor::clearColor();
    return colorWithHexString(std::optional<std::string_view>(*text), alpha);
}

kxp::UIColorPtr UIColorHex::colorWithHexString(std::optional<std::string_view> text) {
    return colorWithHexString(text, 1.0);
}

kxp::UIColorPtr UIColorHex::colorWithHexString(const std::string* text) {
    return colorWithHexString(text, 1.0);
}

kxp::UIColorPtr UIColorHex::colorWithHexStringandalpha(std::optional<std::string_view> text) {
    return colorWithHexString(text, static_cast<double>(0.3f));
}

kxp::UIColorPtr UIColorHex::colorWithHexStringandalpha(const std::string* text) {
    return colorWithHexString(text, static_cast<double>(0.3f));
}
