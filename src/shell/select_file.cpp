// The "file" command, and the selection of the logs given on the command
// line.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/line_input.h"
#include "formats/recognise.h"
#include "logformat/given_format.h"
#include "logset/log_verdict.h"
#include "scanner/log_input.h"
#include "shell/shell.h"
#include "stream/stream_name.h"

namespace la {
namespace {

// Files without the marker named under the warning about a set's format;
// the rest are counted.
constexpr size_t kUnmarkedNamesShown = 5;

// The line after the invalid-format warning's pause: the way to read a log
// of a format recognition does not know.
constexpr char kTryLogFormat[] = "--- Try --log-format (see --help) ---";

// After the invalid-format warning's pause: the way out, with a pause of
// its own, since the screen is drawn anew right after it.
void ShowTryLogFormat(Console& console) {
  console.Write(kTryLogFormat);
  console.EndLine();
  console.Sleep(2000);
}

// Shows the invalid-format warning and, after its pause, the way out.
void WarnInvalidFormat(Console& console) {
  ShowStatusLine(console, kInvalidFormatWarning, 3000);
  ShowTryLogFormat(console);
}

// Leaves no log selected.
void ForgetSelection(ProgramState& state) {
  state.CurrentFile = "None";
  state.FileSelected = false;
  state.LogSetNames.clear();
  LogMembers(state).clear();
}

// The line under "--- File Name Invalid ---" for a pipe: the commands read
// a log more than once, and standard input is the console's keyboard.
constexpr char kPipeRefused[] =
    "A pipe can be read once only: use --html or --json";

// Says the name is no usable log and leaves no log selected.
void RejectName(ProgramState& state, const std::string& name) {
  Console& console = *state.console;
  if (IsStreamName(name)) {
    console.EndLine();
    console.Write("--- File Name Invalid ---");
    console.EndLine();
    console.Write(kPipeRefused);
    console.EndLine();
    console.Sleep(2000);
  } else {
    ShowStatusLine(console, "File Name Invalid", 2000);
  }
  ForgetSelection(state);
}

// Selects the log `named`, judged usable, with the messages and pauses of
// the "file" command.
void SelectJudgedLogFile(ProgramState& state, const NamedLog& named) {
  state.CurrentFile = named.name;
  state.FileSelected = true;
  state.LogSetNames.clear();
  LogMembers(state).clear();

  // A log of another server's format is named instead; so is a format
  // forced on the logs, other than the native one.
  const formats::Recognition& recognition = named.member.recognition;
  if (state.ForcedFormat) {
    if (!state.ForcedFormat->Native()) {
      ShowStatusLine(*state.console,
                     "Format: " + state.ForcedFormat->Description(), 2000);
    }
  } else if (recognition.format &&
             *recognition.format != formats::LogFormat::kNative) {
    ShowStatusLine(
        *state.console,
        "Format: " +
            std::string(formats::EntryOf(*recognition.format).description),
        2000);
  } else if (!named.member.format_marked) {
    WarnInvalidFormat(*state.console);
  }
}

// Checks and selects the log `name`, with the messages and pauses of the
// "file" command.
void SelectNamedLogFile(ProgramState& state, const std::string& name) {
  const NamedLog named = JudgeLogName(name, state.ForcedFormat.get());
  if (named.refusal != Refusal::kNone) {
    RejectName(state, name);
    return;
  }
  SelectJudgedLogFile(state, named);
}

// Says that `member` of a set is no usable log, naming it on the line under
// the status line, and leaves no log selected.
void RejectMember(ProgramState& state, const std::string& member) {
  Console& console = *state.console;
  console.EndLine();
  console.Write("--- File Name Invalid ---");
  console.EndLine();
  console.Write(member);
  console.EndLine();
  if (IsStreamName(member)) {
    console.Write(kPipeRefused);
    console.EndLine();
  }
  console.Sleep(2000);
  ForgetSelection(state);
}

// Warns once that the files `unmarked` of a set lack the access-log marker,
// naming the first few of them on the line under the status line.
void WarnUnmarked(Console& console, const std::vector<std::string>& unmarked) {
  std::string names;
  for (size_t i = 0; i < unmarked.size() && i < kUnmarkedNamesShown; ++i) {
    if (i > 0) names += ", ";
    names += unmarked[i];
  }
  if (unmarked.size() > kUnmarkedNamesShown) {
    names += " and " + std::to_string(unmarked.size() - kUnmarkedNamesShown) +
             " more";
  }
  console.EndLine();
  console.Write("--- Warning File has an Invalid Format ---");
  console.EndLine();
  console.Write(names);
  console.EndLine();
  console.Sleep(3000);
  ShowTryLogFormat(console);
}

// Checks every file of `names` as the "file" command checks one and selects
// them together as a log set: one file named twice, also through a link, is
// one member, and a set of one file is that file.
void SelectNamedLogSet(ProgramState& state,
                       const std::vector<std::string>& names) {
  LogVerdict verdict = JudgeLogs(names, state.ForcedFormat.get());
  if (const NamedLog* refused = verdict.FirstRefused()) {
    RejectMember(state, refused->name);
    return;
  }
  if (verdict.members.size() == 1) {
    // The first name of the file, as the set kept it.
    const auto named = std::find_if(
        verdict.names.begin(), verdict.names.end(), [&](const NamedLog& n) {
          return n.name == verdict.members.front().name;
        });
    SelectJudgedLogFile(state, *named);
    return;
  }
  state.LogSetNames.clear();
  for (const LogMember& member : verdict.members) {
    state.LogSetNames.push_back(member.name);
  }
  // The first command reads the files as judged here, unless they changed.
  LogMembers(state) = std::move(verdict.members);
  state.CurrentFile = verdict.shown_name;
  state.FileSelected = true;
  if (!verdict.unmarked.empty()) WarnUnmarked(*state.console, verdict.unmarked);
}

}  // namespace

void SelectLogFile(ProgramState& state) {
  Console& console = *state.console;
  console.Write("New File Name ");
  SelectNamedLogFile(state, FirstField(ReadPromptLine(console)));
}

void SelectGivenLogFiles(ProgramState& state,
                         const std::vector<std::string>& names) {
  Console& console = *state.console;
  console.Write("New File Name ");
  std::string typed;
  for (const std::string& name : names) {
    if (!typed.empty()) typed += ' ';
    typed += name;
  }
  EchoTypedLine(console, typed);
  if (names.size() == 1) {
    SelectNamedLogFile(state, names.front());
  } else {
    SelectNamedLogSet(state, names);
  }
}

}  // namespace la
