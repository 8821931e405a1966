// Scanning commands: Select Source (106) and Acquire (107).
#pragma once

#include "platform/win/win.h"

// 0: no scanner interface found yet; 1: found, the Scan items are enabled;
// 2: an acquisition runs (the items are grayed).
extern int ScanDriverReady;

void DoMenuSelectSource(HWND hWnd);
void DoMenuAcquire(HWND hWnd);
