// Shared by the fuzz targets: the bytes of one input as a file of a given
// extension, which is how the format table reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvfuzz {

// Writes data to a scratch file of this process ending in `ext` and returns
// its name ("" when it cannot be written). The same name is reused for every
// input of the run.
std::string WriteInput(const uint8_t* data, size_t size, const char* ext);

// The extensions of the readable rows of the format table, in row order.
extern const char* const kReadable[8];

}  // namespace kvfuzz
