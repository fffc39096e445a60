// The "file" command.
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/line_input.h"
#include "formats/recognise.h"
#include "shell/shell.h"

namespace la {
namespace {

// Bytes of the file examined for the access-log marker.
constexpr size_t kFormatProbeBytes = 80;
constexpr std::string_view kFormatMarker = " - - ";

// Says the name is no usable log and leaves no log selected.
void RejectName(ProgramState& state) {
  ShowStatusLine(*state.console, "File Name Invalid", 2000);
  state.CurrentFile = "None";
  state.FileSelected = false;
}

// Checks and selects the log `name`, with the messages and pauses of the
// "file" command.
void SelectNamedLogFile(ProgramState& state, const std::string& name) {
  Console& console = *state.console;
  InputFile file;
  std::string error;
  const bool opened = !name.empty() &&
                      name.find_first_of("*?") == std::string::npos &&
                      file.Open(name, &error);
  if (!opened) {
    RejectName(state);
    return;
  }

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
  if (!readable || empty) {
    RejectName(state);
    return;
  }
  state.CurrentFile = name;
  state.FileSelected = true;

  // A log of another server's format is named instead.
  const std::optional<formats::LogFormat> format =
      formats::RecogniseLogFile(name);
  if (format && *format != formats::LogFormat::kNative) {
    ShowStatusLine(
        console,
        "Format: " + std::string(formats::EntryOf(*format).description), 2000);
  } else if (start.find(kFormatMarker) == std::string::npos) {
    ShowStatusLine(console, "Warning File has an Invalid Format", 3000);
  }
}

}  // namespace

void SelectLogFile(ProgramState& state) {
  Console& console = *state.console;
  console.Write("New File Name ");
  SelectNamedLogFile(state, FirstField(ReadPromptLine(console)));
}

void SelectGivenLogFile(ProgramState& state, const std::string& name) {
  Console& console = *state.console;
  console.Write("New File Name ");
  EchoTypedLine(console, name);
  SelectNamedLogFile(state, name);
}

}  // namespace la
