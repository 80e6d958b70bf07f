/*
 * Serves each default-factory request from one function-local static, so its players accumulate
 * across tests.
 */
#include "tests/core/fake_default.h"

namespace kxtest {

FakeEngineFactory& defaultFakeEngines() {
    static FakeEngineFactory engines;
    return engines;
}

}  // namespace kxtest

namespace kxe {

PlayerFactory defaultPlayerFactory() { return kxtest::defaultFakeEngines().factory(); }

}  // namespace kxe
