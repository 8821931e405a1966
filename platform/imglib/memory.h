// Zero-filled work memory for the imaging library and the algorithms.
//
// Every work buffer of the system comes from kv_calloc so that a test can make
// the n-th allocation fail and watch the routine answer -14 with the image
// unchanged. Sizes are checked for overflow before anything is asked of the
// system; a request above kv_memory_limit() fails like a refused allocation,
// because zero-filled pages that cannot be backed are only found out when they
// are written, long after the routine has started changing the image.
#pragma once

#include <cstddef>
#include <memory>

// count * size zero-filled bytes, or nullptr (overflow, limit, failure, test hook).
void* kv_calloc(size_t count, size_t size);
// Gives a block back. Up to four blocks of 8 MB or more (together at most
// 512 MB, and at most an eighth of kv_memory_limit()) are kept and handed out
// again, zeroed, to a request of their size or up to a third smaller: the
// pages of a fresh block of that size cost more to fault in than to clear.
// A block given back when the four are held or the bytes would pass the
// limit takes the place of the oldest kept ones.
void kv_free(void* p);

// Largest single block handed out: half of the machine's physical memory,
// at most 2^40 bytes. Computed once.
size_t kv_memory_limit();

// Largest number of pixels an image may have: KORVANE_MAX_PIXELS from the
// environment when it is a positive whole number, else 2^30. Read at every
// call, so a change of the environment applies to the next image. An image
// above it is refused with -14 before any memory is asked for: a file of a
// few bytes can announce an image of any size.
unsigned long long kv_max_pixels();
// True when a width x length image is within kv_max_pixels().
bool kv_pixels_ok(unsigned long long width, unsigned long long length);

// Test hook: after `n` further successful allocations, every allocation fails
// until reset with -1 (the default). kv_fail_allocations_after(0) makes the next
// one fail.
void kv_fail_allocations_after(long n);

// memcpy of n bytes in pieces of about 1 MB over the cores: one core does
// not reach the machine's memory bandwidth, and the copies of an image's
// tens of megabytes (a DIB, a clipboard block) are on the user's wait.
void kv_copy_bytes(void* dst, const void* src, size_t n);

// Checked products: false when the result does not fit in size_t.
bool kv_mul_ok(size_t a, size_t b, size_t* out);

struct KvFree {
    void operator()(void* p) const { kv_free(p); }
};

// Owning pointer to a kv_calloc block.
template <typename T>
using kv_ptr = std::unique_ptr<T[], KvFree>;

template <typename T>
kv_ptr<T> kv_alloc(size_t count) {
    return kv_ptr<T>(static_cast<T*>(kv_calloc(count, sizeof(T))));
}
