// The shared parallel loop: every index once, ranges no longer than the
// grain, one running body per work-memory slot,
// one thread running the ranges in order on the caller's thread, and
// loops started inside a loop body; the vector width the processor allows.
#include "platform/par/par.h"
#include "platform/par/simd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Drives par::for_range and the vector level through their public calls and checks what the loop
// bodies saw. The loop tests set the thread count first, let the bodies record into counters
// outside the loop, and read those after for_range returns. Thread count and vector level outlive
// a test, so each loop test declares a ThreadsGuard, whose destructor calls set_threads(0) even
// when an ASSERT leaves early; the vector test puts its saved level back by hand.
struct ThreadsGuard {
    ~ThreadsGuard() { par::set_threads(0); }
};

TEST(ParallelFor, CoversEveryIndexOnceInRangesUpToTheGrainOneBodyPerSlot) {
    ThreadsGuard guard;
    struct Case { int threads, begin, end, grain; };
    // Edges of the loop: a range that starts below zero (index -5 lands in seen[0]), a grain
    // larger than the single index, an empty range, and a grain of 0, which has to act as 1.
    const Case cases[] = {{1, 0, 1000, 7}, {0, 0, 1000, 7}, {4, -5, 995, 64},
                          {0, 3, 4, 100},  {0, 10, 10, 1},  {0, 0, 100, 0}};
    for (const Case& c : cases) {
        par::set_threads(c.threads);
        const int n = c.end > c.begin ? c.end - c.begin : 0;
        std::vector<std::atomic<int>> seen((size_t)n);
        std::atomic<int> too_long{0};
        // Asked after set_threads(), so that busy has one counter for each slot at this thread
        // count.
        const int nslots = par::slots();
        std::vector<std::atomic<int>> busy((size_t)nslots);
        std::atomic<int> shared{0};
        par::for_range(c.begin, c.end, c.grain, [&](int lo, int hi) {
            const int s = par::slot();
            // The increment yields the old value: non-zero means another body is still inside the
            // slot. The range check comes first, so a bad slot number is counted and never used as
            // an index.
            if (s < 0 || s >= nslots || busy[(size_t)s]++ != 0) shared++;
            if (hi - lo > (c.grain < 1 ? 1 : c.grain) || hi <= lo) too_long++;
            for (int i = lo; i < hi; ++i) seen[(size_t)(i - c.begin)]++;
            if (s >= 0 && s < nslots) busy[(size_t)s]--;
        });
        EXPECT_EQ(too_long.load(), 0) << c.threads << " " << c.grain;
        EXPECT_EQ(shared.load(), 0) << "two bodies at once in one slot";
        for (int i = 0; i < n; ++i) ASSERT_EQ(seen[(size_t)i].load(), 1) << "index " << c.begin + i;
    }
}

TEST(ParallelFor, OneThreadRunsInOrderOnTheCaller) {
    ThreadsGuard guard;
    par::set_threads(1);
    EXPECT_EQ(par::threads(), 1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    bool elsewhere = false;
    par::for_range(0, 50, 8, [&](int lo, int hi) {
        // order and elsewhere can be plain variables only as long as the bodies run on a single
        // thread, one after the other.
        if (std::this_thread::get_id() != caller) elsewhere = true;
        for (int i = lo; i < hi; ++i) order.push_back(i);
    });
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[(size_t)i], i);
}

TEST(ParallelFor, NestedLoopsComplete) {
    ThreadsGuard guard;
    par::set_threads(0);
    EXPECT_GE(par::threads(), 1);
    std::atomic<long> sum{0};
    par::for_range(0, 64, 1, [&](int lo, int hi) {
        // Outer 63 with inner 99 adds 6399; the 64 x 100 pairs together add each number from 0 to
        // 6399 once.
        for (int i = lo; i < hi; ++i)
            par::for_range(0, 100, 10, [&](int a, int b) {
                for (int j = a; j < b; ++j) sum += i * 100 + j;
            });
    });
    long want = 0;
    for (int i = 0; i < 6400; ++i) want += i;
    EXPECT_EQ(sum.load(), want);
}

// The widest level is the one the processor and system report (the
// compiler's own check includes the system's saving of the registers), and
// set_level() never goes outside [scalar, widest].
TEST(VectorWidth, WidestLevelIsWhatTheProcessorHasAndSetLevelClamps) {
    if (std::getenv("KORVANE_SIMD")) GTEST_SKIP() << "KORVANE_SIMD caps the level";
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // The top level needs all of these subsets: with avx512f but no avx512vbmi the expected level
    // is still SIMD_AVX2.
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    EXPECT_EQ(simd::max_level(), avx512 ? simd::SIMD_AVX512 : avx2 ? simd::SIMD_AVX2 : simd::SIMD_SSE2);
#endif
    const int saved = simd::level();
    struct Case { int ask, want; };
    const Case cases[] = {{-1, simd::SIMD_SCALAR}, {simd::SIMD_SCALAR, simd::SIMD_SCALAR},
                          {simd::max_level(), simd::max_level()}, {simd::max_level() + 1, simd::max_level()},
                          {99, simd::max_level()}};
    for (const Case& c : cases) {
        simd::set_level(c.ask);
        EXPECT_EQ(simd::level(), c.want) << "asked " << c.ask;
    }
    // set_level() returns the widest level, not the one it has just set, so level() has to confirm
    // the restore.
    EXPECT_EQ(simd::set_level(saved), simd::max_level());
    EXPECT_EQ(simd::level(), saved);
}

}  // namespace
