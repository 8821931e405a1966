// Dialog templates of the program, by id. Each family keeps its templates in
// a file of its own; resources/dialogs.cpp lists them all.
#pragma once

#include "platform/win/win.h"

#define DLG_ITEMS(a) a, (int)(sizeof(a) / sizeof((a)[0]))
