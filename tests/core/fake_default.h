#pragma once
// The fakes kxe::defaultPlayerFactory makes in a test program that links
// kx_core_fake_default: a controller made without a factory lands here.
#include "tests/core/fake_engine.h"

namespace kxtest {

FakeEngineFactory& defaultFakeEngines();

}  // namespace kxtest
