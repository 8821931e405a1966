// The program's one parallel loop, over a shared work-stealing scheduler that
// leaves idle cores asleep and composes when a loop body starts a loop itself.
//
// Contract: for_range(begin, end, grain, body) calls body(lo, hi) on disjoint
// ranges that together cover [begin, end) exactly once, none longer than
// `grain`, possibly at the same time on several threads. Callers give every range its own work memory and write only the
// outputs of their range, so that a result never depends on how the range
// was cut: the output of one thread and of every core is the same.
//
// The number of threads is read once, when a loop first asks for it, from the
// environment's KORVANE_THREADS (a whole number >= 1; 1 runs every body on
// the calling thread, in order); without it, or with any other value, every
// core of the machine is used.
#pragma once

namespace par {

// Threads the loops may use (>= 1).
int threads();
// Sets the number of threads from now on (n < 1: every core). For tests and
// benchmarks that compare one thread with all cores.
void set_threads(int n);

// Work memory per thread, taken before a loop: while loop bodies run, no two
// running at once share a slot() index, and every index is below slots().
int slots();
int slot();

using RangeFn = void (*)(void* ctx, int lo, int hi);
void for_range_fn(int begin, int end, int grain, RangeFn fn, void* ctx);

template <typename Body>
void for_range(int begin, int end, int grain, const Body& body) {
    for_range_fn(begin, end, grain,
                 [](void* ctx, int lo, int hi) { (*static_cast<const Body*>(ctx))(lo, hi); },
                 const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace par
