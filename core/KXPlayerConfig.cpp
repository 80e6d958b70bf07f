/*
 * Allocates a separate config on each call, so tuning one never alters another.
 */
#include "core/KXPlayerConfig.h"

std::shared_ptr<KXPlayerConfig> KXPlayerConfig::create() { return std::make_shared<KXPlayerConfig>(); }
