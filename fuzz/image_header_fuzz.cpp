// libFuzzer target for the image header reader: any bytes. It never reads
// past the end; an answer for a prefix of the bytes is either "cut short"
// or the answer for the whole; the limit check agrees with the size read;
// and where libpng or libjpeg read a header themselves, the reader saw the
// same size (a decoder must never allocate for a size the check did not see).
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <setjmp.h>

#include "platform/ui/image_header.h"

using namespace kxp;

namespace {

void fatal(const char* what, const ImageHeader& h) {
    std::fprintf(stderr, "image_header_fuzz: %s (%s %u x %u)\n", what, imageFormatName(h.format), h.width, h.height);
    std::abort();
}

bool same(const ImageHeader& a, const ImageHeader& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// libjpeg's own reading of the header: false when it refuses the bytes.
bool libjpegSize(const uint8_t* data, size_t size, uint32_t& w, uint32_t& h) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    w = cinfo.image_width;
    h = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct PngCursor {
    const uint8_t* data;
    size_t size, at;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* c = static_cast<PngCursor*>(png_get_io_ptr(png));
    if (length > c->size - c->at) png_error(png, "end of data");
    std::memcpy(out, c->data + c->at, length);
    c->at += length;
}

void pngQuiet(png_structp, png_const_charp) {}
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's own reading of the header: false when it refuses the bytes.
bool libpngSize(const uint8_t* data, size_t size, uint32_t& w, uint32_t& h) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    PngCursor cursor{data, size, 0};
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &cursor, pngRead);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so that AddressSanitizer sees any read past the end.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(bytes, data, size);

    ImageHeader whole;
    const ImageHeaderStatus status = readImageHeader(bytes, size, whole);
    if (status == ImageHeaderStatus::TooLarge) fatal("the reader judged the limit", whole);
    if (status == ImageHeaderStatus::Ok) {
        if (whole.format == ImageFormat::Unknown || whole.width == 0 || whole.height == 0) fatal("an empty size", whole);
        if (whole.format == ImageFormat::JPEG && (whole.width > 65535 || whole.height > 65535))
            fatal("a JPEG side past 16 bits", whole);
        if (whole.width > 0x7FFFFFFFu || whole.height > 0x7FFFFFFFu) fatal("a side past 31 bits", whole);
    } else if (imageHeaderProblem(status, whole).empty()) {
        fatal("a refusal without a reason", whole);
    }

    // Shorter prefixes (all of the first 64, then a few): cut short, or the same answer.
    for (size_t n = 1; n < size; n = n < 64 ? n + 1 : n + (size - n + 1) / 2) {
        ImageHeader part;
        const ImageHeaderStatus s = readImageHeader(bytes, n, part);
        if (s != ImageHeaderStatus::Truncated && (s != status || !same(part, whole)))
            fatal("a prefix answered other than the whole", part);
    }

    ImageHeader checked;
    const ImageHeaderStatus c = checkImageHeader(bytes, size, checked, 1u << 20);
    const bool within = whole.width <= kMaxImageSide && whole.height <= kMaxImageSide &&
                        uint64_t(whole.width) * whole.height <= (1u << 20);
    if (status == ImageHeaderStatus::Ok ? c != (within ? ImageHeaderStatus::Ok : ImageHeaderStatus::TooLarge)
                                        : c != status)
        fatal("the check disagrees with the size read", checked);

    uint32_t w = 0, h = 0;
    if (whole.format == ImageFormat::JPEG && libjpegSize(bytes, size, w, h)) {
        // A refusal as damaged is safe; anything else must be the size libjpeg allocates for.
        if (status != ImageHeaderStatus::Corrupt && (status != ImageHeaderStatus::Ok || w != whole.width || h != whole.height))
            fatal("libjpeg read another size", whole);
    }
    if (whole.format == ImageFormat::PNG && libpngSize(bytes, size, w, h)) {
        if (status != ImageHeaderStatus::Ok || w != whole.width || h != whole.height) fatal("libpng read another size", whole);
    }
    std::free(bytes);
    return 0;
}
