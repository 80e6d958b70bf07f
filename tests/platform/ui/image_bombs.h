#pragma once
// Encoded images of a few dozen bytes that declare any size: a PNG's
// signature, IHDR (with its CRC, so a decoder takes it) and IEND; a JPEG's
// SOI, JFIF segment, baseline frame header and EOI. Nothing lies behind
// the header, so a decoder that starts on one allocates for the declared
// size and then fails; a header check refuses it first. And the opposite:
// a real PNG of noise, which deflate cannot shrink.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/image.h"

namespace kxtest {

inline void putBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBE(out, uint32_t(data.size()), 4);
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBE(out, uint32_t(crc32(0, body.data(), uInt(body.size()))), 4);
}

// A 1-bit grey PNG header of w x h.
inline std::vector<uint8_t> pngDeclaring(uint32_t w, uint32_t h) {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    putBE(ihdr, w, 4);
    putBE(ihdr, h, 4);
    for (uint8_t b : {1, 0, 0, 0, 0}) ihdr.push_back(b);  // depth 1, grey, deflate, no filter, no interlace
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IEND", {});
    return out;
}

// A baseline three-component JPEG header of w x h (each at most 65535).
inline std::vector<uint8_t> jpegDeclaring(uint32_t w, uint32_t h) {
    std::vector<uint8_t> out{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    for (uint8_t b : {0xFF, 0xC0, 0, 17, 8}) out.push_back(b);
    putBE(out, h, 2);
    putBE(out, w, 2);
    for (uint8_t b : {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}) out.push_back(b);
    for (uint8_t b : {0xFF, 0xD9}) out.push_back(b);
    return out;
}

// w x h opaque pixels of noise, encoded: more than w * h * 3 bytes.
inline std::vector<uint8_t> noisePng(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    uint32_t x = 12345;
    for (size_t i = 0; i < px.size(); i += 4) {
        x = x * 1103515245u + 12345u;
        px[i] = uint8_t(x >> 8), px[i + 1] = uint8_t(x >> 16), px[i + 2] = uint8_t(x >> 24), px[i + 3] = 255;
    }
    return kxp::UIImage::imageWithBGRA(w, h, w * 4, px)->pngData();
}

inline std::string bytesAsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace kxtest
