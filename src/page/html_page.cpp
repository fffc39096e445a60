#include "page/html_page.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "files/errno_text.h"
#include "files/output_file.h"
#include "files/unfinished_files.h"
#include "formats/log_format.h"
#include "formats/recognise.h"
#include "logset/log_set.h"
#include "logset/log_verdict.h"
#include "page/followed_page.h"
#include "page/json_writer.h"
#include "page/page_tally.h"
#include "page/page_writer.h"
#include "page/progress.h"
#include "scanner/log_input.h"
#include "scanner/log_set_scan.h"
#include "scanner/scanner.h"
#include "select/record_chooser.h"
#include "state/program_version.h"
#include "stream/stream_name.h"

namespace la {
namespace {

// Removes the page's unfinished file, then ends the program by the signal
// as it would have ended without this handler.
void RemoveUnfinishedAndRaise(int signal_number) {
  RemoveUnfinishedFiles();
  std::raise(signal_number);
}

// While it lives, the signals that end the program from outside (Ctrl+C, a
// closed terminal, kill) remove the page's unfinished file first. Those
// started ignored stay ignored.
class UnfinishedPageRemoval {
 public:
  UnfinishedPageRemoval() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction action = {};
      action.sa_handler = RemoveUnfinishedAndRaise;
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigfillset(&action.sa_mask);
      if (sigaction(kSignals[i], nullptr, &original_[i]) == 0 &&
          original_[i].sa_handler != SIG_IGN) {
        replaced_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
      }
    }
  }
  ~UnfinishedPageRemoval() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (replaced_[i]) sigaction(kSignals[i], &original_[i], nullptr);
    }
  }
  UnfinishedPageRemoval(const UnfinishedPageRemoval&) = delete;
  UnfinishedPageRemoval& operator=(const UnfinishedPageRemoval&) = delete;

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  struct sigaction original_[std::size(kSignals)] = {};
  bool replaced_[std::size(kSignals)] = {};
};

// "2026-12-14 12:03 UTC", now.
std::string UtcNow() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// Draws the progress line between the reads of the scan: the bytes of the
// files read before the one read now, and BytesFed of that one. At the call
// between two files the file just finished is still LogFile.
void ShowProgress(ProgramState& state) {
  if (state.Page->progress == nullptr) return;
  int64_t done = 0;
  bool current_finished = false;
  for (const LogMember& member : LogMembers(state)) {
    done += member.scanned_length;
    if (member.identity == LogFile(state).Identity() &&
        member.scanned_length > 0) {
      current_finished = true;
    }
  }
  if (!current_finished) done += state.BytesFed;
  state.Page->progress->Update(done);
}

// "common log, vhost_combined, ... or Caddy JSON": the formats the program
// reads.
std::string FormatNames() {
  const std::span<const formats::FormatEntry> entries = formats::Formats();
  std::string names;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) names += i + 1 == entries.size() ? " or " : ", ";
    names += entries[i].name;
  }
  return names;
}

// What the lines on the invalid format add: the way to read such a log.
constexpr char kTryLogFormat[] = "; try --log-format (see --help)";

// One line on the run's error stream; returns the failure status.
int Fail(const HtmlPageRun& run, const std::string& text) {
  std::fprintf(run.errors, "log-analyser: %s\n", text.c_str());
  return 1;
}

// Judges the logs as the "file" command does, selects them together (one
// log, or a log set read oldest first) and reads them through the page's
// record action. A log none of whose first lines has the shape of a log
// line is no log. Returns an empty text when all were read to their end, or
// the line that says why not; adds to `warnings` a line for each log the
// "file" command warns has an invalid format. On success the logs' files
// are in LogMembers(state), in reading order.
std::string ReadLogs(ProgramState& state, const HtmlPageRun& run,
                     std::vector<std::string>* warnings) {
  // A stream (standard input, a FIFO) is judged and then read from the one
  // open file, its head kept in between.
  const auto stream =
      std::find_if(run.logs.begin(), run.logs.end(), IsStreamName);
  LogVerdict verdict;
  if (stream == run.logs.end()) {
    verdict = JudgeLogs(run.logs, run.forced.get());
  } else if (run.logs.size() > 1) {
    return "'" + *stream + "' is a pipe: a pipe must be the only LOG";
  } else {
    std::string error;
    if (!LogFile(state).OpenStream(*stream, &error)) {
      return "cannot open '" + *stream + "': " + error;
    }
    // A followed pipe is read as far as it has bytes, then followed: also
    // its recognition, which would otherwise wait for its first read to
    // fill while a quiet server writes a line a minute.
    if (run.follow_seconds > 0) LogFile(state).EndStreamWhenIdle();
    verdict.names.push_back(JudgeOpenedLog(LogFile(state), run.forced.get()));
    verdict.members.push_back(verdict.names.front().member);
    verdict.shown_name = *stream;
    if (run.follow_seconds > 0) {
      if (LogFile(state).GetCompression() != Compression::kNone) {
        return "'" + *stream +
               "' is compressed: a compressed log cannot be "
               "followed";
      }
      const std::optional<formats::LogFormat> format =
          verdict.members.front().recognition.format;
      if (format && !formats::EntryOf(*format).state_lines.empty()) {
        return "'" + *stream + "': a log in the " +
               std::string(formats::EntryOf(*format).name) +
               " format cannot be followed from a pipe";
      }
    }
  }
  // The names are taken in the order given, so that the line names the
  // first that is no log.
  for (const NamedLog& named : verdict.names) {
    if (named.refusal != Refusal::kNone) {
      return "'" + named.name +
             "' is no log that can be read (File Name Invalid)";
    }
    // The common format's reader takes records from any bytes: a file that
    // is no log at all would give a page of nonsense.
    if (!named.member.recognition.log_shaped) {
      return "'" + named.name + "' is no log: none of its first lines is in " +
             "a format this program reads (" + FormatNames() + ")" +
             kTryLogFormat;
    }
    const std::string warning =
        "'" + named.name + "': " + kInvalidFormatWarning + kTryLogFormat;
    if (!named.member.format_marked &&
        std::find(warnings->begin(), warnings->end(), warning) ==
            warnings->end()) {
      warnings->push_back(warning);
    }
  }
  state.CurrentFile = verdict.shown_name;
  state.FileSelected = true;
  if (verdict.members.size() > 1) {
    for (const LogMember& member : verdict.members) {
      state.LogSetNames.push_back(member.name);
    }
    LogMembers(state) = std::move(verdict.members);
  }
  if (stream != run.logs.end()) {
    LogMembers(state) = std::move(verdict.members);
  } else if (!OpenSelectedLog(state)) {
    return state.LogFailure;
  }
  PreparePageTally(state);

  // A compressed log's size on disk says nothing of the bytes it reads as:
  // with one in the set the progress shows no percent.
  int64_t total = 0;
  bool sizes_known = true;
  for (const LogMember& member : LogMembers(state)) {
    // One log's member has no start length: that log is open now.
    const int64_t length = LogMembers(state).size() == 1
                               ? LogFile(state).Length()
                               : member.start_length;
    if (length == InputFile::kUnknownLength) {
      sizes_known = false;
    } else {
      total += length;
    }
  }
  std::unique_ptr<ProgressMeter> progress;
  if (isatty(fileno(run.errors))) {
    progress =
        std::make_unique<ProgressMeter>(run.errors, sizes_known ? total : 0);
    state.Page->progress = progress.get();
  }
  const bool complete = ScanSelectedLog(state, ShowProgress);
  // A log to follow is followed from its newest file, open now.
  if (run.follow_seconds == 0 || !complete) LogFile(state).Close();
  state.Page->progress = nullptr;
  return complete ? "" : state.LogFailure;
}

// Writes `content` to standard output; returns the reason it failed, or an
// empty text.
std::string WriteToStandardOutput(const std::string& content) {
  if (std::fwrite(content.data(), 1, content.size(), stdout) !=
          content.size() ||
      std::fflush(stdout) != 0) {
    return "cannot write standard output: " + ErrnoText(errno);
  }
  return "";
}

// One output of the run: its file's name ("-": standard output) and what it
// gets.
struct Output {
  std::string name;
  std::string content;
};

// Writes each output, the files replacing theirs only once all are
// written in full and standard output has its own; returns the reason the
// first failure gave, or an empty text. No file may be a log read, nor an
// existing file that another output names too.
std::string WriteOutputs(const std::vector<Output>& outputs,
                         const std::vector<FileIdentity>& logs) {
  UnfinishedPageRemoval removal;
  std::vector<FileIdentity> targets;
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<const Output*> named;
  const Output* standard_output = nullptr;
  for (const Output& output : outputs) {
    if (output.name == kStandardOutputName) {
      standard_output = &output;
      continue;
    }
    const FileIdentity target = IdentityOf(output.name);
    for (const FileIdentity& log : logs) {
      if (target == log) {
        return "cannot write " + output.name + ": it is a log read";
      }
    }
    for (const FileIdentity& other : targets) {
      if (target == other) {
        return "cannot write " + output.name + ": another output names it";
      }
    }
    targets.push_back(target);
    auto file = std::make_unique<OutputFile>();
    if (file->CreateReplacing(output.name)) file->Write(output.content);
    if (!file->Ok()) {
      return "cannot write " + output.name + ": " + file->ErrorText();
    }
    files.push_back(std::move(file));
    named.push_back(&output);
  }
  // An unfinished file is abandoned when `files` goes.
  if (standard_output != nullptr) {
    const std::string error = WriteToStandardOutput(standard_output->content);
    if (!error.empty()) return error;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->Close()) {
      return "cannot write " + named[i]->name + ": " + files[i]->ErrorText();
    }
  }
  return "";
}

// Names the log in `summary` and writes the run's files; returns the reason
// it failed, or an empty text.
std::string WriteRunFiles(ProgramState& state, const HtmlPageRun& run,
                          PageSummary summary) {
  // The name the console gives the log: a set's files were ordered afresh
  // for this read, so its newest is the one read last.
  summary.log_name = LogMembers(state).size() == 1
                         ? LogMembers(state).front().name
                         : LogSetName(LogMembers(state));
  if (run.chooser != nullptr) summary.chosen = run.chooser->Label();
  summary.log_count = static_cast<int64_t>(LogMembers(state).size());
  std::vector<FileIdentity> identities;
  for (const LogMember& member : LogMembers(state)) {
    identities.push_back(member.identity);
    summary.members.push_back(member.name);
    if (summary.logs.size() < kPageListRows)
      summary.logs.push_back(member.name);
  }
  summary.made_at = UtcNow();
  summary.program = std::string("log-analyser ") + kProgramVersion;
  std::vector<Output> outputs;
  if (!run.page_file.empty()) {
    outputs.push_back({run.page_file, WritePage(summary)});
  }
  if (!run.json_file.empty()) {
    outputs.push_back({run.json_file, WriteJson(summary)});
  }
  return WriteOutputs(outputs, identities);
}

}  // namespace

int WriteHtmlPage(const HtmlPageRun& run) {
  ProgramState state;
  state.ForcedFormat = run.forced;
  state.Chooser = run.chooser;
  std::vector<std::string> warnings;
  const std::string failure = ReadLogs(state, run, &warnings);
  if (!failure.empty()) return Fail(run, failure);
  // A page of a log with warnings is made, and they are said after it, so
  // that a run that fails says one line; so is a virtual host asked for that
  // no record names.
  const auto say_warnings = [&] {
    for (const std::string& warning : warnings) {
      std::fprintf(run.errors, "log-analyser: %s\n", warning.c_str());
    }
    if (run.chooser != nullptr && !run.chooser->Host().empty() &&
        !state.AnyChosen) {
      std::fprintf(run.errors,
                   "log-analyser: no record names the virtual host %s\n",
                   run.chooser->Host().c_str());
    }
  };
  if (run.follow_seconds > 0) {
    bool first = true;
    return FollowPage(state, run, [&](PageSummary summary) {
      std::string error = WriteRunFiles(state, run, std::move(summary));
      if (error.empty() && first) say_warnings();
      first = false;
      return error;
    });
  }
  const std::string error =
      WriteRunFiles(state, run, SummarizePageTally(state));
  if (!error.empty()) return Fail(run, error);
  say_warnings();
  return 0;
}

}  // namespace la
