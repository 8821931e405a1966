#include "platform/imglib/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/par/par.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KV_POISON(p, n) ((void)0)
#define KV_UNPOISON(p, n) ((void)0)
#endif

namespace {
long g_fail_after = -1;
}

bool kv_mul_ok(size_t a, size_t b, size_t* out) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) return false;
    *out = r;
    return true;
}

size_t kv_memory_limit() {
    static size_t limit = [] {
        long pages = sysconf(_SC_PHYS_PAGES);
        long page = sysconf(_SC_PAGE_SIZE);
        size_t phys = (pages > 0 && page > 0) ? (size_t)pages * (size_t)page : ((size_t)4 << 30);
        size_t half = phys / 2;
        const size_t cap = (size_t)1 << 40;
        return half < cap ? half : cap;
    }();
    return limit;
}

unsigned long long kv_max_pixels() {
    const unsigned long long fallback = 1ull << 30;
    const char* v = std::getenv("KORVANE_MAX_PIXELS");
    if (!v || !*v) return fallback;
    char* end;
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (errno || *end || n == 0 || *v == '-' || *v == '+') return fallback;
    return n;
}

bool kv_pixels_ok(unsigned long long width, unsigned long long length) {
    unsigned long long n;
    if (__builtin_mul_overflow(width, length, &n)) return false;
    return n <= kv_max_pixels();
}

void kv_fail_allocations_after(long n) { g_fail_after = n; }

void kv_copy_bytes(void* dst, const void* src, size_t n) {
    constexpr size_t kPiece = (size_t)1 << 20;
    if (n <= kPiece) {
        if (n) std::memcpy(dst, src, n);
        return;
    }
    const size_t pieces = (n + kPiece - 1) / kPiece;
    par::for_range(0, (int)pieces, 1, [&](int lo, int hi) {
        const size_t a = (size_t)lo * kPiece, b = std::min(n, (size_t)hi * kPiece);
        std::memcpy(static_cast<unsigned char*>(dst) + a, static_cast<const unsigned char*>(src) + a, b - a);
    });
}

// Large blocks given back are kept for the next request of about their size.
// A fresh block of tens of megabytes comes from the system as untouched
// pages, and each first write of a 4 KB page costs a fault: for a 72 MB
// image about 25 ms, several times the time of zeroing memory that is
// already there, and every command asks for such blocks (its work planes, a
// copy of the image). A kept block is zeroed again before it is handed out,
// so a request still gets zero-filled bytes; while kept it is poisoned for
// AddressSanitizer, so a use after kv_free is still caught.
namespace {

constexpr size_t kKeepFrom = (size_t)8 << 20;
constexpr int kKept = 4;
struct Kept {
    void* p;
    size_t size;
    unsigned long age;  // when it was kept
};
std::mutex g_keptLock;
Kept g_kept[kKept];
size_t g_keptBytes = 0;
unsigned long g_keptAge = 0;

// Most that is kept: 512 MB, and never more than an eighth of the largest
// block (so a machine with little memory keeps little).
size_t keep_limit() { return std::min((size_t)512 << 20, kv_memory_limit() / 8); }

void* take_kept(size_t bytes) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    int best = -1;
    for (int i = 0; i < kKept; ++i)
        if (g_kept[i].p && g_kept[i].size >= bytes && g_kept[i].size - bytes <= bytes / 2 &&
            (best < 0 || g_kept[i].size < g_kept[best].size))
            best = i;
    if (best < 0) return nullptr;
    void* p = g_kept[best].p;
    g_keptBytes -= g_kept[best].size;
    g_kept[best] = Kept{nullptr, 0, 0};
    return p;
}

// The newest block is the one most likely asked for again (the next command,
// the next run of the same one), so when the slots are full or the bytes
// would pass the limit the oldest kept blocks make room: blocks of sizes no
// longer asked for must not hold the slots for good.
bool keep(void* p, size_t size) {
    if (size > keep_limit()) return false;
    void* out[kKept];
    [[maybe_unused]] size_t out_size[kKept];
    int nout = 0;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        for (;;) {
            int free_slot = -1, oldest = -1;
            for (int i = 0; i < kKept; ++i) {
                if (!g_kept[i].p)
                    free_slot = i;
                else if (oldest < 0 || g_kept[i].age < g_kept[oldest].age)
                    oldest = i;
            }
            if (free_slot >= 0 && g_keptBytes + size <= keep_limit()) {
                g_kept[free_slot] = Kept{p, size, ++g_keptAge};
                g_keptBytes += size;
                break;
            }
            out[nout] = g_kept[oldest].p;
            out_size[nout++] = g_kept[oldest].size;
            g_keptBytes -= g_kept[oldest].size;
            g_kept[oldest] = Kept{nullptr, 0, 0};
        }
    }
    for (int i = 0; i < nout; ++i) {
        KV_UNPOISON(out[i], out_size[i]);
        std::free(out[i]);
    }
    return true;
}

void zero_bytes(void* p, size_t n) {
    constexpr size_t kPiece = (size_t)1 << 20;
    const size_t pieces = (n + kPiece - 1) / kPiece;
    par::for_range(0, (int)pieces, 1, [&](int lo, int hi) {
        const size_t a = (size_t)lo * kPiece, b = std::min(n, (size_t)hi * kPiece);
        std::memset(static_cast<unsigned char*>(p) + a, 0, b - a);
    });
}

}  // namespace

void* kv_calloc(size_t count, size_t size) {
    size_t bytes;
    if (!kv_mul_ok(count, size, &bytes)) return nullptr;
    if (bytes > kv_memory_limit()) return nullptr;
    if (g_fail_after == 0) return nullptr;
    if (g_fail_after > 0) --g_fail_after;
    if (bytes == 0) bytes = 1;
    if (bytes >= kKeepFrom) {
        if (void* p = take_kept(bytes)) {
            KV_UNPOISON(p, malloc_usable_size(p));
            zero_bytes(p, bytes);
            return p;
        }
    }
    return std::calloc(1, bytes);
}

void kv_free(void* p) {
    if (!p) return;
    const size_t size = malloc_usable_size(p);
    if (size >= kKeepFrom) {
        KV_POISON(p, size);
        if (keep(p, size)) return;
        KV_UNPOISON(p, size);
    }
    std::free(p);
}
