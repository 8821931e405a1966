// Processor detection for the vector fast paths; see simd.h.
#include "platform/par/simd.h"

#include <atomic>
#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace simd {
namespace {

#if defined(__x86_64__)
// AVX-512 needs the processor's F, BW, VL and VBMI and a system that saves
// the opmask and all 32 zmm registers on a switch (XCR0 bits 5-7 beside the
// xmm and ymm bits 1-2); without the latter the first zmm instruction faults.
bool has_avx512() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;  // OSXSAVE
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0xE6u) != 0xE6u) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const unsigned ebx = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
    return (b & ebx) == ebx && (c & (1u << 1));                   // VBMI
}
#endif

int detect() {
    int l = SIMD_SCALAR;
#if defined(__x86_64__)
    __builtin_cpu_init();
    l = SIMD_SSE2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) l = SIMD_AVX2;
    if (l == SIMD_AVX2 && has_avx512()) l = SIMD_AVX512;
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
