// The leak check's two cases, run by the ctest cases beside it:
//   lsan_check leak            a block of ours, lost: must be reported
//   lsan_check unload LIBRARY  a library that holds a block is loaded and
//                              unloaded: not a leak of ours
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void* volatile gSink = nullptr;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "leak") == 0) {
        gSink = std::malloc(777);
        std::memset(gSink, 2, 777);
        gSink = nullptr;
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "unload") == 0) {
        void* lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "lsan_check: %s\n", dlerror());
            return 2;
        }
        auto hold = reinterpret_cast<void (*)()>(dlsym(lib, "kxProbeHold"));
        if (!hold) return 2;
        hold();
        dlclose(lib);
        return 0;
    }
    std::fprintf(stderr, "usage: lsan_check leak | unload LIBRARY\n");
    return 2;
}
