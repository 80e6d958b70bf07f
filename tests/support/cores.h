#pragma once
// Test helper: the first core of a set, as a set of its own, for a test that
// pins the process to one core and back.
#include <sched.h>

namespace kxtest {

inline cpu_set_t firstCoreOf(const cpu_set_t& cores) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &cores)) {
            CPU_SET(c, &one);
            break;
        }
    }
    return one;
}

}  // namespace kxtest
