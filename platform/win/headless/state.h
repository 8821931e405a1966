// State of the headless backend: the records tests read and the answers they
// give in the user's place (only the files of this folder include it).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/win/common/internal.h"
#include "platform/win/headless.h"

struct KhState {
    int screenW = 1024;
    int screenH = 768;
    int screenBits = 32;
    DWORD tick = 1000;
    bool timersRun = false;  // headless::RunTimersOnClock
    std::vector<headless::MessageBoxRecord> boxes;
    std::deque<int> answers;
    std::function<void(const headless::MessageBoxRecord&)> boxObserver;
    int beeps = 0;
    std::vector<headless::InvalidateRecord> invalidations;
    std::vector<headless::HelpRecord> help;
    headless::HelpPageRecord helpPage;
    std::map<int, std::deque<headless::DialogScript>> scripts;
    std::function<void(DWORD)> sleepHook;
};

KhState& khState();
// Forgets the default printer and the recorded jobs (printer.cpp).
void khResetPrinter();
