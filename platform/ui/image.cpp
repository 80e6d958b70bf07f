/*
 * Finds image files in resource folders, decodes PNG and JPEG bytes into cairo ARGB32 surfaces,
 * and lets callers draw into off-screen images. A lookup by name goes from bundle to candidate
 * files, file bytes, header check and decoder, and the resulting image is cached for the whole
 * process. Bundles, class-to-folder registrations and named images live in process-wide maps,
 * while drawing contexts sit on a stack per thread. Drawing needs a Begin first; the result has to
 * be fetched before the matching End, which destroys the context.
 */
#include "platform/ui/image.h"

#include <jpeglib.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/image_header.h"
#include "platform/ui/screen.h"

namespace kxp {

namespace {

// stat follows symbolic links, so a link to a folder counts. An empty or missing path gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Replaces `out` once the file is open; if opening fails, `out` keeps its old contents. After a
// read error it holds the part read so far and the result is false.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// An ARGB32 copy of any image surface (or the same one with a new reference).
cairo_surface_t* toARGB32(cairo_surface_t* s) {
    // Either way the caller owns exactly one reference and must release it; here the pixels stay
    // shared with `s`, below they are copied.
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return cairo_surface_reference(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

// Read position for readPngBytes; the vector is borrowed and must outlive the decode.
struct ReadCursor {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    // cairo wants the full length or an error, so a short read copies nothing. With 100 bytes and
    // `at` at 96, a request for 8 fails because 104 > 100.
    if (c->at + length > c->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, c->bytes->data() + c->at, length);
    c->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePngBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Returns a surface the caller owns, or nullptr. On failure cairo still hands back an error
// surface rather than null, hence the status check.
cairo_surface_t* decodePng(const std::vector<uint8_t>& bytes) {
    ReadCursor cursor{&bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPngBytes, &cursor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // PNGs without alpha may arrive in another cairo format; the rest of the code reads 4-byte
    // ARGB32 pixels. The conversion returns its own reference, so `s` is released in both cases.
    cairo_surface_t* argb = toARGB32(s);
    cairo_surface_destroy(s);
    return argb;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
    // Has to stay the first member: libjpeg keeps a pointer to `mgr`, and jpegErrorExit casts that
    // pointer back to JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Jumps back to the setjmp in decodeJpeg, which cleans up and returns nullptr. The jump buffer
// must be set before libjpeg gets a chance to fail.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(err->jump, 1);
}

// Replaces libjpeg's handler for warnings and trace messages, so recoverable damage in the data
// neither prints nor stops the decode.
void jpegQuiet(j_common_ptr, int) {}

// Returns an opaque ARGB32 surface the caller owns, or nullptr on any libjpeg error, size refusal
// or failed allocation.
cairo_surface_t* decodeJpeg(const std::vector<uint8_t>& bytes) {
    // Everything the error path must release is declared before setjmp.
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Volatile because it is assigned after setjmp; without that its value would be indeterminate
    // after the longjmp, and the error path could not tell whether there is a surface to release.
    cairo_surface_t* volatile surface = nullptr;
    // Zeroed first so that jpeg_destroy_decompress is harmless even when jpeg_create_decompress
    // itself fails. The error manager is set afterwards, since this would wipe it.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from the vector without copying, so `bytes` must stay unchanged until
    // the decode is over.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The header was checked already; libjpeg's own reading of it is the
    // last word before start_decompress allocates.
    if (cinfo.image_width > kMaxImageSide || cinfo.image_height > kMaxImageSide ||
        uint64_t(cinfo.image_width) * cinfo.image_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Must come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
    // which uses it. Greyscale files are expanded to three components; a colour space libjpeg
    // cannot turn into RGB ends in jpegErrorExit.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    // The row buffer and the pixel loop rely on exactly three bytes per pixel.
    if (w <= 0 || h <= 0 || w > int(kMaxImageSide) || h > int(kMaxImageSide) || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<JSAMPLE> row(size_t(w) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        auto* dst = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(stride));
        // Packs R, G, B under a full alpha byte in native byte order, as ARGB32 is defined: 0x12,
        // 0x34, 0x56 becomes 0xFF123456. With full alpha, premultiplied and plain colours are the
        // same.
        for (int x = 0; x < w; ++x)
            dst[x] = 0xFF000000u | (uint32_t(row[size_t(x) * 3]) << 16) | (uint32_t(row[size_t(x) * 3 + 1]) << 8) |
                     uint32_t(row[size_t(x) * 3 + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Counts decodes begun, including those that then fail. Relaxed order is enough because the count
// guards no other data.
std::atomic<uint64_t> decodesStarted{0};

// The one way from encoded bytes to pixels: no decoder sees bytes whose
// header declares more than the limit.
cairo_surface_t* decode(const std::vector<uint8_t>& bytes, std::string& error) {
    ImageHeader header;
    const ImageHeaderStatus status = checkImageHeader(bytes.data(), bytes.size(), header);
    if (status != ImageHeaderStatus::Ok) {
        error = imageHeaderProblem(status, header);
        return nullptr;
    }
    // Placed after the header check, so bytes refused there are not counted.
    decodesStarted.fetch_add(1, std::memory_order_relaxed);
    // Whatever the header check accepts that is not PNG goes to the JPEG decoder; a new accepted
    // format needs its own branch here.
    cairo_surface_t* s = header.format == ImageFormat::PNG ? decodePng(bytes) : decodeJpeg(bytes);
    if (!s) error = std::string("the ") + imageFormatName(header.format) + " could not be decoded";
    return s;
}

CGFloat scaleFromFileName(const std::string& path) {
    std::string name = lastPathComponent(path);
    if (name.find("@3x.") != std::string::npos) return 3;
    if (name.find("@2x.") != std::string::npos) return 2;
    return 1;
}

bool hasExtension(const std::string& name) {
    std::string last = lastPathComponent(name);
    size_t dot = last.rfind('.');
    // The dot needs text on both sides: "icon.png" passes, while ".icon" (dot at 0) and "icon."
    // (nothing after it) do not.
    return dot != std::string::npos && dot > 0 && dot + 1 < last.size();
}

std::string executableFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink does not terminate the string; the call above keeps one byte free for this.
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    // For "/app" the slash is at 0 and the result is empty, which still works once "/resources" is
    // appended.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The executable's "resources" folder; an installed program (bin/NAME)
// finds it as share/NAME/resources instead.
std::string defaultMainBundlePath() {
    const std::string beside = executableFolder() + "/resources";
    if (isDirectory(beside)) return beside;
    const std::string installed = executableFolder() + "/../share/" + applicationName() + "/resources";
    // When neither folder exists, the path beside the executable is returned anyway, and
    // mainBundle builds a bundle on it.
    return isDirectory(installed) ? installed : beside;
}

// Keyed by path as given, so asking twice for one path yields the same NSBundle object. Two
// spellings of a folder are two entries.
std::map<std::string, NSBundlePtr>& bundles() {
    static std::map<std::string, NSBundlePtr> cache;
    return cache;
}

// Holds paths rather than bundles, so the folder is looked up when bundleForClass runs, not at
// registration.
std::map<std::string, std::string>& classBundles() {
    static std::map<std::string, std::string> registry;
    return registry;
}

std::map<std::string, UIImagePtr>& namedImages() {
    static std::map<std::string, UIImagePtr> cache;
    return cache;
}

}  // namespace

// ---- NSBundle ----

NSBundlePtr NSBundle::mainBundle() {
    // Read on each call: a non-empty value wins over the default folder, and changing it later
    // selects a different bundle.
    const char* env = std::getenv("KX_MAIN_BUNDLE_PATH");
    std::string path = env && *env ? std::string(env) : defaultMainBundlePath();
    auto& cache = bundles();
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    // The main bundle exists even when its folder does not: lookups just miss.
    auto b = std::make_shared<NSBundle>(path);
    cache[path] = b;
    return b;
}

NSBundlePtr NSBundle::bundleWithPath(const std::string& path) {
    // Tested before the cache, so a folder that has since disappeared gives nullptr even if its
    // bundle is cached, and a main bundle without a folder is not returned here.
    if (!isDirectory(path)) return nullptr;
    auto& cache = bundles();
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    auto b = std::make_shared<NSBundle>(path);
    cache[path] = b;
    return b;
}

NSBundlePtr NSBundle::bundleForClass(const std::string& className) {
    auto& registry = classBundles();
    auto it = registry.find(className);
    if (it != registry.end()) {
        // A registered path that is no longer a folder falls through to the main bundle instead of
        // failing.
        if (auto b = bundleWithPath(it->second)) return b;
    }
    return mainBundle();
}

// An empty path removes the registration. The path is not checked here.
void NSBundle::registerBundlePathForClass(const std::string& className, const std::string& path) {
    if (path.empty())
        classBundles().erase(className);
    else
        classBundles()[className] = path;
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return "";
    // An empty type means `name` is already a full file name, which is how imageNamed calls this.
    std::string file = type.empty() ? name : name + "." + type;
    std::string full = pathByAppendingComponent(path_, file);
    return isFile(full) ? full : "";
}

// ---- UIImage ----

UIImage::UIImage(cairo_surface_t* surface, CGFloat scale) : surface_(surface), scale_(scale > 0 ? scale : 1) {}

// Releases the reference the constructor took over. The factories in this code each pass a surface
// reference they own.
UIImage::~UIImage() { cairo_surface_destroy(surface_); }

int UIImage::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int UIImage::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

UIImagePtr UIImage::imageWithSurface(cairo_surface_t* surface, CGFloat scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    // An ARGB32 surface is shared, not copied: if the caller goes on drawing into it, the image
    // changes too. The caller keeps its own reference.
    cairo_surface_t* argb = toARGB32(surface);
    return std::make_shared<UIImage>(argb, scale);
}

UIImagePtr UIImage::imageWithData(const std::vector<uint8_t>& bytes, CGFloat scale, std::string& error) {
    // Cleared so that a message from an earlier call cannot remain after a success.
    error.clear();
    cairo_surface_t* s = decode(bytes, error);
    if (!s) return nullptr;
    return std::make_shared<UIImage>(s, scale);
}

// Same as the form with `error`, but logs the reason. The other form stays silent so that
// imageWithContentsOfFile can log the path instead.
UIImagePtr UIImage::imageWithData(const std::vector<uint8_t>& bytes, CGFloat scale) {
    std::string error;
    UIImagePtr image = imageWithData(bytes, scale, error);
    if (!image) NSLog("image: no image from %zu bytes of data: %s", bytes.size(), error.c_str());
    return image;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    // An unreadable file gives nullptr without a log line; only a failed decode is logged here.
    if (!readFile(path, bytes)) return nullptr;
    std::string error;
    UIImagePtr image = imageWithData(bytes, scaleFromFileName(path), error);
    if (!image) NSLog("image: no image from %s: %s", path.c_str(), error.c_str());
    return image;
}

uint64_t UIImage::decodeCount() { return decodesStarted.load(std::memory_order_relaxed); }

// Copies the pixels, so the caller's buffer may go afterwards. The bytes are taken as they are and
// must already be premultiplied, as cairo's ARGB32 expects.
UIImagePtr UIImage::imageWithBGRA(int width, int height, int stride, const uint8_t* pixels, size_t byteCount,
                                  CGFloat scale) {
    // cairo image surfaces go no further than 32767 pixels a side. The limit also keeps width * 4
    // well inside an int.
    if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    // The last row needs no padding: 3 x 2 pixels at stride 16 need 16 + 12 = 28 bytes, not 32.
    if (stride < width * 4 || byteCount < size_t(stride) * size_t(height - 1) + size_t(width) * 4) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstStride = cairo_image_surface_get_stride(s);
    // Copied row by row because cairo chooses its own stride, which may differ from the caller's.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * size_t(dstStride), pixels + size_t(y) * size_t(stride), size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    return std::make_shared<UIImage>(s, scale);
}

// Returns rows packed at width * 4 bytes, without cairo's padding and still premultiplied.
std::vector<uint8_t> UIImage::bgraPixels() const {
    cairo_surface_flush(surface_);
    const int w = pixelWidth(), h = pixelHeight(), stride = cairo_image_surface_get_stride(surface_);
    const unsigned char* src = cairo_image_surface_get_data(surface_);
    std::vector<uint8_t> out(size_t(w) * 4 * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(w) * 4, src + size_t(y) * size_t(stride), size_t(w) * 4);
    return out;
}

// Gives 0xAARRGGBB, premultiplied: half-transparent red reads as 0x80800000. Outside the image the
// result is 0, the same as a fully transparent pixel.
uint32_t UIImage::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* row = cairo_image_surface_get_data(surface_) + size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

std::vector<uint8_t> UIImage::pngData() const {
    std::vector<uint8_t> out;
    // Output written before a failure is dropped, so an empty result means failure; writePNG
    // depends on that.
    if (cairo_surface_write_to_png_stream(surface_, writePngBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

bool UIImage::writePNG(const std::string& path) const {
    std::vector<uint8_t> bytes = pngData();
    if (bytes.empty() || path.empty()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A zero result from the writer is taken as success.
    return writeFileAtomically(path, text, AtomicReplace::Replace, 0644) == 0;
}

UIImagePtr UIImage::imageNamed(const std::string& name) { return imageNamed(name, NSBundle::mainBundle()); }

UIImagePtr UIImage::imageNamed(const std::string& name, const NSBundlePtr& bundle) {
    if (name.empty()) return nullptr;
    // A null bundle means the main one.
    NSBundlePtr b = bundle ? bundle : NSBundle::mainBundle();
    // Rounded to a whole number because file suffixes are whole: a scale of 1.5 looks for @2x
    // first.
    const int screenScale = std::max(1, int(std::lround(UIScreen::mainScreen().scale())));
    // The screen scale is part of the key because it decides which file is chosen; without it, a
    // changed scale would keep returning the old pick.
    std::string key = b->bundlePath() + '\n' + name + '\n' + std::to_string(screenScale);
    auto& cache = namedImages();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    // The screen's own scale first, then the smaller ones down to the plain
    // file, then the larger ones (at scale 2: @2x, plain, @3x).
    std::vector<std::string> candidates;
    // A name with an extension is tried exactly as written, with no scale variants.
    if (hasExtension(name)) {
        candidates.push_back(name);
    } else {
        // Capped at the largest suffix tried. Scale 3 gives @3x, @2x, plain; scale 1 gives plain,
        // @2x, @3x.
        const int own = std::min(screenScale, 3);
        for (int s = own; s >= 2; --s) candidates.push_back(name + "@" + std::to_string(s) + "x.png");
        candidates.push_back(name + ".png");
        for (int s = own + 1; s <= 3; ++s) candidates.push_back(name + "@" + std::to_string(s) + "x.png");
    }
    for (const auto& file : candidates) {
        std::string path = b->pathForResource(file, "");
        if (path.empty()) continue;
        // A file that exists but does not decode is passed over, and the next candidate is tried.
        if (auto image = imageWithContentsOfFile(path)) {
            cache[key] = image;
            return image;
        }
    }
    // Once per name and bundle: a missing picture otherwise shows as nothing.
    static std::set<std::string> missesSaid;
    if (missesSaid.insert(key).second)
        NSLog("image: error: no image named \"%s\" in the bundle %s", name.c_str(), b->bundlePath().c_str());
    // Misses are not cached, so a file added later is found by the next call.
    return nullptr;
}

// Images still held elsewhere stay alive; the next imageNamed reads the file again. The record of
// logged misses is kept.
void UIImage::clearNamedImageCache() {
    namedImages().clear();
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImagePtr& image) {
    return image ? image->pngData() : std::vector<uint8_t>{};
}

// ---- the image drawing context ----

namespace {

struct ImageContext {
    cairo_surface_t* surface = nullptr;
    std::unique_ptr<CairoDrawContext> draw;
    CGFloat scale = 1;
    // Belongs to this context alone: a nested Begin starts at black again, and End brings back the
    // outer context's colour.
    UIColorPtr fill = UIColor::blackColor();
    ~ImageContext() {
        // The draw context must go before the surface it draws on is released; left to itself, the
        // member would be destroyed only after this body.
        draw.reset();
        if (surface) cairo_surface_destroy(surface);
    }
};

// Each thread has its own stack of contexts, as on the platform.
std::vector<std::unique_ptr<ImageContext>>& contextStack() {
    // Holding contexts by unique_ptr keeps their addresses fixed when the vector grows, so a
    // DrawContext pointer stays valid through nested Begins.
    thread_local std::vector<std::unique_ptr<ImageContext>> stack;
    return stack;
}

ImageContext* currentImageContext() {
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back().get();
}

}  // namespace

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    // Written as a negation so that NaN also falls back to the screen's scale.
    if (!(scale > 0)) scale = UIScreen::mainScreen().scale();
    if (!(scale > 0)) scale = 1;
    // Rounded up so that a partial pixel still has room: 10.2 x 5 points at scale 2 give 20.4 and
    // 10, hence 21 x 10 pixels. Negative sizes become 0 and end up in the 1 x 1 case.
    double pw = std::ceil(std::max(0.0, size.width) * scale), ph = std::ceil(std::max(0.0, size.height) * scale);
    // A context always exists after Begin, so End and Get stay balanced; a
    // size the platform refuses gives a 1 x 1 one (logged).
    if (!(pw >= 1 && ph >= 1 && pw <= 32767 && ph <= 32767)) {
        NSLog("image context: no room for size {%g, %g} at scale %g; using 1 x 1 pixel", size.width, size.height,
              scale);
        pw = ph = 1;
    }
    auto ctx = std::make_unique<ImageContext>();
    ctx->scale = scale;
    ctx->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph));
    cairo_t* cr = cairo_create(ctx->surface);
    // A new cairo surface starts fully transparent, so only the opaque case needs painting. This
    // happens before the scaling and covers the whole surface.
    if (opaque) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // From here on callers draw in points; at scale 2 one point covers 2 x 2 pixels.
    cairo_scale(cr, scale, scale);
    ctx->draw = std::make_unique<CairoDrawContext>(cr, scale);
    cairo_destroy(cr);  // the draw context holds its own reference
    contextStack().push_back(std::move(ctx));
}

// The pointer is borrowed and dies with the matching End. It is nullptr when this thread has no
// open context.
DrawContext* UIGraphicsGetCurrentContext() {
    auto* c = currentImageContext();
    return c ? c->draw.get() : nullptr;
}

// Returns a copy of the pixels at the context's scale, so later drawing does not alter it. The
// context stays open.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext() {
    auto* c = currentImageContext();
    if (!c) return nullptr;
    cairo_surface_flush(c->surface);
    int w = cairo_image_surface_get_width(c->surface), h = cairo_image_surface_get_height(c->surface);
    int stride = cairo_image_surface_get_stride(c->surface);
    const uint8_t* data = cairo_image_surface_get_data(c->surface);
    return UIImage::imageWithBGRA(w, h, stride, data, size_t(stride) * size_t(h), c->scale);
}

void UIGraphicsEndImageContext() {
    auto& stack = contextStack();
    // An End without a Begin does nothing.
    if (!stack.empty()) stack.pop_back();
}

// Ignored when no context is open. A null colour is stored and makes UIRectFill do nothing.
void setFill(const UIColorPtr& color) {
    if (auto* c = currentImageContext()) c->fill = color;
}

void UIRectFill(CGRect rect) {
    auto* c = currentImageContext();
    if (!c || !c->fill || rect.isEmpty()) return;
    // The colour is copied in, not blended, as on the platform.
    cairo_t* cr = c->draw->cairo();
    // Save and restore keep the copying operator and the colour from affecting later drawing in
    // this context.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Colour components outside 0 to 1 are pulled to the nearest end, so 1.2 fills as 1.
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    cairo_set_source_rgba(cr, clamp(c->fill->red()), clamp(c->fill->green()), clamp(c->fill->blue()),
                          clamp(c->fill->alpha()));
    // cairo_save does not cover the path, so one left over from earlier drawing would otherwise be
    // filled as well.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Draws at full opacity into this thread's current context, and does nothing when there is none.
void UIImage::drawInRect(CGRect rect) const {
    if (auto* c = currentImageContext()) c->draw->drawImage(*this, rect, 1.0);
}

}  // namespace kxp
