#include "engine/ffmpeg/decoded_picture.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace kxe::ff {

std::atomic<uint64_t> DecodedPicture::conversions_{0};

SwsPtr ScalerCache::take(const Key& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (!(it->key == key)) continue;
            SwsPtr sws = std::move(it->sws);
            idle_.erase(std::next(it).base());
            return sws;
        }
    }
    // Same size: no scaling, so the cheapest filter does (and converts
    // exactly as the full-size picture always has).
    const bool same = key.srcWidth == key.dstWidth && key.srcHeight == key.dstHeight;
    const AVPixelFormat written = key.written();
    // YUV scaled to YUV is only scaled: read as plain 4:2:0 (the range stays
    // as it is) and given no colours, which would make swscale convert
    // between matrices.
    const bool yuvOut = written == AV_PIX_FMT_YUV422P;
    const auto format = yuvOut ? AV_PIX_FMT_YUV420P : static_cast<AVPixelFormat>(key.format);
    SwsPtr sws(sws_getContext(key.srcWidth, key.srcHeight, format, key.dstWidth, key.dstHeight, written,
                              same ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr));
    PictureColour colour;
    colour.matrix = key.matrix;
    colour.fullRange = key.fullRange;
    if (sws && !yuvOut && !applyColour(sws.get(), colour, format)) return nullptr;
    return sws;
}

void ScalerCache::give(const Key& key, SwsPtr sws) {
    if (!sws) return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(Entry{key, std::move(sws)});
    if (idle_.size() > kMaxIdle) idle_.erase(idle_.begin());
}

size_t ScalerCache::idleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

std::shared_ptr<DecodedPicture> DecodedPicture::create(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache,
                                                       kxp::PictureShape shape, const ColourTags& stream) {
    if (!frame || !cache || frame->width <= 0 || frame->height <= 0) return nullptr;
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedInput(fmt)) return nullptr;
    const PictureColour colour =
        PictureColour::resolve(ColourTags::of(*frame), stream, frame->width, frame->height, fmt);
    return std::make_shared<DecodedPicture>(std::move(frame), pts, std::move(cache), shape, colour);
}

DecodedPicture::DecodedPicture(FramePtr frame, double pts, std::shared_ptr<ScalerCache> cache,
                               kxp::PictureShape shape, const PictureColour& colour)
    : VideoFrame(frame->width, frame->height, pts, shape),
      frame_(std::move(frame)),
      cache_(std::move(cache)),
      colour_(colour),
      frameRef_(frame_.get(), [](const AVFrame*) {}) {}

bool DecodedPicture::yuvPlanes(kxp::YUVPlanes& out) const {
    const auto fmt = static_cast<AVPixelFormat>(frame_->format);
    if ((fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P) || colour_.hdr()) return false;
    const bool bt601 = colour_.matrix == AVCOL_SPC_SMPTE170M || colour_.matrix == AVCOL_SPC_BT470BG;
    if (colour_.fullRange) {
        if (!bt601) return false;  // the only full-range matrix displays convert is JPEG's
        out.matrix = kxp::YUVMatrix::BT601FullRange;
    } else if (bt601) {
        out.matrix = kxp::YUVMatrix::BT601;
    } else if (colour_.matrix == AVCOL_SPC_BT709) {
        out.matrix = kxp::YUVMatrix::BT709;
    } else {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        out.data[i] = frame_->data[i];
        out.pitch[i] = frame_->linesize[i];
        if (!out.data[i] || out.pitch[i] <= 0) return false;  // flipped or missing planes
    }
    out.width = frame_->width;
    out.height = frame_->height;
    return true;
}

std::shared_ptr<const AVFrame> DecodedPicture::source(int dstWidth, int dstHeight, PictureColour& colour) const {
    colour = colour_;
    if (!colour_.hdr()) return frameRef_;
    const bool smaller = dstWidth <= width && dstHeight <= height;
    const int w = smaller ? dstWidth : width, h = smaller ? dstHeight : height;
    std::lock_guard<std::mutex> lock(toneMutex_);
    std::shared_ptr<const AVFrame> toned;
    for (const auto& t : toned_)
        if (t->width == w && t->height == h) toned = t;
    if (!toned && !toneFailed_) {
        FramePtr made = cache_->toneMaps().map(*frame_, colour_, w, h);
        toneFailed_ = !made;
        if (made) {
            toned = std::shared_ptr<const AVFrame>(made.release(), FrameDeleter());
            toned_.push_back(toned);
            if (toned_.size() > kTonedSizes) toned_.erase(toned_.begin());
        }
    }
    // Without the filters the picture is still shown, by its matrix alone.
    if (!toned) return frameRef_;
    colour = PictureColour{AVCOL_SPC_BT709, true};
    return toned;
}

namespace {

void keepBuffer(void*, uint8_t*) {}

// Rows per pass through the planar scratch, which stays small however tall
// the band (a whole picture may be one).
constexpr int kPlanarRows = 64;

// One row of G, B and R planes as opaque BGRA.
void interleaveRow(const uint8_t* g, const uint8_t* b, const uint8_t* r, uint8_t* out, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xff));
    for (; x + 16 <= width; x += 16) {
        const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i bgLo = _mm_unpacklo_epi8(bv, gv), bgHi = _mm_unpackhi_epi8(bv, gv);
        const __m128i raLo = _mm_unpacklo_epi8(rv, opaque), raHi = _mm_unpackhi_epi8(rv, opaque);
        auto* o = reinterpret_cast<__m128i*>(out + 4 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
#endif
    for (; x < width; ++x) {
        out[4 * x] = b[x];
        out[4 * x + 1] = g[x];
        out[4 * x + 2] = r[x];
        out[4 * x + 3] = 0xff;
    }
}

// swscale writes into a destination frame as a whole: `dst`'s planes start
// y0 rows before the bytes that rows [y0, y0 + rows) go to.
bool scaleRows(SwsContext* sws, const AVFrame& src, AVFrame& dst, int y0, int rows) {
    // The caller owns the bytes; the reference only tells swscale they exist.
    av_buffer_unref(&dst.buf[0]);
    dst.buf[0] = av_buffer_create(dst.data[0] + static_cast<ptrdiff_t>(y0) * dst.linesize[0],
                                  static_cast<size_t>(rows) * dst.linesize[0], keepBuffer, nullptr, 0);
    if (!dst.buf[0]) return false;
    int ret = sws_frame_start(sws, &dst, &src);
    if (ret >= 0) ret = sws_send_slice(sws, 0, static_cast<unsigned>(src.height));
    if (ret >= 0) ret = sws_receive_slice(sws, static_cast<unsigned>(y0), static_cast<unsigned>(rows));
    sws_frame_end(sws);
    return ret >= 0;
}

}  // namespace

bool DecodedPicture::convertSlice(SwsContext* sws, const ScalerCache::Key& key, const AVFrame& src, int y0, int rows,
                                  uint8_t* out, int stride) const {
    const AVPixelFormat written = key.written();
    const int dstWidth = key.dstWidth, dstHeight = key.dstHeight;
    FramePtr dst = makeFrame();
    if (!dst) return false;
    dst->width = dstWidth;
    dst->height = dstHeight;
    dst->format = written;
    if (written == AV_PIX_FMT_BGRA) {
        dst->data[0] = out - static_cast<ptrdiff_t>(y0) * stride;
        dst->linesize[0] = stride;
        return scaleRows(sws, src, *dst, y0, rows);
    }
    if (written == AV_PIX_FMT_YUV422P) return convertViaYuv(sws, key, src, y0, rows, out, stride);
    // Planar RGB: a few rows at a time into planes of their own (G, B, R),
    // then interleaved into out.
    const int planeStride = (dstWidth + 63) & ~63;
    const int chunk = std::min(rows, kPlanarRows);
    const size_t planeBytes = static_cast<size_t>(planeStride) * chunk;
    // Left uninitialised: swscale writes every byte that is read.
    std::unique_ptr<uint8_t[]> planes(new (std::nothrow) uint8_t[planeBytes * 3]);
    if (!planes) return false;
    for (int c0 = y0; c0 < y0 + rows; c0 += chunk) {
        const int n = std::min(chunk, y0 + rows - c0);
        for (int p = 0; p < 3; ++p) {
            dst->data[p] = planes.get() + p * planeBytes - static_cast<ptrdiff_t>(c0) * planeStride;
            dst->linesize[p] = planeStride;
        }
        if (!scaleRows(sws, src, *dst, c0, n)) return false;
        for (int y = 0; y < n; ++y) {
            const size_t at = static_cast<size_t>(y) * planeStride;
            interleaveRow(planes.get() + at, planes.get() + planeBytes + at, planes.get() + 2 * planeBytes + at,
                          out + static_cast<size_t>(c0 - y0 + y) * stride, dstWidth);
        }
    }
    return true;
}

std::shared_ptr<const AVFrame> DecodedPicture::scaledPlanes(SwsContext* sws, const AVFrame& src, int width,
                                                          int height) const {
    std::lock_guard<std::mutex> lock(scaledMutex_);
    if (scaled_ && scaled_->width == width && scaled_->height == height) return scaled_;
    FramePtr made = makeFrame();
    if (!made) return nullptr;
    made->width = width;
    made->height = height;
    made->format = AV_PIX_FMT_YUV422P;
    // Whole, in one call: swscale 5.1 mislays slices of a YUV destination.
    if (av_frame_get_buffer(made.get(), 0) < 0 ||
        sws_scale(sws, src.data, src.linesize, 0, src.height, made->data, made->linesize) != height)
        return nullptr;
    scaled_ = std::shared_ptr<const AVFrame>(made.release(), FrameDeleter());
    return scaled_;
}

bool DecodedPicture::convertViaYuv(SwsContext* sws, const ScalerCache::Key& scaled, const AVFrame& src, int y0,
                                   int rows, uint8_t* out, int stride) const {
    // Scaled once as 4:2:2 planes at the drawn size (the first band to ask
    // does it, the others wait), each band's rows then converted by
    // swscale's unscaled converter.
    const int w = scaled.dstWidth, h = scaled.dstHeight;
    const std::shared_ptr<const AVFrame> planes = scaledPlanes(sws, src, w, h);
    const ScalerCache::Key key{w, h, AV_PIX_FMT_YUV422P, w, h, scaled.matrix, scaled.fullRange};
    SwsPtr toBgra = cache_->take(key);
    FramePtr bgra = makeFrame();
    if (!planes || !toBgra || !bgra) return false;
    bgra->width = w;
    bgra->height = h;
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->linesize[0] = stride;
    // The converter writes rows in pairs from the slice's first (the first
    // one's chroma for both): an odd last row comes with one more, into a
    // buffer of its own (the planes have rows to spare below).
    std::vector<uint8_t> odd;
    uint8_t* to = out;
    if (rows & 1) {
        odd.resize(bufferBytes(w, rows + 1));
        to = odd.data();
    }
    bgra->data[0] = to - static_cast<ptrdiff_t>(y0) * stride;
    const bool ok = scaleRows(toBgra.get(), *planes, *bgra, y0, rows);
    if (ok && (rows & 1))
        std::memcpy(out, odd.data(), static_cast<size_t>(stride) * (rows - 1) + static_cast<size_t>(w) * 4);
    cache_->give(key, std::move(toBgra));
    return ok;
}

bool DecodedPicture::convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const {
    ++conversions_;
    if (dstWidth <= 0 || dstHeight <= 0 || y0 < 0 || y1 > dstHeight || y0 >= y1 || !out ||
        stride < rowBytes(dstWidth))
        return false;
    PictureColour colour;
    const std::shared_ptr<const AVFrame> held = source(dstWidth, dstHeight, colour);
    const AVFrame& src = *held;
    const ScalerCache::Key key{src.width, src.height, src.format, dstWidth, dstHeight, colour.matrix, colour.fullRange};
    SwsPtr sws = cache_->take(key);
    if (!sws) return false;
    // Slices start on rows that swscale asks for, and that the chroma rows
    // divide: the same-size converters take chroma rows in pairs counted
    // from the slice's first row.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src.format));
    const int align = std::max(static_cast<int>(sws_receive_slice_alignment(sws.get())), 1 << desc->log2_chroma_h);
    auto down = [&](int y) { return y / align * align; };
    auto up = [&](int y) { return std::min(dstHeight, (y + align - 1) / align * align); };
    // Rows off the alignment are converted with their neighbours into a
    // buffer of their own and copied.
    auto viaScratch = [&](int s0, int s1) {
        const int scratchStride = rowBytes(dstWidth);
        std::vector<uint8_t> scratch(bufferBytes(dstWidth, s1 - s0));
        if (!convertSlice(sws.get(), key, src, s0, s1 - s0, scratch.data(), scratchStride))
            return false;
        for (int y = std::max(y0, s0); y < std::min(y1, s1); ++y)
            std::memcpy(out + static_cast<size_t>(y - y0) * stride,
                        scratch.data() + static_cast<size_t>(y - s0) * scratchStride, static_cast<size_t>(dstWidth) * 4);
        return true;
    };
    const int a = up(y0), b = y1 == dstHeight ? y1 : down(y1);
    bool ok = true;
    if (a >= b) {
        ok = viaScratch(down(y0), up(y1));
    } else {
        if (y0 < a) ok = viaScratch(a - align, a);
        ok = ok && convertSlice(sws.get(), key, src, a, b - a, out + static_cast<size_t>(a - y0) * stride, stride);
        if (ok && b < y1) ok = viaScratch(b, up(y1));
    }
    cache_->give(key, std::move(sws));
    return ok;
}

}  // namespace kxe::ff
