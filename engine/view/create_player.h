#pragma once
// The default PlayerFactory: the FFmpeg engine presenting into a new
// RenderingView, which view() returns.
#include <memory>
#include <string>

#include "engine/api/options.h"
#include "engine/api/player.h"

namespace kxe {

std::shared_ptr<Player> createPlayer(const std::string& url, std::shared_ptr<Options> options);

}  // namespace kxe
