// The scanning library: acquisition from SANE devices behind the calls the
// program makes of a scanner library. Every call returns 0 or a result code of
// the program's table (platform/imglib/errcodes.h); TWgeterror() gives the
// number shown in the messages of codes -54 to -57 (a SANE status).
//
// SANE status to result code (frame_status_code):
//   SANE_STATUS_GOOD           0
//   SANE_STATUS_CANCELLED      -60 "Scan cancelled"
//   SANE_STATUS_DEVICE_BUSY    -61 "Twain function is busy"
//   SANE_STATUS_NO_DOCS        -66 "Auto feeder is empty"
//   SANE_STATUS_NO_MEM         -14 "Insufficient memory"
//   any other status           -57 "Twain image acquisition error: %d" with the status
// sane_init failing gives -55 and sane_open failing -56 (both with the status;
// -56 with 0 when no device is attached), except that a busy device, a
// cancel and a lack of memory keep their own codes above.
//
// The user interface is the library's own: dialogs of the window layer built
// from templates made at run time (template ids below, so that a scripted user
// can answer them). The transfer runs in a reader thread of this library; the
// thread never touches a window: the progress box polls what it has read.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Template ids of the library's dialogs.
enum {
    TW_DLG_SOURCE = 440,    // device chooser: radio buttons TW_ID_FIRST + k, OK, Cancel
    TW_DLG_OPTIONS = 441,   // scan options of the device: OK starts the scan
    TW_DLG_PROGRESS = 442,  // transfer progress: text TW_ID_PROGRESS, Cancel
    TW_ID_PROGRESS = 320,
    TW_ID_FIRST = 1000,
};

// 0 when the scanner interface (sane_init) is available, without looking for
// devices (which can take seconds); -55 otherwise.
int TWdetecttwain(HWND hWnd);
// The name the library gives the scanner software for this program.
void TWsetproductname(const char* name);
// The device chooser over the attached devices. OK makes the highlighted one
// the device of every later acquisition of the run; Cancel keeps the previous
// choice. 0, or -56 with TWgeterror() 0 when no device is attached.
int TWselectsource(HWND hWnd);
// The options dialog of the device (application-modal, owned by hWnd), then
// the transfer with its progress box. On 0 `image` describes a new image owned
// by the caller (1-bit, 8-bit gray or 24-bit, the scan resolution in its
// header); on any other code `image` is untouched.
int TWscanimage(HWND hWnd, imgdes* image);
// The SANE status of the last failure (0 when there is none).
int TWgeterror();
// Closes the device and the scanner interface; the next call starts afresh.
void TWclose();

// Device option in the options dialog: the control ids of option k are
// TW_ID_FIRST + 100 * k + j (j = 0 for a check box or an edit, j = index of a
// list entry for radio buttons). Tests find the options by name with this.
int TWoptioncontrol(HWND optionsDlg, const char* optionName, int entry);
