// The headless backend's clipboard: an in-process store that tests fill as
// another program would and read back.
#include "platform/win/common/clipboard.h"
#include "platform/win/headless.h"

namespace {

headless::ClipboardData& store() {
    static headless::ClipboardData d;
    return d;
}
// True while the program's "image/bmp" waits for its PNG: as on the desktop,
// it is made when another program (a test) first looks.
bool g_pngOwed = false;

}  // namespace

bool kvBackendClipboardRead(KvClipData* data) {
    *data = store();
    return true;
}

bool kvBackendClipboardWrite(KvClipData&& data) {
    store() = std::move(data);
    g_pngOwed = false;
    for (const auto& [mime, bytes] : store()) g_pngOwed = g_pngOwed || mime == "image/bmp";
    return true;
}

namespace headless {

void SetClipboardContent(const ClipboardData& data) {
    store() = data;
    g_pngOwed = false;
}

const ClipboardData& ClipboardContent() {
    if (g_pngOwed) {
        g_pngOwed = false;
        KvBytes png;
        bool made = false;
        for (const auto& [mime, bytes] : store())
            if (mime == "image/bmp") {
                made = kvClipPngOfBmp(bytes, &png);
                break;
            }
        if (made) store().emplace_back("image/png", std::move(png));
    }
    return store();
}

void FailNextClipboard(const std::string& what) {
    if (what == "open") kvClipboardFailNext(KV_CLIP_FAIL_OPEN);
    if (what == "empty") kvClipboardFailNext(KV_CLIP_FAIL_EMPTY);
    if (what == "set") kvClipboardFailNext(KV_CLIP_FAIL_SET);
    if (what == "close") kvClipboardFailNext(KV_CLIP_FAIL_CLOSE);
}

}  // namespace headless
