// Fonts (measuring with Pango) and attributed strings (UTF-16 ranges).
#include <gtest/gtest.h>

#include "platform/foundation/log.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"

using namespace kxp;

TEST(FontTest, MeasuresWiderTextWiderAndCjkAtAll) {
    auto font = UIFont::systemFontOfSize(14);
    CGSize one = font->sizeWithText("00:00");
    CGSize two = font->sizeWithText("00:00 / 10:00");
    EXPECT_GT(one.width, 10);
    // The longer text has 13 characters against 5 and contains the shorter one, so more than
    // double the width is a cautious bound.
    EXPECT_GT(two.width, one.width * 2);
    EXPECT_NEAR(one.height, two.height, 1e-9);

    // The CJK face must be found through fontconfig: real glyphs are about
    // one em wide each, a missing-glyph box would not be.
    CGSize cjk = font->sizeWithText("清晰度");
    // Three glyphs at 14 points are 42 wide at one em each; the bounds allow 33.6 to 54.6.
    EXPECT_GT(cjk.width, 3 * 14 * 0.8);
    EXPECT_LT(cjk.width, 3 * 14 * 1.3);
    EXPECT_GT(cjk.height, 0);

    EXPECT_DOUBLE_EQ(font->sizeWithText("").width, 0);
    // Empty text still has the height of a line.
    EXPECT_GT(font->sizeWithText("").height, 0);
}

TEST(FontTest, SizeBoldAndWrappingChangeTheMeasure) {
    auto small = UIFont::systemFontOfSize(12);
    auto large = UIFont::systemFontOfSize(24);
    auto bold = UIFont::boldSystemFontOfSize(12);
    const std::string text = "Resolution 1080P";
    // Twice the point size gives twice the width, within a point.
    EXPECT_NEAR(large->sizeWithText(text).width, 2 * small->sizeWithText(text).width, 1.0);
    EXPECT_GT(bold->sizeWithText(text).width, small->sizeWithText(text).width);
    EXPECT_TRUE(bold->isBold());
    EXPECT_DOUBLE_EQ(large->pointSize(), 24);

    // Wrapped into a narrow column the text takes more lines, never more width.
    CGSize wrapped = small->boundingSize("one two three four five six", 40);
    EXPECT_LE(wrapped.width, 40);
    // More than 2.5 line heights means at least three lines.
    EXPECT_GT(wrapped.height, 2.5 * small->lineHeight());
    // The third argument caps the number of lines, so the same text now stops at two.
    CGSize twoLines = small->boundingSize("one two three four five six", 40, 2);
    EXPECT_NEAR(twoLines.height, 2 * small->lineHeight(), 1.0);

    EXPECT_GT(small->ascender(), 0);
    // The descender is negative because it is measured from the baseline upwards.
    EXPECT_LT(small->descender(), 0);
    // An empty name or a size of 0 yields null, not a fallback font, so callers have to check.
    EXPECT_EQ(UIFont::fontWithName("", 12), nullptr);
    EXPECT_EQ(UIFont::fontWithName("DejaVu Sans", 0), nullptr);
}

TEST(AttributedStringTest, RangesCountUtf16Units) {
    struct Case {
        std::string text;
        size_t length;
    };
    // Lengths are neither bytes nor characters: the emoji takes two units, giving 1 + 2 + 1 = 4.
    // The last literal is split because "a" is a hex digit and would otherwise be read as part of
    // the escape.
    for (const auto& c : std::vector<Case>{{"", 0}, {"abc", 3}, {"播放中", 3}, {"a😀b", 4}, {"\xff" "a", 2}}) {
        EXPECT_EQ(NSAttributedString(c.text).length(), c.length) << c.text;
        EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
    }
    // Invalid bytes are replaced, so the text is always valid UTF-8.
    EXPECT_EQ(NSAttributedString("\xff" "a").string(), "\xEF\xBF\xBD" "a");

    NSAttributedString s("时长 01:23 / 10:00");
    // The two CJK characters and the space take units 0 to 2, so the time starts at 3.
    EXPECT_EQ(s.rangeOfString("01:23"), NSMakeRange(3, 5));
    EXPECT_EQ(s.rangeOfString("时长"), NSMakeRange(0, 2));
    EXPECT_EQ(s.rangeOfString("10:00"), NSMakeRange(11, 5));
    EXPECT_EQ(s.rangeOfString("xyz").location, NSNotFound);
    // An empty search string counts as not found, not as a match at 0.
    EXPECT_EQ(s.rangeOfString("").location, NSNotFound);
    // Gives begin and end offsets in bytes. Two 3-byte characters and a space come first, so units
    // 3 to 8 are bytes 7 to 12.
    auto [b0, b1] = s.byteRange(NSMakeRange(3, 5));
    EXPECT_EQ(s.string().substr(b0, b1 - b0), "01:23");

    // After an emoji every index moves by two units; a range ending inside
    // the pair covers the whole character.
    NSAttributedString e("😀x");
    EXPECT_EQ(e.rangeOfString("x"), NSMakeRange(2, 1));
    auto [e0, e1] = e.byteRange(NSMakeRange(0, 1));
    EXPECT_EQ(e.string().substr(e0, e1 - e0), "😀");
}

TEST(AttributedStringTest, AttributesOverRangesSplitAndMerge) {
    auto green = UIColor::colorWithRed(1 / 255.0, 196 / 255.0, 142 / 255.0, 1);
    auto white = UIColor::whiteColor();
    auto font = UIFont::boldSystemFontOfSize(20);
    NSMutableAttributedString s("01:23 / 10:00", {{NSForegroundColorAttributeName, white}});
    s.addAttribute(NSForegroundColorAttributeName, green, s.rangeOfString("01:23"));
    // Overlaps the end of the green range, so the text is split at 3, 5 and 7.
    s.addAttribute(NSFontAttributeName, font, NSMakeRange(3, 4));

    EXPECT_EQ(s.foregroundColorAtIndex(0), green);
    EXPECT_EQ(s.foregroundColorAtIndex(4), green);
    EXPECT_EQ(s.foregroundColorAtIndex(5), white);
    EXPECT_EQ(s.fontAtIndex(2), nullptr);
    EXPECT_EQ(s.fontAtIndex(3), font);
    EXPECT_EQ(s.fontAtIndex(6), font);
    EXPECT_EQ(s.fontAtIndex(7), nullptr);
    // An index past the end gives an empty set of attributes.
    EXPECT_TRUE(s.attributesAtIndex(99).empty());

    // Runs cover the text once, in order.
    size_t next = 0;
    for (const auto& run : s.runs()) {
        // Each run must start where the last one ended, which rules out gaps and overlaps.
        EXPECT_EQ(run.range.location, next);
        next = run.range.end();
    }
    EXPECT_EQ(next, s.length());
    EXPECT_EQ(s.runs().size(), 4u);  // [0,3) [3,5) [5,7) [7,13)

    // Equal neighbours merge back into one run.
    s.removeAttribute(NSFontAttributeName, NSMakeRange(0, s.length()));
    // With the font gone, the colour is the only difference left; making it white throughout
    // removes that too.
    s.addAttribute(NSForegroundColorAttributeName, white, NSMakeRange(0, s.length()));
    EXPECT_EQ(s.runs().size(), 1u);

    // A bigger font on a range makes the one-line size taller.
    NSMutableAttributedString sized("ab", {{NSFontAttributeName, UIFont::systemFontOfSize(10)}});
    CGSize before = sized.size();
    sized.addAttribute(NSFontAttributeName, UIFont::systemFontOfSize(30), NSMakeRange(1, 1));
    EXPECT_GT(sized.size().height, before.height * 2);
    EXPECT_GT(sized.size().width, before.width);

    // Without font attributes the default font measures the same as plain text.
    auto label = UIFont::systemFontOfSize(13);
    NSAttributedString plain("倍速 1.5X");
    // The default font fills in where a range has none, here at 13 points.
    EXPECT_NEAR(plain.sizeWithDefaultFont(label).width, label->sizeWithText("倍速 1.5X").width, 1e-6);
    EXPECT_GT(plain.size().width, plain.sizeWithDefaultFont(label).width);  // 17 points by default
}

TEST(AttributedStringTest, OutOfBoundsEditsAreRefusedAndLogged) {
    LogCapture log;
    LogCapture::setEcho(false);
    auto red = UIColor::colorWithRed(1, 0, 0, 1);
    NSMutableAttributedString s("播放");
    // The text has two units and this range ends at 3. It is refused as a whole, so even the valid
    // index 1 stays uncoloured.
    s.addAttribute(NSForegroundColorAttributeName, red, NSMakeRange(1, 2));
    // NSNotFound is what a failed rangeOfString returns, so such a result can be passed on without
    // changing the text.
    s.addAttribute(NSForegroundColorAttributeName, red, NSMakeRange(NSNotFound, 0));
    // An insertion point may not lie beyond the length, which is 2.
    s.replaceCharactersInRange(NSMakeRange(3, 0), "x");
    LogCapture::setEcho(true);
    EXPECT_EQ(s.foregroundColorAtIndex(1), nullptr);
    EXPECT_EQ(s.string(), "播放");
    // One line for each refused edit.
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(log.contains("out of bounds"));
}

TEST(AttributedStringTest, ReplaceAndAppendKeepTheOtherRanges) {
    auto red = UIColor::colorWithRed(1, 0, 0, 1);
    auto blue = UIColor::colorWithRed(0, 0, 1, 1);
    NSMutableAttributedString s("ab播放cd");
    s.addAttribute(NSForegroundColorAttributeName, red, NSMakeRange(2, 2));    // 播放
    s.addAttribute(NSForegroundColorAttributeName, blue, NSMakeRange(4, 2));   // cd
    // Three units replace two. The new text takes over the red of what it replaced, and blue moves
    // from 4 to 6 to 5 to 7.
    s.replaceCharactersInRange(NSMakeRange(2, 2), "暂停中");
    EXPECT_EQ(s.string(), "ab暂停中cd");
    EXPECT_EQ(s.length(), 7u);
    EXPECT_EQ(s.foregroundColorAtIndex(1), nullptr);
    EXPECT_EQ(s.foregroundColorAtIndex(2), red);
    EXPECT_EQ(s.foregroundColorAtIndex(4), red);
    EXPECT_EQ(s.foregroundColorAtIndex(5), blue);
    EXPECT_EQ(s.foregroundColorAtIndex(6), blue);

    // An empty replacement deletes: the later ranges move left by two, so red starts at 0 and blue
    // at 3.
    s.replaceCharactersInRange(NSMakeRange(0, 2), "");
    EXPECT_EQ(s.string(), "暂停中cd");
    EXPECT_EQ(s.foregroundColorAtIndex(0), red);
    EXPECT_EQ(s.foregroundColorAtIndex(3), blue);

    NSAttributedString tail("!", {{NSForegroundColorAttributeName, red}});
    s.appendAttributedString(tail);
    EXPECT_EQ(s.string(), "暂停中cd!");
    // The appended text brings its own red; the blue before it does not spread.
    EXPECT_EQ(s.foregroundColorAtIndex(5), red);
    EXPECT_EQ(s.rangeOfString("!"), NSMakeRange(5, 1));
}
