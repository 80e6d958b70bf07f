/*
 * Provides the base fixture for view tests, a view whose natural size the test picks, and a
 * tolerant rectangle check. The clock member is built before SetUp and destroyed after TearDown,
 * so both resets of the UI state run on the manual clock. A test class derives from the fixture
 * and moves time through that member.
 */
#pragma once
// Every view test starts from a fresh platform (default phone, portrait, no
// windows) on a manual clock.
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

namespace kxtest {

class UITest : public ::testing::Test {
protected:
    void SetUp() override { kxp::resetUIState(); }
    void TearDown() override { kxp::resetUIState(); }
    // Replacing this member with a local in SetUp would put the real clock back before the test
    // body ran.
    kxp::ManualClockScope clock;
};

// A view with a natural size, standing in for labels and progress bars.
class NaturalView : public kxp::UIView {
public:
    static std::shared_ptr<NaturalView> create(kxp::CGSize natural) {
        auto v = kxp::makeView<NaturalView>(kxp::CGRectZero);
        v->natural = natural;
        return v;
    }
    const char* className() const override { return "NaturalView"; }
    kxp::CGSize intrinsicContentSize() const override { return natural; }
    kxp::CGSize natural{-1, -1};
};

inline ::testing::AssertionResult RectEq(const kxp::CGRect& actual, const kxp::CGRect& expected) {
    // Differences of 1e-6 or more fail, and so does NaN, because its comparison is false.
    auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    if (near(actual.origin.x, expected.origin.x) && near(actual.origin.y, expected.origin.y) &&
        near(actual.size.width, expected.size.width) && near(actual.size.height, expected.size.height))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << ") expected ("
                                         << expected.origin.x << ", " << expected.origin.y << ", "
                                         << expected.size.width << ", " << expected.size.height << ")";
}

}  // namespace kxtest
