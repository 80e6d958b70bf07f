/*
 * Makes a full BGRA copy of a picture through the subclass's convertRows.
 */
#include "engine/api/video_frame.h"

namespace kxe {

std::shared_ptr<const BgraImage> VideoFrame::bgra() const {
    if (width <= 0 || height <= 0) return nullptr;
    auto image = std::make_shared<BgraImage>();
    image->width = width;
    image->height = height;
    image->stride = rowBytes(width);
    image->pixels.assign(bufferBytes(width, height), 0);
    // Asking for the stored size avoids scaling; a failure discards the image.
    if (!convertRows(width, height, 0, height, image->pixels.data(), image->stride)) return nullptr;
    return image;
}

}  // namespace kxe
