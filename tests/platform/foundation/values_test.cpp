/*
 * Checks three independent foundation pieces: the observer list of a value, the one shared output
 * volume, and two text helpers. Each test drives its piece through public calls and compares the
 * results, so a change in clamping, notification or the treatment of broken escapes shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/foundation/observable.h"
#include "platform/foundation/output_volume.h"
#include "platform/foundation/text.h"

using namespace kxp;

TEST(Observable, EveryObserverHearsEveryChangeAndMayLeaveMidway) {
    Observable<int> v(1);
    std::vector<int> a, b;
    // Declared before the first observer because its lambda captures tb by reference and reads it
    // during set(3), after the second observe has filled it in.
    ObservationToken tb = 0;
    ObservationToken ta = v.observe([&](const int& x) {
        a.push_back(x);
        if (x == 3) v.removeObserver(tb);  // removes a later observer within this change
    });
    tb = v.observe([&](const int& x) { b.push_back(x); });
    v.set(2);
    v.set(3);
    v.set(4);
    EXPECT_EQ(a, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(b, (std::vector<int>{2}));
    v.removeObserver(ta);
    EXPECT_EQ(v.observerCount(), 0u);
}

TEST(OutputVolume, ClampsIgnoresNaNAndNotifiesOnlyOnChange) {
    auto& vol = OutputVolume::shared();
    // The volume is shared by the whole process, so a known value is set before listening.
    vol.setValue(0.5f);
    std::vector<float> heard;
    auto token = vol.observable().observe([&](const float& x) { heard.push_back(x); });
    vol.setValue(0.5f);  // same: no notification
    vol.setValue(2.0f);
    vol.setValue(-1.0f);
    vol.setValue(std::nanf(""));
    EXPECT_EQ(heard, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(vol.value(), 0.0f);
    vol.observable().removeObserver(token);
}

TEST(Text, HexDigitsAndPercentEscapes) {
    EXPECT_EQ(hexDigitValue(U'0'), 0);
    EXPECT_EQ(hexDigitValue(U'f'), 15);
    EXPECT_EQ(hexDigitValue(U'F'), 15);
    EXPECT_EQ(hexDigitValue(U'g'), -1);
    EXPECT_EQ(hexDigitValue(U'\uFF11'), -1);  // a fullwidth 1 is not a hex digit
    struct Case {
        const char* in;
        std::string out;
    };
    // Broken escapes stay as they are and decoding goes on behind them: %zz is kept while %41
    // becomes A.
    for (const Case& c : {Case{"a%20b", "a b"}, Case{"%2F%2e%2E", "/.."}, Case{"100%", "100%"}, Case{"%4", "%4"},
                          Case{"%zz%41", "%zzA"}, Case{"x%00y", std::string("x\0y", 3)}}) {
        EXPECT_EQ(percentDecoded(c.in), c.out) << c.in;
    }
}
