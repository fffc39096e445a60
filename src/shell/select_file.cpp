// The "file" command, and the selection of the logs given on the command
// line.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/line_input.h"
#include "formats/recognise.h"
#include "shell/shell.h"

namespace la {
namespace {

// Bytes of the file examined for the access-log marker.
constexpr size_t kFormatProbeBytes = 80;
constexpr std::string_view kFormatMarker = " - - ";
// Files without the marker named under the warning about a set's format;
// the rest are counted.
constexpr size_t kUnmarkedNamesShown = 5;

// Leaves no log selected.
void ForgetSelection(ProgramState& state) {
  state.CurrentFile = "None";
  state.FileSelected = false;
  state.LogSetNames.clear();
}

// Says the name is no usable log and leaves no log selected.
void RejectName(ProgramState& state) {
  ShowStatusLine(*state.console, "File Name Invalid", 2000);
  ForgetSelection(state);
}

// Whether `name` names a usable log; its first kFormatProbeBytes bytes (all
// of it when shorter) in `start_out` when so.
bool ProbeLogFile(const std::string& name, std::string* start_out) {
  InputFile file;
  std::string error;
  const bool opened = !name.empty() &&
                      name.find_first_of("*?") == std::string::npos &&
                      file.Open(name, &error);
  if (!opened) return false;

  // The format check looks at the first bytes the log reads as: for a
  // compressed file, the first decompressed bytes.
  std::string start(kFormatProbeBytes, '\0');
  size_t got = 0;
  while (got < start.size()) {
    size_t n = file.Read(start.data() + got, start.size() - got);
    if (n == 0) break;
    got += n;
  }
  start.resize(got);
  // A log that cannot be read even that far is as unusable as one that
  // cannot be opened, and an empty log, compressed or not, is no log. A
  // compressed file whose data is damaged that early holds text of an
  // invalid format.
  const bool readable = !file.Failed() || file.DataDamaged();
  const bool empty = start.empty() && !file.Failed();
  file.Close();
  *start_out = std::move(start);
  return readable && !empty;
}

// Whether `format` is one of the other servers' formats the scan reads.
bool IsOtherFormat(const std::optional<formats::LogFormat>& format) {
  return format && *format != formats::LogFormat::kNative;
}

// Whether a log read in the native format, which begins with `start` and
// whose head recognition made `recognition` of, shows the marks of that
// format: the access-log marker in its start, and a line in its head that
// recognition could judge (a log whose first lines are all too long for it
// may be in any format).
bool HasFormatMarks(std::string_view start,
                    const formats::Recognition& recognition) {
  return start.find(kFormatMarker) != std::string_view::npos &&
         recognition.judged_lines;
}

// Checks and selects the log `name`, with the messages and pauses of the
// "file" command.
void SelectNamedLogFile(ProgramState& state, const std::string& name) {
  std::string start;
  if (!ProbeLogFile(name, &start)) {
    RejectName(state);
    return;
  }
  state.CurrentFile = name;
  state.FileSelected = true;
  state.LogSetNames.clear();

  // A log of another server's format is named instead.
  const formats::Recognition recognition = formats::RecogniseLogFile(name);
  if (IsOtherFormat(recognition.format)) {
    ShowStatusLine(
        *state.console,
        "Format: " +
            std::string(formats::EntryOf(*recognition.format).description),
        2000);
  } else if (!HasFormatMarks(start, recognition)) {
    ShowStatusLine(*state.console, kInvalidFormatWarning, 3000);
  }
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
}

// Checks every file of `names` as the "file" command checks one and selects
// them together as a log set: one file named twice, also through a link, is
// one member, and a set of one file is that file.
void SelectNamedLogSet(ProgramState& state,
                       const std::vector<std::string>& names) {
  std::map<std::string, std::string> starts;
  for (const std::string& name : names) {
    std::string start;
    if (!ProbeLogFile(name, &start)) {
      RejectMember(state, name);
      return;
    }
    starts[name] = std::move(start);
  }
  std::vector<LogMember> members;
  std::string failure;
  if (!ReadLogSet(names, &members, &failure)) {
    // A file that went between its check and now.
    RejectMember(state, failure);
    return;
  }
  if (members.size() == 1) {
    SelectNamedLogFile(state, members.front().name);
    return;
  }
  std::vector<std::string> unmarked;
  state.LogSetNames.clear();
  for (const LogMember& member : members) {
    state.LogSetNames.push_back(member.name);
    // A file of another server's format is read as such, without warning.
    if (!IsOtherFormat(member.recognition.format) &&
        !HasFormatMarks(starts[member.name], member.recognition)) {
      unmarked.push_back(member.name);
    }
  }
  state.CurrentFile = LogSetName(members);
  state.FileSelected = true;
  if (!unmarked.empty()) WarnUnmarked(*state.console, unmarked);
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
