/*
 * Allocates a new, independently owned set of flags on each call.
 */
#include "core/KXPlayerStatusModel.h"

std::shared_ptr<KXPlayerStatusModel> KXPlayerStatusModel::create() { return std::make_shared<KXPlayerStatusModel>(); }
