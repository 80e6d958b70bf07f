#pragma once
// Creating an engine. The caller makes the sink the engine presents into.
#include <functional>
#include <memory>
#include <string>

#include "engine/api/player.h"

namespace kxe {

using PlayerFactory = std::function<std::shared_ptr<Player>(const std::string& url, std::shared_ptr<Options> options,
                                                            std::shared_ptr<VideoSink> sink)>;

// The factory used when a host names none. Defined once per program, by the
// library it links for that: engine/default (the FFmpeg engine) or a test's
// fake. A program that links none fails to link, rather than guess.
PlayerFactory defaultPlayerFactory();

}  // namespace kxe
