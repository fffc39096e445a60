// Fuzz target: the HTML page's tally and writer over any bytes read as a
// log. The bytes are a file in memory, scanned as --html scans a log (so
// recognition chooses the format and its reader), tallied by the page's
// record action and written as the page and the JSON document. Whatever
// the log holds, no table is indexed outside its bounds (the sanitizers see
// to that), the figures agree with one another, the page stays under 1 MB
// and the document is JSON that a parser reads.
#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>

#include "console/null_console.h"
#include "page/json_writer.h"
#include "page/page_tally.h"
#include "page/page_writer.h"
#include "scanner/log_input.h"
#include "scanner/scanner.h"

namespace {

// Ends the run with a fault when `condition` does not hold.
void Check(bool condition) {
  if (!condition) std::abort();
}

// A file in memory holding `bytes`, as a name the program can open; closed
// when it goes.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* bytes, size_t size) : fd_(memfd_create("log", 0)) {
    Check(fd_ >= 0);
    size_t written = 0;
    while (written < size) {
      const ssize_t now = write(fd_, bytes + written, size - written);
      Check(now > 0);
      written += static_cast<size_t>(now);
    }
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile log(data, size);
  la::NullConsole console;
  la::ProgramState state(console);
  std::string error;
  Check(LogFile(state).Open(log.Name(), &error));
  la::PreparePageTally(state);
  // Bytes that begin as a compressed log and are damaged cannot be read to
  // their end: --html makes no page of them.
  const bool complete = la::ScanLogFile(state);
  LogFile(state).Close();
  if (!complete) return 0;
  const la::PageSummary summary = la::SummarizePageTally(state);

  const int64_t hourly_views = std::accumulate(
      summary.views_by_hour.begin(), summary.views_by_hour.end(), int64_t{0});
  Check(hourly_views <= summary.page_views);
  Check(summary.page_views <= summary.records);
  int64_t dated_visitors = 0;
  for (const la::DateCount& date : summary.visitors_by_date) {
    Check(date.count > 0);
    dated_visitors += date.count;
  }
  Check(dated_visitors + summary.undated_visitors == summary.visitors);
  Check(summary.earliest_time.empty() == summary.latest_time.empty());

  const std::string page = la::WritePage(summary);
  Check(!page.empty() && page.size() < 1000 * 1000);
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  Check(parser.parse(simdjson::padded_string(la::WriteJson(summary)))
            .get(document) == simdjson::SUCCESS);
  return 0;
}
