#include "widgets/UIColor+Hex.h"

#include <cstdint>

#include "platform/foundation/text.h"

namespace {

// The text is worked on as UTF-16 code units, as the platform's strings are:
// lengths and the pair positions count those units.
std::u16string decodeUtf8(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else {
            size_t need = 0;
            char32_t min = 0;
            if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
            else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
            else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
            bool ok = need > 0 && i + need < in.size();
            for (size_t k = 1; ok && k <= need; ++k) {
                const auto b = static_cast<unsigned char>(in[i + k]);
                if ((b & 0xC0) != 0x80) { ok = false; break; }
                cp = (cp << 6) | (b & 0x3F);
            }
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                len = need + 1;
            } else {
                cp = 0xFFFD;  // one replacement unit per bad byte
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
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

// Upper-casing. Only the characters whose upper case is longer than they
// are can change the outcome (through the length tests, or by becoming hex
// letters, as U+FB00 "ff" does); others map one unit to one non-hex unit.
std::u16string toUpper(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c >= u'a' && c <= u'z') {
            out.push_back(static_cast<char16_t>(c - 0x20));
            continue;
        }
        switch (c) {
        case 0x00DF: out += u"SS"; break;
        case 0x0149: out += u"\u02BCN"; break;
        case 0x01F0: out += u"J\u030C"; break;
        case 0x1E96: out += u"H\u0331"; break;
        case 0x1E97: out += u"T\u0308"; break;
        case 0x1E98: out += u"W\u030A"; break;
        case 0x1E99: out += u"Y\u030A"; break;
        case 0x1E9A: out += u"A\u02BE"; break;
        case 0xFB00: out += u"FF"; break;
        case 0xFB01: out += u"FI"; break;
        case 0xFB02: out += u"FL"; break;
        case 0xFB03: out += u"FFI"; break;
        case 0xFB04: out += u"FFL"; break;
        case 0xFB05: case 0xFB06: out += u"ST"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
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

    std::u16string s = decodeUtf8(*text);
    size_t begin = 0, end = s.size();
    while (begin < end && isWhitespaceOrNewline(s[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewline(s[end - 1])) --end;
    s = toUpper(s.substr(begin, end - begin));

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
