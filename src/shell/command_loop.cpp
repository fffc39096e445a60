// The command loop: one pass per command.
#include <string_view>

#include "clean/clean.h"
#include "console/console.h"
#include "console/line_input.h"
#include "report/report.h"
#include "search/search.h"
#include "shell/shell.h"

namespace la {
namespace {

void ExitProgram(ProgramState& state) { state.console->EndProgram(0); }

// The command words, matched byte for byte. Commands that read the log need a
// selected file; any other first field is a search term.
struct Command {
  std::string_view word;
  void (*run)(ProgramState&);
  bool needs_file;
};
constexpr Command kCommands[] = {
    {"help", ShowHelp, false},    {"file", SelectLogFile, false},
    {"exit", ExitProgram, false}, {"clean", RunClean, true},
    {"report", RunReport, true},
};

// Resets the fields every command starts from.
void ResetCommandState(ProgramState& state) {
  state.VisitCount = 0;
  state.ParseState = 0;
  state.AnonymisedFormat = 0;
  state.Filter = nullptr;
  state.LinesNotInFormat.clear();
  state.RecordsLeftOut = 0;
  state.AnyChosen = false;
  state.FilesPassedOver = 0;
  state.VisitOpen = 0;
  state.LastHost.clear();
}

// Rows 7 to 10: the current file, "Search for :-" and the prompt.
void ShowPrompt(ProgramState& state) {
  Console& console = *state.console;
  console.Write("Current File = ");
  console.SetColours(kLightGreen, kBlack);
  console.Write(state.CurrentFile);
  if (state.FileSelected && !state.SelectionLabel.empty()) {
    console.Write(state.SelectionLabel);
  }
  console.EndLine();
  console.SetColours(kYellow, kBlack);
  console.EndLine();
  console.Write("Search for :-");
  console.EndLine();
  console.Write(kPrompt);
}

void RunCommand(ProgramState& state) {
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (state.QueryText == candidate.word) command = &candidate;
  }
  if ((command == nullptr || command->needs_file) && !state.FileSelected) {
    ShowStatusLine(*state.console, "No valid file selected", 3000);
    return;
  }
  if (command != nullptr) {
    command->run(state);
  } else {
    RunSearch(state);
  }
}

// Everything a pass shows before the prompt reads a line.
void StartPass(ProgramState& state) {
  ResetCommandState(state);
  ShowBanner(state);
  ClearTextTable(state);
  ShowPrompt(state);
}

}  // namespace

void CommandLoop(ProgramState& state,
                 const std::vector<std::string>& start_logs) {
  if (!start_logs.empty()) {
    StartPass(state);
    EchoTypedLine(*state.console, "file");
    state.QueryText = "file";
    state.console->EndLine();
    SelectGivenLogFiles(state, start_logs);
  }
  while (true) {
    StartPass(state);
    state.QueryText = FirstField(ReadPromptLine(*state.console));
    if (state.QueryText.empty()) continue;
    state.console->EndLine();
    RunCommand(state);
  }
}

}  // namespace la
