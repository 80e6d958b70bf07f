#include "platform/foundation/output_volume.h"

#include <cmath>


namespace kxp {

OutputVolume& OutputVolume::shared() {
    // Never destroyed: the audio thread may still read it during exit.
    static OutputVolume* instance = new OutputVolume();
    return *instance;
}

void OutputVolume::setValue(float v) {
    if (std::isnan(v)) return;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    if (v == gain_.load(std::memory_order_relaxed)) return;
    gain_.store(v, std::memory_order_relaxed);
    observable_.set(v);
}

}  // namespace kxp
