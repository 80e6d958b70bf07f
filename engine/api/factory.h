#pragma once
// Creating an engine. The FFmpeg engine with its rendering view lives in
// engine/view (createPlayer); tests hand the controller a factory of fakes.
#include <functional>
#include <memory>
#include <string>

#include "engine/api/player.h"

namespace kxe {

using PlayerFactory = std::function<std::shared_ptr<Player>(const std::string& url, std::shared_ptr<Options> options)>;

}  // namespace kxe
