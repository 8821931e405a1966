// Sleep on the desktop: the thread really waits; queued input stays for the
// next PeekMessage.
#include <QThread>

#include "platform/win/win.h"

void Sleep(DWORD ms) { QThread::msleep(ms); }
