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
