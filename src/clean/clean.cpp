#include "clean/clean.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/chosen_copy.h"
#include "clean/crawler_copy.h"
#include "clean/crawler_set.h"
#include "clean/identity_matcher.h"
#include "console/console.h"
#include "console/line_input.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "formats/log_format.h"
#include "scanner/log_input.h"
#include "scanner/log_set_scan.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace la {
namespace {

// Pause of the status line that says a file of the log cannot be opened.
constexpr int kCannotOpenPauseMs = 3000;
constexpr int kNoCrawlersPauseMs = 3000;
constexpr int kNotWrittenPauseMs = 3000;

// The stored crawler identities, as views into TextTable.
std::vector<std::string_view> StoredIdentities(const ProgramState& state) {
  std::vector<std::string_view> identities;
  for (int64_t i = 1; i <= state.TextTableCount; ++i) {
    identities.emplace_back(state.TextTable[static_cast<size_t>(i)]);
  }
  return identities;
}

// Writes the copy of the log to NewFileName: the kept lines of its files in
// reading order, the last of them open as LogFile since the scan. Returns an
// empty text when the copy is complete, else why nothing was written.
std::string WriteCopy(ProgramState& state) {
  const std::string& name = state.NewFileName;
  if (name.empty()) return "No File Name - nothing written";
  if (NamesSelectedLog(state, name)) {
    return name + " is the Log File - nothing written";
  }
  OutputFile copy;
  if (!copy.CreateReplacing(name)) {
    return "Cannot create " + name + ": " + copy.ErrorText();
  }
  // A compressed log's copy is compressed when its name asks for it.
  if (std::any_of(LogMembers(state).begin(), LogMembers(state).end(),
                  [](const LogMember& member) { return member.compressed; })) {
    copy.CompressAs(CompressionForName(name));
  }
  const IdentityMatcher matcher(StoredIdentities(state));
  InputFile earlier;
  for (size_t i = 0; i < LogMembers(state).size(); ++i) {
    // A file the scan passed over holds none of the chosen records.
    if (LogMembers(state)[i].passed_over) continue;
    // The file the scan read last is still open; the earlier files of a set
    // are opened again, and must still be the files the scan read.
    InputFile& log =
        i + 1 == LogMembers(state).size() ? LogFile(state) : earlier;
    if (&log == &earlier) {
      std::string failure;
      if (!OpenMember(LogMembers(state)[i], log, &failure)) return failure;
    } else {
      log.Rewind();
    }
    // The copy begins as the log began: with a byte order mark when the
    // first file had one. A later file's mark stays out of the copy, where
    // it would stand in the middle of the text.
    if (i == 0 && log.HasByteOrderMark()) copy.Write(kByteOrderMark);
    state.FileLength = LogMembers(state)[i].scanned_length;
    // Its format, as the scan read it.
    const formats::LogFormat format =
        LogMembers(state)[i].recognition.format.value_or(
            formats::LogFormat::kNative);
    if (state.Chooser != nullptr) {
      CopyChosenWithoutCrawlers(state, log, copy, matcher, format);
    } else {
      CopyWithoutCrawlers(state, log, copy, matcher, format);
    }
    // A log that failed, shrank or was replaced, or one that now reads as
    // fewer bytes than the scan found (a compressed log rewritten in place,
    // say): the unfinished copy goes.
    if (!log.FinishPass(state.FileLength)) return log.FailureText();
  }
  if (!copy.Close()) {
    return "Cannot write " + name + ": " + copy.ErrorText() +
           " - nothing written";
  }
  return "";
}

// The crawler identity of the current robots record. An anonymised client
// with a numeric address part is its own token as written after "anon-"
// ("203-0-113-0.isp.example"): the host part alone is shared by every client
// of a provider. Otherwise it is the host, or the address when there is no
// host (RecordHost is set to it).
std::string CrawlerIdentity(ProgramState& state) {
  if (state.FirstTokenAnonymised && !state.RecordAddress.empty()) {
    // The address part ends at the token's first ".", so it held no "."
    // before the decision turned its "-" into ".".
    std::string token = state.RecordAddress;
    std::replace(token.begin(), token.end(), '.', '-');
    if (!state.RecordHost.empty()) {
      token += '.';
      token += state.RecordHost;
    }
    return token;
  }
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
  return state.RecordHost;
}

// Takes a waiting key: "x" ends the program, any other key is dropped. The
// log stays open: the scan may still read it on a second thread, and
// RunClean closes it once the scan has stopped.
void TakeScanKey(ProgramState& state) {
  if (const std::optional<Key> key = state.console->PollKey();
      key && key->IsCharacter('x')) {
    state.console->EndProgram(0);
  }
}

}  // namespace

bool AsksForRobots(const ProgramState&, const ProgramState& record) {
  return record.RobotsFlag;
}

void DetectCrawlerRecord(ProgramState& state) {
  TakeScanKey(state);
  if (!state.RobotsFlag) return;
  std::string identity = CrawlerIdentity(state);
  // An empty identity would cover every line of the log.
  if (identity.empty() || CrawlerCovered(state, identity)) return;
  StoreCrawler(state, std::move(identity));
}

void RunClean(ProgramState& state) {
  Console& console = *state.console;
  console.EndLine();
  console.Write("--- Cleaning File " + state.CurrentFile +
                state.SelectionLabel + " ---");
  console.EndLine();

  ClearCrawlers(state);
  if (!OpenSelectedLog(state)) {
    ShowStatusLine(console, state.LogFailure, kCannotOpenPauseMs);
    return;
  }
  state.Action = DetectCrawlerRecord;
  state.Filter = AsksForRobots;
  bool scanned;
  try {
    // The key is also looked for between reads: a log without line feeds
    // has no record to look for it at.
    scanned = ScanSelectedLog(state, TakeScanKey);
  } catch (const ProgramEnd&) {
    // The key "x" (or a console gone): the scan has stopped reading.
    LogFile(state).Close();
    throw;
  }
  state.Action = nullptr;
  state.Filter = nullptr;
  ReleaseCrawlerSet(state);
  if (!scanned) {
    // Crawlers of a part of the log would leave the others in the copy.
    const std::string failure = state.LogFailure;
    LogFile(state).Close();
    ShowStatusLine(console, failure, kNotWrittenPauseMs);
    return;
  }

  console.EndLine();
  if (state.TextTableCount == 0) {
    LogFile(state).Close();
    console.Write("No Crawlers found");
    console.EndLine();
    ShowColouredLines(console, kYellow, SkippedLinesText(state));
    console.Sleep(kNoCrawlersPauseMs);
    return;
  }
  console.Write(ConsoleNumber(state.TextTableCount) + " Crawlers found");
  console.EndLine();
  ShowColouredLines(console, kYellow, SkippedLinesText(state));

  console.EndLine();
  console.Write("New File Name ");
  state.NewFileName = FirstField(ReadPromptLine(console));
  console.EndLine();
  console.Write("--- Creating File " + state.NewFileName + " ---");
  console.EndLine();
  console.EndLine();

  // The copy reads the file the scan read, still open: a log renamed over or
  // rotated meanwhile is not mistaken for it.
  const std::string failure = WriteCopy(state);
  LogFile(state).Close();
  if (!failure.empty()) {
    ShowStatusLine(console, failure, kNotWrittenPauseMs);
    return;
  }
  state.CurrentFile = state.NewFileName;
  state.LogSetNames.clear();
}

}  // namespace la
