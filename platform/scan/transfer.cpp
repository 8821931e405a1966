// The transfer of a scan: a reader thread runs sane_start and sane_read frame
// after frame into growing buffers, while the progress box (a modal dialog of
// the window layer, so the program's message loop keeps running) polls what
// it has read every 50 ms. The thread never touches a window; the box's Cancel
// calls sane_cancel, which SANE allows from another thread, and the reader
// then ends with SANE_STATUS_CANCELLED.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/scan/internal.h"

namespace {

struct Transfer {
    SANE_Handle h = nullptr;
    ScanFrames* frames = nullptr;
    std::atomic<bool> done{false};
    std::atomic<long long> bytes{0};
    std::atomic<int> frameNo{0};
    std::atomic<int> bytesPerLine{0};
    SANE_Status status = SANE_STATUS_GOOD;  // written by the reader before done
    bool cancelled = false;                 // main thread only
};

Transfer* g_transfer;  // the transfer of the open progress box

const char kTitle[] = "Scanning";
const char kStarting[] = "Starting the scanner...";
const char kCancelling[] = "Cancelling...";

void read_frames(Transfer* t) {
    SANE_Status st = SANE_STATUS_GOOD;
    for (;;) {
        st = sane_start(t->h);
        if (st != SANE_STATUS_GOOD) break;
        ScanFrame f;
        st = sane_get_parameters(t->h, &f.p);
        if (st != SANE_STATUS_GOOD) break;
        t->bytesPerLine = f.p.bytes_per_line;
        t->frames->frames.push_back(f);
        ScanFrame& cur = t->frames->frames.back();
        if (cur.p.lines > 0 && cur.p.bytes_per_line > 0) {
            size_t want;
            // A frame of known size is taken in one block when it can be.
            if (__builtin_mul_overflow((size_t)cur.p.lines, (size_t)cur.p.bytes_per_line, &want) ||
                !frame_reserve(&cur, want)) {
                st = SANE_STATUS_NO_MEM;
                break;
            }
        }
        for (;;) {
            if (!frame_reserve(&cur, 65536)) {
                st = SANE_STATUS_NO_MEM;
                break;
            }
            SANE_Int room = (SANE_Int)(cur.cap - cur.len > 1 << 20 ? 1 << 20 : cur.cap - cur.len);
            SANE_Int n = 0;
            st = sane_read(t->h, cur.data + cur.len, room, &n);
            if (n > 0 && n <= room) {
                cur.len += (size_t)n;
                t->bytes += n;
            }
            if (st != SANE_STATUS_GOOD) break;
        }
        if (st == SANE_STATUS_EOF) st = SANE_STATUS_GOOD;
        if (st != SANE_STATUS_GOOD || cur.p.last_frame) break;
        ++t->frameNo;
    }
    t->status = st;
    t->done = true;
}

void show_progress(HWND dlg, const Transfer* t) {
    if (t->cancelled) return;
    long long bpl = t->bytesPerLine;
    if (bpl <= 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "Frame %d: %lld lines read", t->frameNo.load() + 1, t->bytes.load() / bpl);
    SetDlgItemText(dlg, TW_ID_PROGRESS, text);
}

INT_PTR ProgressDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    Transfer* t = g_transfer;
    switch (msg) {
    case WM_INITDIALOG:
        SetTimer(hDlg, 1, 50, nullptr);
        return TRUE;
    case WM_TIMER:
        if (!t) return TRUE;
        if (t->done) {
            KillTimer(hDlg, 1);
            EndDialog(hDlg, 1);
        } else {
            show_progress(hDlg, t);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && t && !t->cancelled) {
            t->cancelled = true;
            sane_cancel(t->h);
            SetDlgItemText(hDlg, TW_ID_PROGRESS, kCancelling);
            EnableWindow(GetDlgItem(hDlg, IDCANCEL), FALSE);
        }
        return TRUE;
    case WM_DESTROY:
        KillTimer(hDlg, 1);
        return FALSE;
    default:
        return FALSE;
    }
}

const DWORD kDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION;
const DLGITEM kProgressItems[] = {
    {"STATIC", kStarting, TW_ID_PROGRESS, SS_CENTER, 8, 10, 144, 10},
    {"BUTTON", "Cancel", IDCANCEL, BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 28, 50, 14},
};
const DLGRES kProgress = {TW_DLG_PROGRESS, kTitle, kDlgStyle, 0, 0, 160, 50, "Helv", 8,
                          kProgressItems, (int)(sizeof kProgressItems / sizeof kProgressItems[0])};

}  // namespace

int tw_transfer(HWND owner, SANE_Handle h, ScanFrames* frames, SANE_Status* status) {
    tw_prepare_cancel_guard();
    Transfer t;
    t.h = h;
    t.frames = frames;
    std::thread reader(read_frames, &t);
    g_transfer = &t;
    INT_PTR r = DialogBoxIndirectParam(GetModuleHandle(nullptr), &kProgress, owner, ProgressDlgProc, 0);
    // A box that could not be shown or was closed before the end stops the scan.
    if (r != 1 && !t.cancelled) {
        t.cancelled = true;
        sane_cancel(h);
    }
    reader.join();
    // Ends the scan, after the last frame as after a failure. Backends stop
    // a helper thread of their own here, at whatever point it has reached;
    // cancel_type.cpp keeps that safe.
    sane_cancel(h);
    g_transfer = nullptr;
    if (t.cancelled) {
        *status = SANE_STATUS_CANCELLED;
        return TWAIN_SCAN_CANCEL;
    }
    *status = t.status;
    return tw_status_code(t.status, TWAIN_ERR);
}
