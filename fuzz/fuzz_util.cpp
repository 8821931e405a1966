/*
 * Turns the bytes of a fuzz input into a file the format table can open, overwriting one scratch
 * file per process and extension.
 */
#include "fuzz/fuzz_util.h"

#include <unistd.h>

#include <cstdio>

namespace kvfuzz {

// The order matters: fuzz_info and the stored seeds pick a format by its index here.
const char* const kReadable[8] = {".tif", ".pcx", ".gif", ".tga", ".bmp", ".jpg", ".bif", ".png"};

std::string WriteInput(const uint8_t* data, size_t size, const char* ext) {
    // /dev/shm keeps the run off the disk where it exists.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = std::string(dir) + "/kvfuzz_" + std::to_string(getpid()) + ext;
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return "";
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Buffered bytes may reach the file only in fclose, so its result counts too.
    if (std::fclose(f) != 0 || !ok) return "";
    return name;
}

}  // namespace kvfuzz
