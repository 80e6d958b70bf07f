#include "platform/ui/image_header.h"

#include <cstring>

namespace kxp {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The bytes so far agree with the signature as far as they go.
bool startsLike(const uint8_t* data, size_t size, const uint8_t* signature, size_t length) {
    return std::memcmp(data, signature, size < length ? size : length) == 0;
}

bool validPngDepth(uint8_t colourType, uint8_t depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;                 // palette
    case 2: case 4: case 6: return depth == 8 || depth == 16;  // RGB, grey + alpha, RGBA
    default: return false;
    }
}

// The signature, then IHDR as the first chunk: where the decoder takes the
// size from, and it refuses any other first chunk.
ImageHeaderStatus readPng(const uint8_t* data, size_t size, ImageHeader& header) {
    constexpr size_t kIhdrEnd = 8 + 8 + 13 + 4;  // signature, length and type, fields, CRC
    if (size < kIhdrEnd) return ImageHeaderStatus::Truncated;
    const uint8_t* ihdr = data + 8;
    if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return ImageHeaderStatus::Corrupt;
    const uint32_t w = be32(ihdr + 8), h = be32(ihdr + 12);
    const uint8_t depth = ihdr[16], colourType = ihdr[17], compression = ihdr[18], filter = ihdr[19],
                  interlace = ihdr[20];
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return ImageHeaderStatus::Corrupt;
    if (!validPngDepth(colourType, depth) || compression != 0 || filter != 0 || interlace > 1)
        return ImageHeaderStatus::Corrupt;
    header.width = w;
    header.height = h;
    return ImageHeaderStatus::Ok;
}

bool isJpegFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Segments that carry a length and that the decoder reads past on its way
// to the frame: tables, restart interval, line count, application data,
// comments.
bool isJpegSkippedSegment(uint8_t m) {
    return m == 0xC4 || m == 0xCC || (m >= 0xDB && m <= 0xDD) || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// Walks the markers after SOI the way libjpeg does (bytes before an FF and
// FF fill skipped, FF 00 is no marker) up to the first frame header.
ImageHeaderStatus readJpeg(const uint8_t* data, size_t size, ImageHeader& header) {
    size_t at = 2;
    for (;;) {
        while (at < size && data[at] != 0xFF) ++at;
        while (at < size && data[at] == 0xFF) ++at;
        if (at >= size) return ImageHeaderStatus::Truncated;
        const uint8_t marker = data[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (!isJpegFrameMarker(marker) && !isJpegSkippedSegment(marker))
            return ImageHeaderStatus::Corrupt;  // a second SOI, EOI or a scan before any frame, or unknown
        if (at + 2 > size) return ImageHeaderStatus::Truncated;
        const uint32_t length = be16(data + at);
        if (!isJpegFrameMarker(marker)) {
            if (length < 2) return ImageHeaderStatus::Corrupt;
            at += length;
            continue;
        }
        // Length, precision, height, width.
        if (at + 7 > size) return ImageHeaderStatus::Truncated;
        const uint32_t h = be16(data + at + 3), w = be16(data + at + 5);
        if (length < 8 || w == 0 || h == 0) return ImageHeaderStatus::Corrupt;  // libjpeg has no line-count heights
        header.width = w;
        header.height = h;
        return ImageHeaderStatus::Ok;
    }
}

}  // namespace

ImageHeaderStatus readImageHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    header = ImageHeader{};
    if (!data || size == 0) return ImageHeaderStatus::UnknownFormat;
    static const uint8_t kJpegSignature[2] = {0xFF, 0xD8};
    if (startsLike(data, size, kPngSignature, sizeof kPngSignature)) {
        header.format = ImageFormat::PNG;
        if (size < sizeof kPngSignature) return ImageHeaderStatus::Truncated;
        return readPng(data, size, header);
    }
    if (startsLike(data, size, kJpegSignature, sizeof kJpegSignature)) {
        header.format = ImageFormat::JPEG;
        if (size < sizeof kJpegSignature) return ImageHeaderStatus::Truncated;
        return readJpeg(data, size, header);
    }
    return ImageHeaderStatus::UnknownFormat;
}

ImageHeaderStatus checkImageHeader(const uint8_t* data, size_t size, ImageHeader& header, uint64_t maxPixels) {
    ImageHeaderStatus status = readImageHeader(data, size, header);
    if (status != ImageHeaderStatus::Ok) return status;
    if (header.width > kMaxImageSide || header.height > kMaxImageSide ||
        uint64_t(header.width) * header.height > maxPixels)
        return ImageHeaderStatus::TooLarge;
    return ImageHeaderStatus::Ok;
}

const char* imageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::PNG: return "PNG";
    case ImageFormat::JPEG: return "JPEG";
    case ImageFormat::Unknown: break;
    }
    return "image";
}

const char* imageHeaderStatusName(ImageHeaderStatus status) {
    switch (status) {
    case ImageHeaderStatus::Ok: return "ok";
    case ImageHeaderStatus::UnknownFormat: return "unknown format";
    case ImageHeaderStatus::Truncated: return "truncated";
    case ImageHeaderStatus::Corrupt: return "corrupt";
    case ImageHeaderStatus::TooLarge: return "too large";
    }
    return "?";
}

std::string imageHeaderProblem(ImageHeaderStatus status, const ImageHeader& header, uint64_t maxPixels) {
    const std::string format = imageFormatName(header.format);
    switch (status) {
    case ImageHeaderStatus::Ok: return "";
    case ImageHeaderStatus::UnknownFormat: return "not a PNG or JPEG image";
    case ImageHeaderStatus::Truncated: return "the " + format + " ends before its size";
    case ImageHeaderStatus::Corrupt: return "the " + format + " header is damaged";
    case ImageHeaderStatus::TooLarge: break;
    }
    std::string declared = "the " + format + " declares " + std::to_string(header.width) + " x " +
                           std::to_string(header.height) + " pixels, more than the limit of ";
    if (header.width > kMaxImageSide || header.height > kMaxImageSide)
        return declared + std::to_string(kMaxImageSide) + " a side";
    return declared + std::to_string(maxPixels) + " pixels";
}

}  // namespace kxp
