#include "platform/imglib/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

void* kv_calloc(size_t count, size_t size) {
    size_t bytes;
    if (!kv_mul_ok(count, size, &bytes)) return nullptr;
    if (bytes > kv_memory_limit()) return nullptr;
    if (g_fail_after == 0) return nullptr;
    if (g_fail_after > 0) --g_fail_after;
    if (bytes == 0) bytes = 1;
    return std::calloc(1, bytes);
}

void kv_free(void* p) { std::free(p); }
