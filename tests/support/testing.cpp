#include "tests/support/testing.h"

#include <ftw.h>
#include <stdio.h>

namespace kxp {

void UserDefaultsScope::removeTree(const std::string& dir) {
    // Only ever the folder this scope made.
    if (dir.rfind("/tmp/kx-defaults-", 0) != 0) return;
    ::nftw(
        dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

}  // namespace kxp
