/*
 * Hands a log that has been scanned once over to FollowLog: a duplicate descriptor, the stream's
 * tail and the byte position reached, with two callbacks. One scans newly arrived lines into the
 * tally kept in the shared program state, the other summarises that tally and writes the outputs.
 * A compressed log, or a descriptor that cannot be duplicated, ends the run with 1 before anything
 * is followed.
 */
#include "page/followed_page.h"

#include <fcntl.h>

#include "files/errno_text.h"
#include "follow/follow_log.h"
#include "formats/log_format.h"
#include "page/running_summary.h"
#include "scanner/log_input.h"
#include "scanner/scanner.h"

namespace la {

int FollowPage(ProgramState& state, const HtmlPageRun& run,
               const std::function<std::string(PageSummary)>& write_files) {
  const LogMember newest = LogMembers(state).back();
  InputFile& file = LogFile(state);
  if (newest.compressed) {
    std::fprintf(run.errors,
                 "log-analyser: '%s' is compressed: a compressed log cannot "
                 "be followed\n",
                 newest.name.c_str());
    return 1;
  }
  const std::optional<formats::LogFormat> format = newest.recognition.format;
  FollowStart start;
  start.name = newest.name;
  start.state_lines =
      formats::EntryOf(format.value_or(formats::LogFormat::kNative))
          .state_lines;
  start.stream = file.StreamDescriptor() >= 0;
  // The duplicate stays open when the file is closed below.
  start.descriptor =
      ::fcntl(start.stream ? file.StreamDescriptor() : file.PlainDescriptor(),
              F_DUPFD_CLOEXEC, 0);
  if (start.descriptor < 0) {
    std::fprintf(run.errors, "log-analyser: cannot follow %s: %s\n",
                 newest.name.c_str(), ErrnoText(errno).c_str());
    return 1;
  }
  start.tail = std::string(file.StreamTail());
  // The scanned length leaves out the byte order mark: with a mark of 3 bytes, 100 scanned bytes
  // put the position at 103.
  start.read_bytes =
      newest.scanned_length + (file.HasByteOrderMark()
                                   ? static_cast<int64_t>(kByteOrderMark.size())
                                   : 0);
  // Everything needed from the file is taken by now; the tally action reopens this same LogFile on
  // bytes in memory.
  file.Close();

  FollowActions actions;
  // Each run of complete lines is read as a log of its own, into the same
  // tally.
  actions.tally = [&](std::string lines) {
    LogFile(state).OpenBytes(newest.name, std::move(lines));
    state.ParseState = 0;
    state.AnonymisedFormat = 0;
    std::string failure;
    if (!ScanRecognisedLog(state, format, nullptr)) {
      failure = LogFile(state).FailureText();
    }
    LogFile(state).Close();
    return failure;
  };
  actions.write = [&] {
    PageSummary summary = SummarizeRunningPageTally(state);
    summary.refresh_seconds = run.follow_seconds;
    return write_files(std::move(summary));
  };
  return FollowLog(std::move(start), run.follow_seconds, actions, run.errors);
}

}  // namespace la
