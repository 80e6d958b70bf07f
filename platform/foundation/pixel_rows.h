#pragma once
// The rows of a BGRA buffer that a converter writes into: each row rounded
// up to whole blocks of pixels and the buffer given a tail, since swscale
// and its like write whole blocks beyond a row's last pixel.
#include <cstddef>

namespace kxp {

inline constexpr int kPixelRowAlign = 32;     // pixels
inline constexpr size_t kPixelTailBytes = 64;

// Bytes of one padded BGRA row of `width` pixels.
constexpr int paddedRowBytes(int width) { return (width + kPixelRowAlign - 1) / kPixelRowAlign * kPixelRowAlign * 4; }
// Bytes of `rows` padded rows and the tail.
constexpr size_t paddedBufferBytes(int width, int rows) {
    return static_cast<size_t>(paddedRowBytes(width)) * static_cast<size_t>(rows > 0 ? rows : 0) + kPixelTailBytes;
}

}  // namespace kxp
