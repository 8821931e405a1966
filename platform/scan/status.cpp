// SANE statuses as the program's result codes (the table in twscan.h).
#include "platform/scan/internal.h"

int tw_status_code(SANE_Status st, int fallback) {
    struct Row {
        SANE_Status st;
        int code;
    };
    static const Row rows[] = {
        {SANE_STATUS_GOOD, 0},
        {SANE_STATUS_CANCELLED, TWAIN_SCAN_CANCEL},
        {SANE_STATUS_DEVICE_BUSY, TWAIN_BUSY},
        {SANE_STATUS_NO_DOCS, TWAIN_NOFEED},
        {SANE_STATUS_NO_MEM, BAD_MEM},
    };
    for (const Row& r : rows)
        if (r.st == st) return r.code;
    return fallback;
}
