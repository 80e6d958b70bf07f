/*
 * Builds the player's engine options, and works out an item's two cache paths for setCacheFiles to
 * store in an Options object.
 */
#include "engine/api/player_setup.h"

#include "platform/foundation/paths.h"

namespace kxe {

std::shared_ptr<Options> playerOptions(const PlayerSetup& setup) {
    auto options = Options::defaultOptions();
    options->setPlayerOption("framedrop", 1);
    options->setFormatOption("reconnect", 1);
    options->setFormatOption("probesize", 16384);
    // Passed on as given, so an untouched setup sends 0.
    options->setPlayerOption("max-buffer-size", setup.maxBufferBytes);
    options->setPlayerOption("enable-accurate-seek", setup.accurateSeek ? 1 : 0);
    options->setFormatOption("timeout", setup.timeoutMicroseconds);
    return options;
}

std::optional<CacheFiles> cacheFiles(const std::string& folder, const std::string& name) {
    // The name must be a single path component: "a/b" is refused, "a..b" passes.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string maps = kxp::pathByAppendingComponent(folder, "map");
    // The name "a.mp4" gives the data file "a.mp4" in the folder and the map "a.mp4.tmp" in its
    // map folder.
    return CacheFiles{kxp::pathByAppendingComponent(folder, name), kxp::pathByAppendingComponent(maps, name + ".tmp")};
}

void setCacheFiles(Options& options, const CacheFiles& files) {
    options.setFormatOption("cache_file_path", files.data);
    options.setFormatOption("cache_map_path", files.map);
    options.setFormatOption("parse_cache_map", 1);
    options.setFormatOption("auto_save_map", 1);
}

}  // namespace kxe
