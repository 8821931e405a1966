// Window core: scroll-bar state of a window (SB_HORZ, SB_VERT) or of a
// scroll-bar control (SB_CTL).
//
// The position always lies in [min, max - max(page - 1, 0)] (with the bounds
// taken in order); setting a range or page clamps it. Positions are whole
// 32-bit values here: only the WM_HSCROLL/WM_VSCROLL word is 16 bits, and the
// thumb position the user dragged to is kept whole for SIF_TRACKPOS. The
// backend is told of every change to the window's own bars so that it can
// show, move or hide them (an empty range hides a bar).
#include <algorithm>

#include "platform/win/common/internal.h"

static KvScrollBar* scrollBar(HWND hwnd, int bar) {
    KvWindow* w = kvLive(hwnd);
    if (!w || bar < 0 || bar > 2) return nullptr;
    return &w->scroll[bar];
}

static void clampPos(KvScrollBar* sb) {
    int lo = std::min(sb->minPos, sb->maxPos), hi = std::max(sb->minPos, sb->maxPos);
    long long top = (long long)hi - std::max(sb->page - 1, 0);
    hi = (int)std::max<long long>(top, lo);
    sb->pos = std::clamp(sb->pos, lo, hi);
}

static void changed(HWND hwnd, int bar) {
    if (bar == SB_HORZ || bar == SB_VERT) kvBackendScrollBars(hwnd, bar);
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    if (!sb) return 0;
    int prev = sb->pos;
    sb->pos = pos;
    clampPos(sb);
    changed(hwnd, bar);
    return prev;
}

int GetScrollPos(HWND hwnd, int bar) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    return sb ? sb->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    if (!sb) return FALSE;
    sb->minPos = minPos;
    sb->maxPos = maxPos;
    clampPos(sb);
    changed(hwnd, bar);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    if (!sb) return FALSE;
    if (minPos) *minPos = sb->minPos;
    if (maxPos) *maxPos = sb->maxPos;
    return TRUE;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    if (!sb || !si) return 0;
    if (si->fMask & SIF_RANGE) {
        sb->minPos = si->nMin;
        sb->maxPos = si->nMax;
    }
    if (si->fMask & SIF_PAGE) sb->page = (int)std::min<UINT>(si->nPage, 0x7FFFFFFF);
    if (si->fMask & SIF_POS) sb->pos = si->nPos;
    clampPos(sb);
    changed(hwnd, bar);
    return sb->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
    KvScrollBar* sb = scrollBar(hwnd, bar);
    if (!sb || !si) return FALSE;
    if (si->fMask & SIF_RANGE) {
        si->nMin = sb->minPos;
        si->nMax = sb->maxPos;
    }
    if (si->fMask & SIF_PAGE) si->nPage = (UINT)sb->page;
    if (si->fMask & SIF_POS) si->nPos = sb->pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = sb->trackPos;
    return TRUE;
}
