// Shared parts of the scanning library (not part of its interface).
#pragma once

#include <sane/sane.h>

#include "platform/scan/frames.h"
#include "platform/scan/twscan.h"

// The result code of a SANE status (the table in twscan.h); `fallback` is the
// code of the statuses that have none of their own (-55, -56 or -57).
int tw_status_code(SANE_Status st, int fallback);

// The options dialog of the open device `h` (options_dlg.cpp): 1 OK, 0
// Cancel, -1 when it cannot be shown.
int tw_options_dialog(HWND owner, SANE_Handle h, const char* caption);

// The transfer with its progress box (transfer.cpp): 0 with the frames read,
// or a result code with *status the SANE status behind it.
int tw_transfer(HWND owner, SANE_Handle h, ScanFrames* frames, SANE_Status* status);

// Reads an option's value as a number (INT or FIXED, first element); false
// when the option is missing, inactive or of another type.
bool tw_option_number(SANE_Handle h, const char* name, double* value);

// Readies the deferred cancellation of the backends' helper threads
// (cancel_type.cpp); called before a scan starts them.
void tw_prepare_cancel_guard();
