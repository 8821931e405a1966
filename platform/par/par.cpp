// The shared parallel loop over oneTBB (see par.h).
#include "platform/par/par.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
int g_threads = 0;  // 0 = not yet read
std::unique_ptr<tbb::global_control> g_control;

int machine_threads() {
    const int n = tbb::info::default_concurrency();
    return n > 0 ? n : 1;
}

// Gives 0 for a missing or rejected value, which apply turns into the machine's count; "8x" is
// rejected because strtol stops at the x.
int from_environment() {
    const char* s = std::getenv("KORVANE_THREADS");
    if (!s || !*s) return 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (*end != '\0' || v < 1 || v > 4096) return 0;
    return (int)v;
}

// Called with g_mutex held.
void apply(int n) {
    g_threads = n < 1 ? machine_threads() : n;
    // The old limit is dropped first, as oneTBB obeys the smallest live one; a single thread needs
    // none, because for_range_fn then bypasses the scheduler.
    g_control.reset();
    if (g_threads > 1)
        g_control = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, (size_t)g_threads);
}

}  // namespace

namespace par {

int threads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_threads == 0) apply(from_environment());
    return g_threads;
}

void set_threads(int n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    apply(n);
}

int slots() {
    const int n = tbb::this_task_arena::max_concurrency();
    return n > 1 ? n : 1;
}

int slot() {
    const int i = tbb::this_task_arena::current_thread_index();
    return i > 0 ? i : 0;
}

void for_range_fn(int begin, int end, int grain, RangeFn fn, void* ctx) {
    if (end <= begin) return;
    if (grain < 1) grain = 1;
    if (threads() == 1 || end - begin <= grain) {
        for (int lo = begin; lo < end;) {
            // Comparing the remainder keeps lo + grain from overflowing; 0 to 10 by 4 gives 0-4,
            // 4-8, 8-10.
            const int hi = end - lo > grain ? lo + grain : end;
            fn(ctx, lo, hi);
            lo = hi;
        }
        return;
    }
    // simple_partitioner halves ranges until none exceeds grain: 0 to 10 by 4 gives 0-2, 2-5, 5-7,
    // 7-10. The call returns after the last body, so ctx may lie on the caller's stack.
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, (size_t)grain),
                      [&](const tbb::blocked_range<int>& r) { fn(ctx, r.begin(), r.end()); },
                      tbb::simple_partitioner());
}

}  // namespace par
