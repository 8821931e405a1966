// Fuzz target: load_file on one format (FUZZ_EXT). Whatever the input, the
// load answers a code without touching memory it does not own, and the image
// stays a valid descriptor that can be freed.
#include <cstdint>
#include <cstdlib>

#include "files/files.h"
#include "fuzz/fuzz_util.h"
#include "platform/imglib/imglib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = kvfuzz::WriteInput(data, size, FUZZ_EXT);
    if (name.empty()) return 0;
    imgdes img{};
    // BIF reads into the buffer it is given; the other formats resize it.
    if (allocimage(&img, 64, 48, 8) != 0) return 0;
    int rc = load_file(name.c_str(), &img);
    if (!img.ibuff || !img.bmh) std::abort();  // the descriptor must always describe an image
    if (rc == 0) {
        // Touch every row of the loaded image: a buffer smaller than its
        // header claims shows here.
        volatile unsigned sum = 0;
        for (int y = 0; y < img_height(&img); ++y) sum = sum + img_row(&img, (unsigned)y)[img.buffwidth - 1];
    }
    freeimage(&img);
    return 0;
}
