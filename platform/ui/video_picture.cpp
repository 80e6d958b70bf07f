#include "platform/ui/video_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kxp {

WholePicture::WholePicture(int width, int height) : width(width), height(height) {
    // Whole blocks of 16 rows: converters take chroma rows in pairs and
    // slices from rows they align to, so a band starts where they can.
    const int rows = ((height + kBands - 1) / kBands + 15) / 16 * 16;
    for (int y = 0; y < height; y += rows) {
        Band b;
        b.y0 = y;
        b.y1 = std::min(height, y + rows);
        bands_.push_back(std::move(b));
    }
}

bool WholePicture::fill(const VideoPicture& picture) {
    const int stride = VideoPicture::rowBytes(width);
    for (int i; (i = next_.fetch_add(1)) < int(bands_.size());) {
        Band& b = bands_[size_t(i)];
        b.pixels.reset(new uint8_t[VideoPicture::bufferBytes(width, b.y1 - b.y0)]);
        const bool ok = picture.drawRows(width, height, b.y0, b.y1, b.pixels.get(), stride);
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed_ || !ok;
        if (++done_ == int(bands_.size())) finished_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_ == int(bands_.size()); });
    return !failed_;
}

CGSize VideoPicture::shownSize() const {
    const PictureShape s = shape();
    return CGSize{s.shownWidth(width(), height()), s.shownHeight(width(), height())};
}

std::shared_ptr<const WholePicture> VideoPicture::drawnWhole(int width, int height) const {
    if (width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<WholePicture> whole;
    {
        std::lock_guard<std::mutex> lock(wholeMutex_);
        if (!whole_ || whole_->width != width || whole_->height != height)
            whole_ = std::make_shared<WholePicture>(width, height);
        whole = whole_;
    }
    return whole->fill(*this) ? whole : nullptr;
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

namespace {
// Where a destination pixel's centre falls between two source pixels, with
// the weight of the second in 1/256.
struct Tap {
    int first, second;
    uint32_t weight;
};
Tap tapFor(int d, int destination, int source) {
    const double s = (d + 0.5) * source / destination - 0.5;
    if (s <= 0) return {0, 0, 0};
    if (s >= source - 1) return {source - 1, source - 1, 0};
    const int i = int(s);
    return {i, i + 1, uint32_t(std::lround((s - i) * 256))};
}
}  // namespace

// Bilinear, each row from its own position alone, so that bands drawn apart
// match one pass (Cairo's scaler steps from the first row it draws).
bool BGRAPicture::drawRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const {
    if (!frame_.isValid() || dstWidth <= 0 || dstHeight <= 0 || y0 < 0 || y1 > dstHeight || y0 >= y1 || !out ||
        stride < dstWidth * 4)
        return false;
    std::vector<Tap> columns(static_cast<size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x) columns[size_t(x)] = tapFor(x, dstWidth, frame_.width);
    const uint8_t* pixels = frame_.pixels.get();
    // Two channels at a time in the 16-bit lanes of a word (B and R, G and
    // A): a weight of at most 256 keeps every lane below 65536.
    auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
        const uint32_t lo = ((a & 0x00ff00ffu) * (256 - w) + (b & 0x00ff00ffu) * w) >> 8;
        const uint32_t hi = (((a >> 8) & 0x00ff00ffu) * (256 - w) + ((b >> 8) & 0x00ff00ffu) * w) >> 8;
        return (lo & 0x00ff00ffu) | ((hi & 0x00ff00ffu) << 8);
    };
    for (int y = y0; y < y1; ++y) {
        const Tap r = tapFor(y, dstHeight, frame_.height);
        const uint8_t* a = pixels + size_t(r.first) * size_t(frame_.stride);
        const uint8_t* b = pixels + size_t(r.second) * size_t(frame_.stride);
        uint8_t* o = out + size_t(y - y0) * size_t(stride);
        for (int x = 0; x < dstWidth; ++x) {
            const Tap& c = columns[size_t(x)];
            uint32_t a0, a1, b0, b1;
            std::memcpy(&a0, a + size_t(c.first) * 4, 4);
            std::memcpy(&a1, a + size_t(c.second) * 4, 4);
            std::memcpy(&b0, b + size_t(c.first) * 4, 4);
            std::memcpy(&b1, b + size_t(c.second) * 4, 4);
            const uint32_t v = mix(mix(a0, a1, c.weight), mix(b0, b1, c.weight), r.weight) | 0xff000000u;
            std::memcpy(o + size_t(x) * 4, &v, 4);
        }
    }
    return true;
}

}  // namespace kxp
