// The "SpinCont" spin control: a small up/down button pair beside an edit.
//
// Messages (sent to the control):
//   SPIN_SETRANGE (0x501): wParam 0 with a SPIN_IVALS* in lParam sets an integer
//     range (iMin..iMax; iVal is ignored, the position is taken from the edit
//     when the user first presses); wParam 1 with a SPIN_FVALS* sets a real
//     range and value.
//   SPIN_SETVALUE (0x503): lParam SPIN_IVALS* or SPIN_FVALS* (by the mode set
//     last); sets the current value from iVal / fVal.
//   SPIN_GETVALUE (0x504): writes the current value into iVal / fVal.
// Notifications (WM_COMMAND to the parent, LOWORD the control id):
//   SPIN_PRESSED (1) when the user starts pressing it, SPIN_CHANGED (2) after
//   its value changed.
// A press steps by 1 in integer mode and by 0.1 in real mode, within the range.
#pragma once

#include "platform/win/win.h"

#define SPIN_SETRANGE 0x501
#define SPIN_SETVALUE 0x503
#define SPIN_GETVALUE 0x504
#define SPIN_PRESSED 1
#define SPIN_CHANGED 2

struct SPIN_IVALS {
    int iMin;
    int iMax;
    int iVal;
};

struct SPIN_FVALS {
    double fMin;
    double fMax;
    double fVal;
};

// Registers the "SpinCont" class (what loading SPIN.DLL does). Returns a
// non-null handle on success.
HINSTANCE LoadSpinLibrary();
void FreeSpinLibrary(HINSTANCE lib);
