// The console on the program's own terminal (or on plain pipes when standard
// input or output is not a terminal).
#pragma once

#include <memory>

#include "console/console.h"

namespace la {

// Sets the terminal up for the program (raw keyboard, colours) and restores
// it when destroyed.
std::unique_ptr<Console> MakeTerminalConsole();

}  // namespace la
