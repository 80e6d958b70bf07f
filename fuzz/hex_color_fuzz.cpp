// libFuzzer target for the hex colour factory: any text, any alpha. Never
// null; either the clear colour or alpha as given; each component a whole
// byte over 255; the track-tint form the same colour. For plain
// ASCII texts the result must match a direct reading of the rule: trimmed,
// at least six characters before "0X" and "#" come off, then exactly six
// characters in three pairs, each pair read as far as its hex digits go.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "widgets/UIColor+Hex.h"

namespace {

void fatal(const char* what, const std::string& text) {
    std::fprintf(stderr, "hex_color_fuzz: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

bool isByteFraction(double c) {
    const double scaled = c * 255.0;
    return c >= 0.0 && c <= 1.0 && std::fabs(scaled - std::round(scaled)) < 1e-4;
}

bool asciiOnly(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int pairValue(const std::string& pair) {
    size_t i = 0;
    while (i < pair.size() && asciiSpace(pair[i])) ++i;
    int v = 0;
    for (; i < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[i])); ++i)
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(pair[i])) ? pair[i] - '0' : std::toupper(pair[i]) - 'A' + 10);
    return v;
}

// {r, g, b} bytes, or -1 for the clear colour.
void reference(std::string s, int out[3]) {
    out[0] = out[1] = out[2] = -1;
    size_t b = 0, e = s.size();
    while (b < e && asciiSpace(s[b])) ++b;
    while (e > b && asciiSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.size() < 6) return;
    if (s.rfind("0X", 0) == 0) s.erase(0, 2);
    if (s.rfind("#", 0) == 0) s.erase(0, 1);
    if (s.size() != 6) return;
    for (int i = 0; i < 3; ++i) out[i] = pairValue(s.substr(2 * i, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const double alpha = (data[0] - 64) / 32.0;  // also outside [0, 1]: passed through
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto color = UIColorHex::colorWithHexString(std::optional<std::string_view>(text), alpha);
    auto pale = UIColorHex::colorWithHexStringandalpha(&text);
    if (!color || !pale) fatal("null colour", text);
    // The track tint's alpha is never 0, so a 0 there means the text was refused.
    const bool refused = pale->alpha() == 0;
    if (!refused && pale->alpha() != static_cast<double>(0.3f)) fatal("the track tint's alpha", text);
    if (refused && (color->red() != 0 || color->green() != 0 || color->blue() != 0 || color->alpha() != 0))
        fatal("a refused text that is not the clear colour", text);
    if (!refused && color->alpha() != alpha) fatal("alpha changed", text);
    for (double c : {color->red(), color->green(), color->blue()})
        if (!isByteFraction(c)) fatal("a component that is no byte", text);
    if (pale->red() != color->red() || pale->green() != color->green() || pale->blue() != color->blue())
        fatal("the same text gave another colour", text);

    // NUL and the other control bytes are ASCII too; the rule's whitespace
    // there is tab to CR and space.
    if (asciiOnly(text)) {
        int want[3];
        reference(text, want);
        if ((want[0] < 0) != refused) fatal("parsed where the rule refuses, or the reverse", text);
        const double got[3] = {color->red(), color->green(), color->blue()};
        for (int i = 0; i < 3; ++i) {
            const int expected = want[i] < 0 ? 0 : want[i];
            if (std::lround(got[i] * 255.0) != expected) fatal("a component differs from the rule", text);
        }
    }
    return 0;
}
