// Deferred cancellation for the helper threads of SANE backends.
//
// SANE backends built with thread support run their reader in a thread that
// makes itself asynchronously cancellable, and sane_read (when it takes the
// last byte of a frame) or sane_cancel then cancels it. An asynchronous cancel
// lands wherever the thread happens to be: in free() after its last write, in
// malloc() at its start, or in pthread_exit() loading the unwinder. It dies
// there holding the allocator's or the dynamic loader's lock, and the next
// allocation, the next frame or sane_exit waits on that lock for ever. On a
// busy machine the helper is often stopped in exactly those places.
//
// This program (and any program that links the scanning library) defines
// pthread_setcanceltype in its dynamic symbol table, so the backends' calls
// come here: a request for asynchronous cancellation made by a SANE backend
// is turned into deferred cancellation. The helper then stops at its next
// cancellation point (the write into its pipe, its sleep between reads) or
// runs to its end, and the backend's join returns as before. Calls made by
// any other code keep their meaning.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "platform/scan/internal.h"

namespace {

using SetCancelType = int (*)(int, int*);

SetCancelType real_setcanceltype() {
    static SetCancelType real = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real;
}

// Whether the code at `addr` belongs to libsane or one of its backends
// (libsane-NAME.so.1), which all carry the same thread helper.
bool in_sane_library(const void* addr) {
    Dl_info info{};
    if (!dladdr(addr, &info) || !info.dli_fname) return false;
    const char* base = std::strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    return std::strncmp(base, "libsane", 7) == 0;
}

}  // namespace

// The lookup of the C library's own function takes the loader's lock; done
// here, on the thread that starts the scan, the helper's first call finds it
// made.
void tw_prepare_cancel_guard() { real_setcanceltype(); }

extern "C" int pthread_setcanceltype(int type, int* oldtype) {
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS && in_sane_library(__builtin_return_address(0)))
        type = PTHREAD_CANCEL_DEFERRED;
    SetCancelType real = real_setcanceltype();
    return real ? real(type, oldtype) : ENOSYS;
}
