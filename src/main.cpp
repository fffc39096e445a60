// Starts the log analyser on the terminal and runs its command loop until a
// command ends the program.
#include "console/terminal_console.h"
#include "shell/shell.h"

int main() {
  int status = 0;
  {
    std::unique_ptr<la::Console> console = la::MakeTerminalConsole();
    la::ProgramState state(*console);
    try {
      la::CommandLoop(state);
    } catch (const la::ProgramEnd& end) {
      status = end.status;
    }
  }  // the console restores the terminal here
  return status;
}
