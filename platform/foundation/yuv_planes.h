#pragma once
// A picture's 8-bit 4:2:0 planes as decoded (luma at full size, each chroma
// plane half as wide and half as high), for a display that converts them to
// RGB itself. Borrowed from the picture: valid while it lives.
#include <cstdint>

namespace kxp {

// The matrices and ranges a display's converter knows.
enum class YUVMatrix { BT601, BT709, BT601FullRange };

struct YUVPlanes {
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};  // Y, Cb, Cr
    int pitch[3] = {0, 0, 0};
    int width = 0, height = 0;
    YUVMatrix matrix = YUVMatrix::BT601;
};

}  // namespace kxp
