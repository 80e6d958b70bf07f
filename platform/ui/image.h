#pragma once
// UIImage, NSBundle and the image drawing context.
//
// A UIImage is immutable: premultiplied 32-bit pixels (Cairo's ARGB32, so
// B, G, R, A bytes in memory on little-endian machines) and a scale. Its
// size is in points: pixels / scale. Loading, encoding and drawing are safe
// from any thread, and each thread has its own image drawing contexts; the
// named-image cache and the bundles belong to the main thread.
#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace kxp {

class UIImage;
class NSBundle;
class DrawContext;
using UIImagePtr = std::shared_ptr<UIImage>;
using NSBundlePtr = std::shared_ptr<NSBundle>;

// A folder of resources.
class NSBundle {
public:
    // The host application's resources: $KX_MAIN_BUNDLE_PATH, else the
    // executable's folder + "/resources", else (installed as bin/NAME)
    // share/NAME/resources beside bin, NAME the application's name. The
    // folder need not exist.
    static NSBundlePtr mainBundle();
    // nullptr when the path is not a folder. The same object for the same path.
    static NSBundlePtr bundleWithPath(const std::string& path);
    // The bundle a class was registered with, else the main bundle.
    static NSBundlePtr bundleForClass(const std::string& className);
    // A framework tells which folder its classes' resources are in. An empty
    // path removes the entry.
    static void registerBundlePathForClass(const std::string& className, const std::string& path);

    explicit NSBundle(std::string path) : path_(std::move(path)) {}
    const std::string& bundlePath() const { return path_; }
    const std::string& resourcePath() const { return path_; }
    // The file's path when it exists ("" otherwise). An empty type means the
    // name carries its extension.
    std::string pathForResource(const std::string& name, const std::string& type) const;

private:
    std::string path_;
};

class UIImage : public std::enable_shared_from_this<UIImage> {
public:
    // PNG or JPEG, found from the content, at scale 1 (or 2/3 for a file
    // named name@2x.png / @3x); nullptr for a missing or damaged file.
    // The header is read first: an image that declares more than
    // kMaxImagePixels (image_header.h) is refused before it is decoded. A
    // file that is there but gives no image is logged with its path.
    static UIImagePtr imageWithContentsOfFile(const std::string& path);
    // As above; a refusal is logged.
    static UIImagePtr imageWithData(const std::vector<uint8_t>& bytes, CGFloat scale = 1);
    // As above, not logged: why there is no image goes to error ("" on success).
    static UIImagePtr imageWithData(const std::vector<uint8_t>& bytes, CGFloat scale, std::string& error);
    // Decodes started so far, any thread: tests tell a refusal before
    // decoding from a failed decode.
    static uint64_t decodeCount();
    // Copies premultiplied BGRA pixels (top row first). nullptr when the
    // sizes are not positive, the stride is below width * 4 or the buffer is short.
    static UIImagePtr imageWithBGRA(int width, int height, int stride, const uint8_t* pixels, size_t byteCount,
                                    CGFloat scale = 1);
    static UIImagePtr imageWithBGRA(int width, int height, int stride, const std::vector<uint8_t>& pixels,
                                    CGFloat scale = 1) {
        return imageWithBGRA(width, height, stride, pixels.data(), pixels.size(), scale);
    }
    // Takes an ARGB32 Cairo surface (one reference is kept).
    static UIImagePtr imageWithSurface(cairo_surface_t* surface, CGFloat scale);

    // The platform's named images: "name" in the main bundle, or a key
    // relative to a bundle ("Folder.bundle/icon"). At screen scale 2
    // name@2x.png is preferred, then name.png, then name@3x.png; at scale 3
    // @3x, @2x, plain; at scale 1 plain first. A name with an extension is
    // taken as it is. The same object comes back
    // for the same name while cached; nullptr when there is no such image
    // (misses are not remembered, so a file added later is found). A miss
    // is logged as an error, once per name and bundle.
    static UIImagePtr imageNamed(const std::string& name);
    static UIImagePtr imageNamed(const std::string& name, const NSBundlePtr& bundle);
    static void clearNamedImageCache();

    ~UIImage();
    UIImage(const UIImage&) = delete;
    UIImage& operator=(const UIImage&) = delete;

    CGSize size() const { return CGSize{pixelWidth() / scale_, pixelHeight() / scale_}; }
    CGFloat scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // Pixels as tightly packed premultiplied BGRA rows.
    std::vector<uint8_t> bgraPixels() const;
    // The BGRA value at a pixel (0 outside).
    uint32_t pixelAt(int x, int y) const;

    // PNG; empty on failure.
    std::vector<uint8_t> pngData() const;
    // Written to a temporary name and renamed; false (and nothing left
    // behind) on failure.
    bool writePNG(const std::string& path) const;

    // Draws scaled into rect of the current image context (nothing without one).
    void drawInRect(CGRect rect) const;

    cairo_surface_t* surface() const { return surface_; }

    // Use the factories.
    UIImage(cairo_surface_t* surface, CGFloat scale);

private:
    cairo_surface_t* surface_;
    CGFloat scale_;
};

// UIImagePNGRepresentation.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImagePtr& image);

// ---- image drawing context (UIGraphics...) ----
// Opens a context of size points; scale 0 takes the screen's. The current
// fill colour starts opaque black. An opaque context starts black, a
// non-opaque one clear. Contexts nest; each Begin needs its End.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The current context to draw into, nullptr when none is open.
DrawContext* UIGraphicsGetCurrentContext();
// A snapshot of the current context; nullptr when none is open.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
// [color setFill]: the colour UIRectFill uses in the current context.
void setFill(const UIColorPtr& color);
// Fills rect of the current context with the current fill colour.
void UIRectFill(CGRect rect);

}  // namespace kxp
