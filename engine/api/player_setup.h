#pragma once
// How the player sets up every engine it makes, for the programs that must
// play as it does (the engine bench, kxplay, the engine's tests): the option
// set, and the disk cache's file layout. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/api/options.h"

namespace kxe {

struct PlayerSetup {
    int64_t maxBufferBytes = 0;
    bool accurateSeek = false;
    // 0: no time-out.
    int64_t timeoutMicroseconds = 0;
};

// Frame dropping, reconnection, a 16 KiB probe, and the setup's buffer,
// seek mode and time-out.
std::shared_ptr<Options> playerOptions(const PlayerSetup& setup);

// The disk cache of one item in `folder`: the data file under the item's
// name; the map of the ranges held in the folder's own map/ folder (the data
// file cannot also be a folder).
struct CacheFiles {
    std::string data;
    std::string map;
};
// Nothing for a name that would leave the folder ("", ".", "..", a "/" or
// a NUL in it).
std::optional<CacheFiles> cacheFiles(const std::string& folder, const std::string& name);
// The input reads the map at the open and keeps it saved; the item's URL
// goes behind CacheUrlPrefix.
void setCacheFiles(Options& options, const CacheFiles& files);

}  // namespace kxe
