// Work memory: large blocks given back are handed out again, always zeroed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace {

bool AllZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// A block written all over and given back, then asked for again at the
// same size, a little smaller and larger: every byte handed out is zero.
TEST(WorkMemory, LargeBlocksComeBackZeroed) {
    const size_t base = (size_t)9 << 20;
    for (size_t want : {base, base - base / 4, base + 4096, base / 2}) {
        SCOPED_TRACE(want);
        unsigned char* a = static_cast<unsigned char*>(kv_calloc(base, 1));
        ASSERT_NE(a, nullptr);
        std::memset(a, 0xab, base);
        kv_free(a);
        unsigned char* b = static_cast<unsigned char*>(kv_calloc(want, 1));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(AllZero(b, want));
        std::memset(b, 0xcd, want);
        kv_free(b);
    }
}

// The test hook refuses a request even when a kept block would fit.
TEST(WorkMemory, RefusedRequestsStayRefusedWithBlocksKept) {
    const size_t n = (size_t)10 << 20;
    void* a = kv_calloc(n, 1);
    ASSERT_NE(a, nullptr);
    kv_free(a);
    kv_fail_allocations_after(0);
    EXPECT_EQ(kv_calloc(n, 1), nullptr);
    kv_fail_allocations_after(-1);
    void* b = kv_calloc(n, 1);
    EXPECT_NE(b, nullptr);
    kv_free(b);
}

// Blocks taken and given back on every core at once: each one handed out is
// zero, and a body's block holds its own bytes until it gives it back (no two
// bodies are handed the same block).
TEST(WorkMemory, TakenAndGivenBackOnEveryCore) {
    const size_t n = (size_t)8 << 20;
    const int bodies = 24;
    std::vector<int> bad(bodies, 0);
    par::for_range(0, bodies, 1, [&](int lo, int hi) {
        for (int i = lo; i < hi; ++i) {
            auto* p = static_cast<unsigned char*>(kv_calloc(n, 1));
            if (!p || !AllZero(p, n)) {
                bad[(size_t)i] = 1;
                kv_free(p);
                continue;
            }
            std::memset(p, i + 1, n);
            for (size_t k = 0; k < n; k += 4096)
                if (p[k] != (unsigned char)(i + 1)) bad[(size_t)i] = 2;
            kv_free(p);
        }
    });
    for (int i = 0; i < bodies; ++i) EXPECT_EQ(bad[(size_t)i], 0) << i;
}

// With every slot held by blocks of another size, the block given back last
// is still kept (the oldest make room): asked for again, it is the one
// handed out, even after an ordinary allocation of its size came between.
TEST(WorkMemory, NewestBlockIsKeptWhenTheSlotsAreFull) {
    std::vector<void*> small;
    for (int i = 0; i < 4; ++i) small.push_back(kv_calloc((size_t)9 << 20, 1));
    for (void* p : small) {
        ASSERT_NE(p, nullptr);
        kv_free(p);
    }
    const size_t n = (size_t)30 << 20;
    void* a = kv_calloc(n, 1);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5a, n);
    kv_free(a);
    void* other = std::malloc(n);
    void* b = kv_calloc(n, 1);
    EXPECT_EQ(b, a);
    EXPECT_TRUE(AllZero(static_cast<unsigned char*>(b), n));
    kv_free(b);
    std::free(other);
}
