// The program's resources: dialog templates, strings, the command rows. The
// window layer and the core know them only through what RegisterKorvaneResources
// hands them at start-up.
#pragma once

#include "core/command_table.h"
#include "platform/win/win.h"

// Registers the templates, strings, menu and accelerator lookups with the
// window layer and the command rows with the core. Every program calls it
// before its first window; calling it again changes nothing.
void RegisterKorvaneResources();

// The lookups behind the registration.
const DLGRES* FindDialogTemplate(int id);
const char* FindStringResource(UINT id);
const CommandRow* KorvaneCommandRows(int* count);
// The menu "KORVANE" and the table "KORVANEACC", built from the rows.
const MENURES* FindMenuResource(LPCSTR name);
const ACCELRES* FindAccelResource(LPCSTR name);
// The accelerator entry of a row's key text (cmd left 0); false for a key
// text it does not know.
bool ParseAccelKey(const char* key, ACCEL* out);
