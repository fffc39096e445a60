// Reads the command line, then starts the log analyser on the terminal and
// runs its command loop until a command ends the program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"
#include "files/errno_text.h"
#include "files/unfinished_files.h"
#include "page/html_page.h"
#include "shell/program_options.h"
#include "shell/shell.h"

namespace {

// Standard output could not be written: one line on standard error.
void ReportOutputError(int error_number) {
  std::fprintf(stderr, "log-analyser: cannot write standard output: %s\n",
               la::ErrnoText(error_number).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit ("ulimit -f") makes a write fail with EFBIG instead of
  // killing the program, on standard output as on the files it writes, so
  // that it always ends in order, with the terminal restored.
  std::signal(SIGXFSZ, SIG_IGN);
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
      if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        ReportOutputError(errno);
        return 1;
      }
      return 0;
    }
    case la::ProgramOptions::kFormatError:
      std::fprintf(stderr, "log-analyser: %s\n", options.error.c_str());
      return 2;
    case la::ProgramOptions::kUsageError:
      std::fprintf(stderr, "log-analyser: %s\n%s", options.error.c_str(),
                   la::UsageText().c_str());
      return 2;
    case la::ProgramOptions::kPageRun:
      return la::WriteHtmlPage({.page_file = options.page_file,
                                .json_file = options.json_file,
                                .logs = options.logs,
                                .forced = options.log_format,
                                .chooser = options.chooser,
                                .follow_seconds = options.follow_seconds});
    case la::ProgramOptions::kRun:
      break;
  }

  la::ProgramEnd end;
  {
    // A signal that ends the program removes the output files it has not
    // finished, as every other way out does.
    std::unique_ptr<la::Console> console =
        la::MakeTerminalConsole(la::RemoveUnfinishedFiles);
    la::ProgramState state(*console);
    state.ForcedFormat = options.log_format;
    if (options.chooser != nullptr) {
      state.Chooser = options.chooser;
      state.SelectionLabel = options.chooser->Label();
      state.FullRecords = options.chooser->NeedsFullRecords();
    }
    try {
      la::CommandLoop(state, options.logs);
    } catch (const la::ProgramEnd& thrown) {
      end = thrown;
    }
  }  // the console restores the terminal here
  if (end.output_error != 0) ReportOutputError(end.output_error);
  return end.status;
}
