#pragma once
// An image's declared size, read from its header without decoding it, and
// the bound every image is held to before it is decoded: a small file can
// declare a picture of gigabytes. Plain functions on bytes, any thread; no
// dependency on the decoders, so that the fuzzer builds this file alone.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxp {

// The formats the image code decodes.
enum class ImageFormat { Unknown, PNG, JPEG };

enum class ImageHeaderStatus {
    Ok,
    UnknownFormat,  // neither PNG nor JPEG
    Truncated,      // the bytes end before the size
    Corrupt,        // a header the decoder would refuse
    TooLarge,       // a side or the pixel count passes the limit
};

struct ImageHeader {
    ImageFormat format = ImageFormat::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
};

// 8192 x 8192: room for an 8K UHD frame, 256 MB as 32-bit pixels.
inline constexpr uint64_t kMaxImagePixels = 8192ull * 8192ull;
// Cairo's image surfaces stop at this side.
inline constexpr uint32_t kMaxImageSide = 32767;

// The format and the declared size. Ok, UnknownFormat, Truncated or
// Corrupt; never TooLarge (that is checkImageHeader's).
ImageHeaderStatus readImageHeader(const uint8_t* data, size_t size, ImageHeader& header);

// readImageHeader, then TooLarge when a side passes kMaxImageSide or
// width * height passes maxPixels.
ImageHeaderStatus checkImageHeader(const uint8_t* data, size_t size, ImageHeader& header,
                                   uint64_t maxPixels = kMaxImagePixels);

const char* imageFormatName(ImageFormat format);
const char* imageHeaderStatusName(ImageHeaderStatus status);
// Why the header was refused, for a log line or an error text ("" for Ok):
// "the PNG declares 20000 x 20000 pixels, more than the limit of ...".
std::string imageHeaderProblem(ImageHeaderStatus status, const ImageHeader& header,
                               uint64_t maxPixels = kMaxImagePixels);

}  // namespace kxp
