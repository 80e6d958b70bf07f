/*
 * Compares a rendered image with a stored PNG and gives a gtest assertion result whose message
 * says where to look. MatchesGolden only supplies the default folder and passes on to
 * MatchesGoldenIn, which settles the easy outcomes first (no image, update mode, no reference,
 * another size) and then counts the pixels that are too far off. Two environment variables steer
 * it: one gives the root of the source tree, the other switches from comparing to writing.
 */
#pragma once
// Golden-image comparison: an image against tests/platform/render/golden/
// NAME.png (or another folder of the source tree: MatchesGoldenIn, or
// MatchesGolden's last argument), channel by channel within a tolerance.
// KX_UPDATE_GOLDEN=1
// rewrites the reference instead. On a mismatch the actual image and a diff
// (red where pixels differ) are written under golden-out/ in the test's
// working folder and their paths printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/image.h"

namespace kxtest {

inline ::testing::AssertionResult MatchesGoldenIn(const std::string& folder, const kxp::UIImagePtr& actual,
                                                  const std::string& name, int tolerance = 6,
                                                  double allowedFraction = 0.002) {
    namespace fs = std::filesystem;
    if (!actual) return ::testing::AssertionFailure() << "no image rendered for " << name;
    const char* root = std::getenv("KX_SOURCE_DIR");
    const std::string ref = std::string(root ? root : ".") + "/" + folder + "/" + name + ".png";
    const char* update = std::getenv("KX_UPDATE_GOLDEN");
    // Comes before the reference is loaded, so a reference that does not exist yet can be written
    // too. Any value but exactly 1 leaves the comparison on.
    if (update && std::string(update) == "1") {
        if (!actual->writePNG(ref)) return ::testing::AssertionFailure() << "cannot write " << ref;
        return ::testing::AssertionSuccess() << "updated " << ref;
    }
    auto expected = kxp::UIImage::imageWithContentsOfFile(ref);
    // Made before the first branch that writes an image, since writing into a missing folder
    // fails.
    fs::create_directories("golden-out");
    const std::string outActual = fs::absolute("golden-out/" + name + ".actual.png").string();
    if (!expected) {
        actual->writePNG(outActual);
        return ::testing::AssertionFailure() << "no reference " << ref << " (run with KX_UPDATE_GOLDEN=1); actual: "
                                             << outActual;
    }
    // The loop below walks both buffers with one index, so unequal sizes have to end here.
    if (expected->pixelWidth() != actual->pixelWidth() || expected->pixelHeight() != actual->pixelHeight()) {
        actual->writePNG(outActual);
        return ::testing::AssertionFailure() << name << ": size " << actual->pixelWidth() << "x"
                                             << actual->pixelHeight() << " but the reference is "
                                             << expected->pixelWidth() << "x" << expected->pixelHeight()
                                             << "; actual: " << outActual;
    }
    const int w = actual->pixelWidth(), h = actual->pixelHeight();
    auto a = actual->bgraPixels(), e = expected->bgraPixels();
    std::vector<uint8_t> diff(a.size());
    size_t bad = 0;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int d = 0;
        // A pixel counts by its worst channel, alpha included: at tolerance 6 a difference of 6
        // passes and 7 makes the pixel bad.
        for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[i + size_t(c)]) - int(e[i + size_t(c)])));
        worst = std::max(worst, d);
        const bool off = d > tolerance;
        bad += off ? 1 : 0;
        // Diff image: differing pixels red, the rest a faint copy.
        diff[i + 0] = off ? 0 : uint8_t(e[i] / 4);
        diff[i + 1] = off ? 0 : uint8_t(e[i + 1] / 4);
        // Bytes run blue, green, red, alpha, so the third is the one set to 255 for red.
        diff[i + 2] = off ? 255 : uint8_t(e[i + 2] / 4);
        diff[i + 3] = 255;
    }
    // A few bad pixels are forgiven, however far off: at 600 x 300 pixels and the default 0.002,
    // up to 360 may differ.
    if (double(bad) <= allowedFraction * double(size_t(w) * size_t(h))) return ::testing::AssertionSuccess();
    actual->writePNG(outActual);
    const std::string outDiff = fs::absolute("golden-out/" + name + ".diff.png").string();
    kxp::UIImage::imageWithBGRA(w, h, w * 4, diff)->writePNG(outDiff);
    return ::testing::AssertionFailure() << name << ": " << bad << " of " << w * h << " pixels differ by more than "
                                         << tolerance << " (worst " << worst << "); actual: " << outActual
                                         << " diff: " << outDiff;
}

inline ::testing::AssertionResult MatchesGolden(const kxp::UIImagePtr& actual, const std::string& name,
                                                int tolerance = 6, double allowedFraction = 0.002,
                                                const std::string& folder = "tests/platform/render/golden") {
    return MatchesGoldenIn(folder, actual, name, tolerance, allowedFraction);
}

}  // namespace kxtest
