// Batch runs of korvane-run: one command chain over many input files, each
// file in a worker process of its own (the runner itself in its one-file
// form), outputs into one folder.
//
//   korvane-run [--area L,T,R,B] [--type TYPE] [--jobs N] --outdir DIR INPUT... [-- COMMAND [ARG ...] [+ ...]]
//
// The output of INPUT is DIR/ plus INPUT's file name, with its extension
// replaced by the extension of TYPE when --type is given. A file that fails
// is reported by name and the others go on; the exit status is 0 when every
// file was done, 1 when any failed, 2 for a usage error (nothing is run).
#pragma once

#include <string>
#include <vector>

// True when the arguments ask for a batch run (they hold --outdir).
bool IsBatchRun(const std::vector<std::string>& args);
// Runs the batch; `self` is the runner's own path. Returns the exit status.
int RunBatch(const char* self, const std::vector<std::string>& args);
