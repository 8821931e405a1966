// Copies of one channel of a 24-bit row (pixel j at row[3j], channel k at
// row[3j + k]) to and from a packed plane of bytes. Nothing beyond the n
// pixels is read or written, and channel_out leaves the other channels as
// they are.
#pragma once

#include <cstddef>

// plane[j] = row[3j + k], j < n.
void channel_in(const unsigned char* row, int k, unsigned char* plane, size_t n);
// row[3j + k] = plane[j], j < n.
void channel_out(const unsigned char* plane, int k, unsigned char* row, size_t n);
