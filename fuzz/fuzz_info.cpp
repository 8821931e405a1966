// Fuzz target: getInfoOnFile. The first byte of the input picks the readable
// format, the rest is the file. The description is built, shown in the
// headless message box (whose record is cleared after each input) or refused
// with a code.
#include <cstdint>

#include "files/files.h"
#include "fuzz/fuzz_util.h"
#include "platform/win/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* ext = kvfuzz::kReadable[data[0] % 8];
    std::string name = kvfuzz::WriteInput(data + 1, size - 1, ext);
    if (name.empty()) return 0;
    (void)getInfoOnFile(nullptr, name.c_str());
    headless::ClearMessageBoxes();
    return 0;
}
