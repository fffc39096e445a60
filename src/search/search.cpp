#include "search/search.h"

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/input_file.h"
#include "scanner/log_input.h"
#include "scanner/log_set_scan.h"
#include "scanner/path_rules.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace la {
namespace {

// Pause of the status line that says a file of the log cannot be opened.
constexpr int kCannotOpenPauseMs = 3000;
// Pauses after a listed visit and after a listed visitor of an item.
constexpr int kVisitPauseMs = 3000;
constexpr int kVisitorPauseMs = 1000;
// Pause of the status line that says the results were not saved; the final
// wait for a key follows it anyway.
constexpr int kNotSavedPauseMs = 2000;
// Pause of the status line that says the log failed or changed during the
// search.
constexpr int kLogFailedPauseMs = 3000;

// Enough spaces for one zone.
constexpr std::string_view kZoneBlank = "              ";
static_assert(kZoneBlank.size() == kZoneWidth);

bool IsItemSearch(const ProgramState& state) {
  return !state.QueryText.empty() && state.QueryText[0] == '/';
}

bool IsContentRecord(const ProgramState& state) {
  return state.HtmFlag || state.TxtFlag || state.MediaFlag;
}

// Whether `term` names a media kind: holds a media extension without its
// '.' ("mp3").
bool NamesMediaKind(std::string_view term) {
  for (const SearchedExtension& extension : kSearchedExtensions) {
    if (extension.bit == kMediaBit &&
        Contains(term, extension.text.substr(1))) {
      return true;
    }
  }
  return false;
}

// Sets the console foreground on black, skipping the console call when the
// search set that colour last. Called for every record, so it must stay cheap.
inline void SetSearchColour(ProgramState& state, int colour) {
  if (state.SearchColour == colour) return;
  state.SearchColour = colour;
  state.console->SetColour(colour);
}

// Writes `field` and pads to the next zone, on the console (from the cursor's
// column) and in the results file (from its own column).
void WriteZoned(ProgramState& state, std::string_view field) {
  Console& console = *state.console;
  console.Write(field);
  console.Write(kZoneBlank.substr(0, ZoneSpaces(console.CursorColumn())));
  ResultsFile(state).Write(field);
  ResultsFile(state).Write(
      kZoneBlank.substr(0, ZoneSpaces(ResultsFile(state).Column())));
}

// A key as PauseKey holds it: the character itself, or a zero byte and the
// key's code for a key without a character.
std::string KeyText(const std::optional<Key>& key) {
  if (!key) return "";
  if (key->kind == Key::kSpecial) {
    return std::string(1, '\0') + static_cast<char>(key->code);
  }
  return std::string(1, static_cast<char>(key->code));
}

// Opens "stout.txt" for the results. Returns "" when it is open, otherwise why
// the results cannot be saved; the record actions' writes are then dropped.
std::string OpenResultsFile(ProgramState& state) {
  ResultsFile(state).Close();
  // Creating "stout.txt" empties it: never do that to the log being read,
  // whatever name or link reaches it.
  if (NamesSelectedLog(state, kResultsFileName)) {
    return std::string(kResultsFileName) + " is the selected log";
  }
  if (!ResultsFile(state).Create(kResultsFileName)) {
    return std::string(kResultsFileName) + ": " +
           ResultsFile(state).ErrorText();
  }
  return "";
}

// The totals and the closing line, on the console and in the file.
void WriteTotals(ProgramState& state) {
  Console& console = *state.console;
  OutputFile& file = ResultsFile(state);
  const std::string count = ConsoleNumber(state.VisitCount);
  if (IsItemSearch(state)) {
    console.Write("Visitors = ");
    console.Write(count);
    console.EndLine();
    console.EndLine();
    file.EndLine();
    file.Write("Visitors = ");
    file.Write(count);
    file.EndLine();
  } else {
    const std::string_view visits = state.VisitCount == 1 ? "Visit" : "Visits";
    console.Write(count);
    console.Write(" Site ");
    console.Write(visits);
    console.EndLine();
    console.EndLine();
    file.Write(count);
    file.Write("Site ");
    file.Write(visits);
    file.EndLine();
    file.EndLine();
  }
  console.Write("*** File Complete ***");
  console.EndLine();
  file.EndLine();
  file.Write("*** File Complete ***");
  file.EndLine();
}

}  // namespace

void RunSearch(ProgramState& state) {
  Console& console = *state.console;
  if (!OpenSelectedLog(state)) {
    ShowStatusLine(console, state.LogFailure, kCannotOpenPauseMs);
    return;
  }
  std::string not_saved = OpenResultsFile(state);

  state.LastAddress.clear();
  state.LastHost.clear();
  state.LastPath.clear();
  state.VisitOpen = 0;
  const bool item_search = IsItemSearch(state);
  // An item search looks for the term without its "/", once set for the
  // whole scan; that is also the label its header shows.
  state.ItemText.clear();
  if (item_search) state.ItemText.assign(state.QueryText, 1);
  ResultsFile(state).Write("Search for '");
  ResultsFile(state).Write(item_search ? state.ItemText : state.QueryText);
  ResultsFile(state).Write("' in File ");
  ResultsFile(state).Write(state.CurrentFile);
  if (!state.SelectionLabel.empty()) {
    ResultsFile(state).Write(state.SelectionLabel);
  }
  ResultsFile(state).EndLine();
  ResultsFile(state).EndLine();
  state.VisitCount = 0;

  // The colour the shell left is not known here.
  state.SearchColour = -1;
  state.Action = item_search ? MatchItemRecord : MatchAddressRecord;
  state.Filter = item_search ? ItemMayMatch : AddressMayMatch;
  bool complete;
  try {
    complete = ScanSelectedLog(state);
  } catch (const ProgramEnd&) {
    // The key "x" (or a console gone): the scan has stopped reading.
    LogFile(state).Close();
    throw;
  }
  state.Action = nullptr;
  state.Filter = nullptr;
  if (complete) {
    if (state.VisitOpen == 1) CloseVisit(state);
    SetSearchColour(state, kYellow);
    console.EndLine();
    WriteTotals(state);
    ShowColouredLines(console, kYellow, SkippedLinesText(state));
  } else {
    // What was listed stays, on the console and in the file, as when the
    // program is ended with "x": no totals, no closing line.
    SetSearchColour(state, kYellow);
    ShowStatusLine(console, state.LogFailure, kLogFailedPauseMs);
  }
  LogFile(state).Close();
  if (!ResultsFile(state).Close() && not_saved.empty()) {
    not_saved =
        std::string(kResultsFileName) + ": " + ResultsFile(state).ErrorText();
  }
  if (!not_saved.empty()) {
    ShowStatusLine(console, "Results not saved: " + not_saved,
                   kNotSavedPauseMs);
  }
  console.ReadKey();
}

bool AddressMayMatch(const ProgramState& command, const ProgramState& record) {
  const std::string_view term = command.QueryText;
  return Contains(record.RecordAddress, term) ||
         Contains(record.RecordHost, term);
}

void MatchAddressRecord(ProgramState& state) {
  SetSearchColour(state, kLightRed);
  if (!AddressMayMatch(state, state)) {
    if (state.VisitOpen == 1) CloseVisit(state);
    return;
  }
  if (!IsContentRecord(state)) return;

  Console& console = *state.console;
  OutputFile& file = ResultsFile(state);
  if (state.VisitOpen == 0) {
    SetSearchColour(state, kLightGreen);
    console.Write(state.RecordTime);
    console.EndLine();
    SetSearchColour(state, kLightRed);
    file.Write(state.RecordTime);
    file.EndLine();
  }
  state.VisitOpen = 1;
  if (state.RecordPath != state.LastPath) {
    // The path without its leading "/".
    const std::string_view shown = SubText(
        state.RecordPath, 2, static_cast<int64_t>(state.RecordPath.size()));
    console.Write(shown);
    console.EndLine();
    file.Write(shown);
    file.EndLine();
  }
  state.LastPath = state.RecordPath;
}

void CloseVisit(ProgramState& state) {
  // The empty line goes out before the pause, so the visit shows complete
  // while the program waits.
  state.console->EndLine();
  ResultsFile(state).EndLine();
  state.console->Sleep(kVisitPauseMs);
  state.LastPath.clear();
  ++state.VisitCount;
  state.VisitOpen = 0;
}

bool ItemMayMatch(const ProgramState& command, const ProgramState& record) {
  // An empty item (the term "/" alone) occurs in every path.
  return command.ItemText.empty() ||
         Contains(record.RecordPath, command.ItemText);
}

void MatchItemRecord(ProgramState& state) {
  SetSearchColour(state, kLightGreen);
  if (!ItemMayMatch(state, state)) return;
  if (!IsContentRecord(state)) return;
  if (state.MediaFlag && !NamesMediaKind(state.QueryText)) return;
  if (state.RecordHost == state.LastHost &&
      state.RecordAddress == state.LastAddress) {
    return;
  }

  Console& console = *state.console;
  WriteZoned(state, state.RecordAddress);
  WriteZoned(state, state.RecordHost);
  console.Write(state.RecordTime);
  console.EndLine();
  ResultsFile(state).Write(state.RecordTime);
  ResultsFile(state).EndLine();
  state.LastHost = state.RecordHost;
  state.LastAddress = state.RecordAddress;
  ++state.VisitCount;

  console.Sleep(kVisitorPauseMs);
  const std::optional<Key> key = console.PollKey();
  state.PauseKey = KeyText(key);
  if (key && key->IsCharacter('x')) {
    // The log stays open: the scan may still read it on a second thread,
    // and RunSearch closes it once the scan has stopped.
    ResultsFile(state).Close();
    console.EndProgram(0);
  }
}

}  // namespace la
