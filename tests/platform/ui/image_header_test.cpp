// An image's declared size from its header alone, and the limit it is held to.
#include <gtest/gtest.h>

#include "platform/ui/image_header.h"
#include "tests/platform/ui/image_bombs.h"

using namespace kxp;
using kxtest::jpegDeclaring;
using kxtest::pngDeclaring;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the parts end to end in the order given, so a row can spell out a JPEG segment by
// segment; an empty part adds nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes its bytes by value, so the cut leaves the caller's vector alone. Keep n at or below the
// size: resize would pad a longer request with zeros instead of cutting.
Bytes prefix(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// A PNG header with one IHDR byte changed.
Bytes pngWith(size_t at, uint8_t value) {
    // Offsets into this image: 0-7 signature, 8-11 chunk length, 12-15 chunk type, 16-23 width and
    // height, 24 depth, 25 colour type, 28 interlace, 29-32 CRC.
    Bytes b = pngDeclaring(4, 4);
    // The CRC is not computed again, so it no longer matches a changed type or data byte. The
    // index is unchecked and must stay below the image's 45 bytes.
    b[at] = value;
    return b;
}

// The start marker has no length field, so it stands alone in front of whatever segments a row
// adds.
const Bytes kSoi{0xFF, 0xD8};
// Segments a real file carries before its frame: EXIF, a table with FF fill before it.
const Bytes kExif{0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
// Two fill bytes come before the marker FF DB. The length 4 counts its own two bytes, which leaves
// FF D9 as the payload, so a reader has to step over the segment by its length.
const Bytes kFilledTable{0xFF, 0xFF, 0xFF, 0xDB, 0, 4, 0xFF, 0xD9};  // an EOI inside a segment is data
// A one-component frame: length 11 is 2 for itself, 1 precision, 4 for the sides, 1 count and 3
// for the component. Height goes before width, so frame(0xC0, 7, 9) writes 0 9 0 7. The casts keep
// 16 bits, so a side above 65535 would wrap.
Bytes frame(uint8_t marker, uint32_t w, uint32_t h) {
    return {0xFF, marker, 0, 11, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0};
}

}  // namespace

// The format is expected even where the size cannot be read: two bytes of the PNG signature are
// enough to answer PNG with Truncated.
TEST(ImageHeaderTest, ReadsTheDeclaredSizeWithoutTheBody) {
    struct Case {
        const char* name;
        Bytes bytes;
        ImageHeaderStatus status;
        ImageFormat format;
        // Both are 0 in the rows whose status is not Ok, so a refused header must not leave a
        // half-read size behind.
        uint32_t w, h;
    };
    // The cuts fall just short of enough: 32 bytes lack the last CRC byte of a PNG header that
    // ends at 33, and 26 bytes of the JPEG stop between the two height bytes. The segment of
    // length 0x4000 claims 16384 bytes and has about 100.
    const Case cases[] = {
        {"png", pngDeclaring(640, 360), ImageHeaderStatus::Ok, ImageFormat::PNG, 640, 360},
        {"png of 2^31-1", pngDeclaring(0x7FFFFFFF, 1), ImageHeaderStatus::Ok, ImageFormat::PNG, 0x7FFFFFFF, 1},
        {"jpeg", jpegDeclaring(1920, 1080), ImageHeaderStatus::Ok, ImageFormat::JPEG, 1920, 1080},
        {"jpeg after exif and fill", concat({kSoi, kExif, kFilledTable, frame(0xC0, 7, 9)}), ImageHeaderStatus::Ok,
         ImageFormat::JPEG, 7, 9},
        {"progressive jpeg", concat({kSoi, frame(0xC2, 65535, 3)}), ImageHeaderStatus::Ok, ImageFormat::JPEG, 65535, 3},
        {"jpeg with bytes between segments", concat({kSoi, {0x00, 0x12}, {0xFF, 0x00}, frame(0xC1, 5, 6)}),
         ImageHeaderStatus::Ok, ImageFormat::JPEG, 5, 6},
        // Cut short before the size is known.
        {"png signature only", prefix(pngDeclaring(4, 4), 8),
         ImageHeaderStatus::Truncated, ImageFormat::PNG, 0, 0},
        {"png without its IHDR CRC", prefix(pngDeclaring(4, 4), 32),
         ImageHeaderStatus::Truncated, ImageFormat::PNG, 0, 0},
        {"png's first bytes", {0x89, 'P'}, ImageHeaderStatus::Truncated, ImageFormat::PNG, 0, 0},
        {"jpeg SOI only", kSoi, ImageHeaderStatus::Truncated, ImageFormat::JPEG, 0, 0},
        {"jpeg inside a segment", concat({kSoi, {0xFF, 0xE1, 0x40, 0}, Bytes(100, 0)}), ImageHeaderStatus::Truncated,
         ImageFormat::JPEG, 0, 0},
        {"jpeg frame cut", prefix(jpegDeclaring(9, 9), 26),
         ImageHeaderStatus::Truncated, ImageFormat::JPEG, 0, 0},
        // What the decoders refuse.
        {"png first chunk not IHDR", pngWith(12, 'i'), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png IHDR length", pngWith(11, 14), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png width 0", pngDeclaring(0, 5), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png width 2^31", pngDeclaring(0x80000000u, 5), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png depth 3", pngWith(24, 3), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png colour type 5", pngWith(25, 5), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"png interlace 2", pngWith(28, 2), ImageHeaderStatus::Corrupt, ImageFormat::PNG, 0, 0},
        {"jpeg height from a line count", concat({kSoi, frame(0xC0, 8, 0)}), ImageHeaderStatus::Corrupt,
         ImageFormat::JPEG, 0, 0},
        {"jpeg scan before its frame", concat({kSoi, {0xFF, 0xDA, 0, 2}, frame(0xC0, 8, 8)}),
         ImageHeaderStatus::Corrupt, ImageFormat::JPEG, 0, 0},
        {"jpeg EOI before its frame", concat({kSoi, {0xFF, 0xD9}, frame(0xC0, 8, 8)}), ImageHeaderStatus::Corrupt,
         ImageFormat::JPEG, 0, 0},
        {"jpeg segment length 1", concat({kSoi, {0xFF, 0xE0, 0, 1}, frame(0xC0, 8, 8)}), ImageHeaderStatus::Corrupt,
         ImageFormat::JPEG, 0, 0},
        {"jpeg unknown marker", concat({kSoi, {0xFF, 0x02, 0, 2}, frame(0xC0, 8, 8)}), ImageHeaderStatus::Corrupt,
         ImageFormat::JPEG, 0, 0},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, ImageHeaderStatus::UnknownFormat, ImageFormat::Unknown, 0, 0},
        {"empty", {}, ImageHeaderStatus::UnknownFormat, ImageFormat::Unknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so a size read for one row cannot carry over into the next.
        ImageHeader h;
        // The empty row passes size 0, and data() of an empty vector may be null, so the reader
        // must look at the size before the bytes.
        EXPECT_EQ(readImageHeader(c.bytes.data(), c.bytes.size(), h), c.status);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.width, c.w);
        EXPECT_EQ(h.height, c.h);
    }
}

// The limit is inclusive: 8192 x 8192 is exactly 67108864 and passes, while 8193 x 8192 is 8192
// pixels over. The side limit is separate, since 1 x 32768 is far below the pixel limit and is
// still refused.
TEST(ImageHeaderTest, RefusesPastThePixelLimitOrACairoSide) {
    struct Case {
        Bytes bytes;
        uint64_t maxPixels;
        ImageHeaderStatus status;
        // Null skips the text check. In that row both sides are 2^31-1, whose product would wrap
        // to 1 in 32 bits and pass as tiny.
        const char* problem;
    };
    const Case cases[] = {
        {pngDeclaring(20000, 20000), kMaxImagePixels, ImageHeaderStatus::TooLarge,
         "the PNG declares 20000 x 20000 pixels, more than the limit of 67108864 pixels"},
        {jpegDeclaring(20000, 20000), kMaxImagePixels, ImageHeaderStatus::TooLarge,
         "the JPEG declares 20000 x 20000 pixels, more than the limit of 67108864 pixels"},
        {pngDeclaring(8192, 8192), kMaxImagePixels, ImageHeaderStatus::Ok, ""},
        {pngDeclaring(7680, 4320), kMaxImagePixels, ImageHeaderStatus::Ok, ""},  // 8K UHD
        {pngDeclaring(8193, 8192), kMaxImagePixels, ImageHeaderStatus::TooLarge,
         "the PNG declares 8193 x 8192 pixels, more than the limit of 67108864 pixels"},
        {pngDeclaring(32767, 1), kMaxImagePixels, ImageHeaderStatus::Ok, ""},
        {jpegDeclaring(1, 32768), kMaxImagePixels, ImageHeaderStatus::TooLarge,
         "the JPEG declares 1 x 32768 pixels, more than the limit of 32767 a side"},
        // The product of two large sides does not wrap.
        {pngDeclaring(0x7FFFFFFF, 0x7FFFFFFF), kMaxImagePixels, ImageHeaderStatus::TooLarge, nullptr},
        {jpegDeclaring(11, 10), 100, ImageHeaderStatus::TooLarge,
         "the JPEG declares 11 x 10 pixels, more than the limit of 100 pixels"},
        {jpegDeclaring(10, 10), 100, ImageHeaderStatus::Ok, ""},
        {Bytes{0x89, 'P', 'N', 'G'}, kMaxImagePixels, ImageHeaderStatus::Truncated, "the PNG ends before its size"},
        {pngWith(12, 'i'), kMaxImagePixels, ImageHeaderStatus::Corrupt, "the PNG header is damaged"},
        {Bytes{'B', 'M'}, kMaxImagePixels, ImageHeaderStatus::UnknownFormat, "not a PNG or JPEG image"},
    };
    for (const Case& c : cases) {
        ImageHeader h;
        const ImageHeaderStatus status = checkImageHeader(c.bytes.data(), c.bytes.size(), h, c.maxPixels);
        // Comes after the check because the trace prints the size that the check wrote into h.
        SCOPED_TRACE(std::to_string(h.width) + " x " + std::to_string(h.height));
        EXPECT_EQ(status, c.status) << imageHeaderStatusName(status);
        if (c.problem) {
            // The text is built from h, so a TooLarge answer must still leave the declared sides
            // there.
            EXPECT_EQ(imageHeaderProblem(status, h, c.maxPixels), c.problem);
        }
    }
}
