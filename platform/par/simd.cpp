// Processor detection for the vector fast paths; see simd.h.
#include "platform/par/simd.h"

#include <atomic>
#include <cstdlib>

namespace simd {
namespace {

int detect() {
    int l = SIMD_SCALAR;
#if defined(__x86_64__)
    __builtin_cpu_init();
    l = SIMD_SSE2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) l = SIMD_AVX2;
#endif
    if (const char* cap = std::getenv("KORVANE_SIMD")) {
        char* end = nullptr;
        long v = std::strtol(cap, &end, 10);
        if (end != cap && *end == '\0' && v >= SIMD_SCALAR && v < l) l = (int)v;
    }
    return l;
}

// Function-local so that static initialisers of other files may ask early.
int& max_ref() {
    static int m = detect();
    return m;
}
std::atomic<int>& cur_ref() {
    static std::atomic<int> c{max_ref()};
    return c;
}

}  // namespace

int max_level() { return max_ref(); }
int level() { return cur_ref().load(std::memory_order_relaxed); }
int set_level(int l) {
    if (l < SIMD_SCALAR) l = SIMD_SCALAR;
    if (l > max_level()) l = max_level();
    return cur_ref().exchange(l);
}

}  // namespace simd
