// Every test program starts with the program's resources registered, as the
// programs' mains do before their first window.
#include "resources/resources.h"

namespace {

[[maybe_unused]] const bool g_registered = (RegisterKorvaneResources(), true);

}  // namespace
