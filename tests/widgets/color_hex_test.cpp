/*
 * Checks how hex texts become colours, through a table of spellings and two tests of the alpha and
 * pointer forms. Each table row goes through one parameterized test, which expects either the
 * clear colour or three exact components with the alpha it passed in. The rows fix the order of
 * the parser's steps: trim, upper-case, check the length, strip a prefix, check again, then read
 * pairs. Components are compared without tolerance, against a quotient worked out in single
 * precision.
 */
#include "widgets/UIColor+Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// The component the factory must give for a byte: the single-precision
// quotient, widened.
double q(unsigned byte) { return static_cast<double>(static_cast<float>(byte) / 255.0f); }

// One row of the table. A missing text stands for a null argument, which is distinct from an empty
// one, and r, g and b are not looked at when clear is set.
struct HexCase {
    const char* name;
    std::optional<std::string> text;
    bool clear;                 // expect the clear colour
    unsigned r = 0, g = 0, b = 0;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure, in place of its
// raw bytes.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexTable : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTable, ParsesExactly) {
    const HexCase& c = GetParam();
    // The view passed in points into the row's own string, which outlives the call.
    const kxp::UIColorPtr color =
        UIColorHex::colorWithHexString(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, 0.75);
    ASSERT_NE(color, nullptr);
    // A rejected text must equal the clear colour as a whole, so the 0.75 passed in must not show
    // up in it.
    if (c.clear) {
        EXPECT_EQ(*color, *kxp::UIColor::clearColor());
        return;
    }
    // Exact equality holds because q divides as floats and then widens. Dividing as doubles would
    // give a slightly different number for a byte such as 196.
    EXPECT_EQ(color->red(), q(c.r));
    EXPECT_EQ(color->green(), q(c.g));
    EXPECT_EQ(color->blue(), q(c.b));
    EXPECT_EQ(color->alpha(), 0.75);
}

// In "01C4 E" the last pair is a space and E, read as 14. "#1234" has five characters and fails at
// once, while "#12345" has six and fails after losing its "#". A 0X is stripped before a "#", so
// the reverse order leaves eight characters. The literal after \xFF is split because the escape
// would otherwise swallow the hex digits that follow.
const HexCase kCases[] = {
    // One colour, every accepted spelling.
    {"Hash", "#01C48E", false, 1, 196, 142},
    {"LowerZeroX", "0x01c48e", false, 1, 196, 142},
    {"Bare", "01C48E", false, 1, 196, 142},
    {"ZeroXThenHash", "0X#01C48E", false, 1, 196, 142},
    {"SpaceAndLineBreak", " 01c48e\n", false, 1, 196, 142},
    {"TabsAndCarriageReturn", "\t\t#01C48E\r\n", false, 1, 196, 142},
    {"NoBreakSpace", "\u00A0#01C48E\u00A0", false, 1, 196, 142},
    {"LineAndParagraphSeparators", "\u2028#01C48E\u2029", false, 1, 196, 142},
    {"IdeographicSpace", "\u3000#01C48E", false, 1, 196, 142},
    {"White", "ffffff", false, 255, 255, 255},
    {"Black", "#000000", false, 0, 0, 0},
    // Rejected texts.
    {"ThreeDigits", "#FFF", true},
    {"EightDigits", "#01C48E80", true},
    {"HashThenZeroX", "#0X01C48E", true},
    {"FiveDigits", "12345", true},
    {"FiveAfterHashFailsLengthFirst", "#1234", true},
    {"FiveAfterHashFailsAfterPrefix", "#12345", true},
    {"Empty", "", true},
    {"OnlyWhitespace", "  \t\n   ", true},
    {"Null", std::nullopt, true},
    {"SevenDigits", "01C48E0", true},
    {"ZeroXOnlyFive", "0X1C48E", true},
    {"InnerSpaceCountsAsCharacter", "#01 C48E", true},
    // The scanner reads the longest leading run of hex digits.
    {"PairStopsAtNonHex", "#1G0000", false, 1, 0, 0},
    {"PairWithNoLeadingDigitReadsZero", "GG0000", false, 0, 0, 0},
    {"PairSkipsLeadingWhitespace", "01C4 E", false, 1, 196, 14},
    // Lengths count UTF-16 units after upper-casing.
    {"LigatureUpperCasesToHex", "\uFB000000", false, 255, 0, 0},
    {"SharpSUpperCasesToTwoLetters", "#\u00DFFF00", false, 0, 255, 0},
    // Upper-cased, this iota is three units: eight after the "#".
    {"IotaWithDialytikaAndTonosGrowsPastSix", "#01C48\u0390", true},
    {"InvalidByteIsOneCharacter", "\xFF" "1C48E", false, 0, 196, 142},
    {"SurrogatePairIsTwoUnits", "\U0001F600" "01C4", false, 0, 1, 196},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Texts, HexTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorHex, AlphaForms) {
    EXPECT_EQ(UIColorHex::colorWithHexString("#01C48E")->alpha(), 1.0);
    const kxp::UIColorPtr buffer = UIColorHex::colorWithHexStringandalpha("FFFFFF");
    // This is 0.3 in single precision, widened to double; a plain 0.3 would not compare equal.
    EXPECT_EQ(buffer->alpha(), 0.30000001192092896);
    EXPECT_EQ(buffer->red(), 1.0);
    // Out of range alpha reaches the colour unchanged.
    EXPECT_EQ(UIColorHex::colorWithHexString("#000000", 2.5)->alpha(), 2.5);
    // No clamping on either side: 2.5 and -1.0 come back as given.
    EXPECT_EQ(UIColorHex::colorWithHexString("#000000", -1.0)->alpha(), -1.0);
    EXPECT_EQ(UIColorHex::colorWithHexString("0x01C48E", 0.12)->alpha(), 0.12);
    // A failed parse is the clear colour whatever alpha was asked for.
    EXPECT_EQ(*UIColorHex::colorWithHexStringandalpha("#FFF"), *kxp::UIColor::clearColor());
}

TEST(ColorHex, PointerForms) {
    const std::string text = " 0x01c48e\n";
    const kxp::UIColorPtr c = UIColorHex::colorWithHexString(&text);
    EXPECT_EQ(c->green(), q(196));
    EXPECT_EQ(c->alpha(), 1.0);
    // A typed null pointer, so that the call picks the pointer form. Null gives the clear colour
    // in all three calls, even where an alpha of 1.0 is asked for.
    const std::string* none = nullptr;
    EXPECT_EQ(*UIColorHex::colorWithHexString(none), *kxp::UIColor::clearColor());
    EXPECT_EQ(*UIColorHex::colorWithHexString(none, 1.0), *kxp::UIColor::clearColor());
    EXPECT_EQ(*UIColorHex::colorWithHexStringandalpha(none), *kxp::UIColor::clearColor());
    EXPECT_EQ(UIColorHex::colorWithHexStringandalpha(&text)->alpha(), static_cast<double>(0.3f));
}

}  // namespace
