// Reads the command line, then starts the log analyser on the terminal and
// runs its command loop until a command ends the program.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"
#include "shell/program_options.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  const la::ProgramOptions options = la::ParseCommandLine(
      std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (options.action) {
    case la::ProgramOptions::kHelp:
    case la::ProgramOptions::kVersion: {
      const std::string text = options.action == la::ProgramOptions::kHelp
                                   ? la::UsageText()
                                   : la::VersionLine();
      // Output that cannot be written (a closed or full standard output)
      // fails the run.
      const bool written =
          std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0;
      return written ? 0 : 1;
    }
    case la::ProgramOptions::kUsageError:
      std::fprintf(stderr, "log-analyser: %s\n%s", options.error.c_str(),
                   la::UsageText().c_str());
      return 2;
    case la::ProgramOptions::kRun:
      break;
  }

  int status = 0;
  {
    std::unique_ptr<la::Console> console = la::MakeTerminalConsole();
    la::ProgramState state(*console);
    try {
      la::CommandLoop(state, options.log);
    } catch (const la::ProgramEnd& end) {
      status = end.status;
    }
  }  // the console restores the terminal here
  return status;
}
