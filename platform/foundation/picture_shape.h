#pragma once
// How a stored picture is shown. Its samples need not be square (a 720 x 576
// picture of 16:11 samples is as wide as 1047 square ones), and it may be
// stored turned or mirrored: phones keep a portrait video as a landscape
// picture with a note to turn it a quarter.
namespace kxp {

struct PictureShape {
    // Width of one sample over its height; anything not positive counts as 1:1.
    int sampleAspectNum = 1;
    int sampleAspectDen = 1;
    // Shown: first mirrored left to right when `mirrored`, then turned
    // clockwise by quarterTurns quarters (0 to 3).
    int quarterTurns = 0;
    bool mirrored = false;

    bool operator==(const PictureShape&) const = default;

    // Turns taken modulo 4, so that any count names one of the eight shapes.
    static constexpr PictureShape oriented(int quarterTurns, bool mirrored) {
        return PictureShape{1, 1, ((quarterTurns % 4) + 4) % 4, mirrored};
    }
    constexpr bool isUpright() const { return quarterTurns % 4 == 0 && !mirrored; }
    constexpr bool swapsAxes() const { return quarterTurns % 2 != 0; }
    constexpr bool hasSquareSamples() const { return sampleAspect() == 1.0; }
    constexpr double sampleAspect() const {
        return sampleAspectNum > 0 && sampleAspectDen > 0 ? double(sampleAspectNum) / double(sampleAspectDen) : 1.0;
    }
    // The size shown for a stored width x height: widened by the sample
    // aspect (the height is kept, as FFmpeg's players do), then turned.
    constexpr double shownWidth(int width, int height) const {
        return swapsAxes() ? double(height) : double(width) * sampleAspect();
    }
    constexpr double shownHeight(int width, int height) const {
        return swapsAxes() ? double(width) * sampleAspect() : double(height);
    }
};

}  // namespace kxp
