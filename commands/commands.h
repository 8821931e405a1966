// Declarations of every command handler and parameter record that the
// command table names. Each command family has its own header, included here.
#pragma once

#include "commands/basic_cmds.h"
#include "commands/edge_cmds.h"
#include "commands/canny_cmds.h"
#include "commands/image_cmds.h"
#include "commands/filter_cmds.h"
#include "commands/threshold_cmds.h"
#include "commands/morpho_cmds.h"
#include "commands/scan_cmds.h"
