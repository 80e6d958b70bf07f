#include "platform/foundation/dispatch.h"

#include "platform/foundation/run_loop.h"

namespace kxp::dispatch {

void async(std::function<void()> block) {
    // An engine thread may be first to reach the loop; it must not become "main".
    RunLoop::mainWithoutBinding().post(std::move(block));
}

void after(TimeInterval delay, std::function<void()> block) {
    RunLoop::mainWithoutBinding().postAfter(delay, std::move(block));
}

}  // namespace kxp::dispatch
