// A library that keeps a block in a global, as drivers and caches do; the
// leak check loads it, calls it and unloads it.
#include <cstdlib>
#include <cstring>

namespace {
void* gHeld = nullptr;
}

extern "C" void kxProbeHold() {
    gHeld = std::malloc(4096);
    std::memset(gHeld, 1, 4096);
}
