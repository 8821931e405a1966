// The headless backend's clipboard: an in-process store that tests fill as
// another program would and read back.
#include "platform/win/common/clipboard.h"
#include "platform/win/headless.h"

namespace {

headless::ClipboardData& store() {
    static headless::ClipboardData d;
    return d;
}

}  // namespace

bool kvBackendClipboardRead(KvClipData* data) {
    *data = store();
    return true;
}

bool kvBackendClipboardWrite(const KvClipData& data) {
    store() = data;
    return true;
}

namespace headless {

void SetClipboardContent(const ClipboardData& data) { store() = data; }

const ClipboardData& ClipboardContent() { return store(); }

void FailNextClipboard(const std::string& what) {
    if (what == "open") kvClipboardFailNext(KV_CLIP_FAIL_OPEN);
    if (what == "empty") kvClipboardFailNext(KV_CLIP_FAIL_EMPTY);
    if (what == "set") kvClipboardFailNext(KV_CLIP_FAIL_SET);
    if (what == "close") kvClipboardFailNext(KV_CLIP_FAIL_CLOSE);
}

}  // namespace headless
