#include "platform/ui/video_picture.h"

#include <cairo.h>

#include <cstring>
#include <vector>

namespace kxp {

int VideoPicture::rowBytes(int width) {
    return (width + kRowAlignPixels - 1) / kRowAlignPixels * kRowAlignPixels * 4;
}

size_t VideoPicture::bufferBytes(int width, int rows) {
    return size_t(rowBytes(width)) * size_t(rows > 0 ? rows : 0) + kTailBytes;
}

bool PixelFrame::isValid() const {
    if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    if (stride < width * 4) return false;
    return byteCount >= size_t(stride) * size_t(height - 1) + size_t(width) * 4;
}

std::shared_ptr<BGRAPicture> BGRAPicture::create(PixelFrame frame) {
    if (!frame.isValid()) return nullptr;
    if (frame.stride % 4 != 0) {
        // Cairo wants rows on 4-byte boundaries: repacked.
        auto packed = std::make_shared<std::vector<uint8_t>>(size_t(frame.width) * 4 * size_t(frame.height));
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(packed->data() + size_t(y) * size_t(frame.width) * 4,
                        frame.pixels.get() + size_t(y) * size_t(frame.stride), size_t(frame.width) * 4);
        frame = PixelFrame{frame.width, frame.height, frame.width * 4, packed->size(),
                           std::shared_ptr<const uint8_t>(packed, packed->data())};
    }
    return std::make_shared<BGRAPicture>(std::move(frame));
}

bool BGRAPicture::drawRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const {
    if (!frame_.isValid() || dstWidth <= 0 || dstHeight <= 0 || y0 < 0 || y1 > dstHeight || y0 >= y1 || !out) return false;
    // Cairo only reads from a source surface; RGB24 is the same bytes with
    // the alpha byte ignored, so the result comes out opaque.
    cairo_surface_t* src = cairo_image_surface_create_for_data(const_cast<uint8_t*>(frame_.pixels.get()),
                                                               CAIRO_FORMAT_RGB24, frame_.width, frame_.height,
                                                               frame_.stride);
    cairo_surface_t* dst = cairo_image_surface_create_for_data(out, CAIRO_FORMAT_ARGB32, dstWidth, y1 - y0, stride);
    bool ok = cairo_surface_status(src) == CAIRO_STATUS_SUCCESS && cairo_surface_status(dst) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_t* cr = cairo_create(dst);
        // The whole picture's mapping, moved up by y0: a row's pixels are
        // those of drawing every row at once.
        cairo_translate(cr, 0, -y0);
        cairo_scale(cr, double(dstWidth) / frame_.width, double(dstHeight) / frame_.height);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_t* p = cairo_get_source(cr);
        // Pad so that scaled edges are not blended with transparent black.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(dst);
    }
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    return ok;
}

}  // namespace kxp
