/*
 * Copies a log to another file line by line, keeping the lines the chooser accepts and no crawler
 * wrote. The log is read in blocks, lines are put together across block borders, and each complete
 * line is judged and then written unchanged, in its original order.
 */
#include "clean/chosen_copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clean/crawler_lines.h"
#include "console/console.h"
#include "scanner/line_records.h"
#include "select/record_chooser.h"

namespace la {
namespace {

constexpr size_t kReadBytes = size_t{1} << 20;

}  // namespace

void CopyChosenWithoutCrawlers(ProgramState& state, InputFile& log,
                               OutputFile& copy, const IdentityMatcher& matcher,
                               formats::LogFormat format) {
  CrawlerLines crawler_lines(matcher, format);
  LineRecords records(format, state.Chooser->NeedsFullRecords());
  // The whole line judged and copied at once; the start of a line that did
  // not end in a read waits in `line` for the rest.
  std::string line;
  std::vector<char> buffer(kReadBytes);
  // Bounds the copy to `FileLength`, so bytes beyond that length are not read.
  int64_t remaining = state.FileLength;
  int64_t offset = 0;
  state.CopyPosition = 0;
  while (remaining > 0) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining, kReadBytes));
    const size_t got = log.ReadFully(buffer.data(), want);
    std::string_view bytes(buffer.data(), got);
    while (!bytes.empty()) {
      const size_t line_feed = bytes.find('\n');
      if (line_feed == std::string_view::npos) {
        // With reads "ab\ncd" and "e\n", "cd" waits here and becomes "cde\n"; `offset` goes from 3
        // to 7.
        line.append(bytes);
        break;
      }
      line.append(bytes.substr(0, line_feed + 1));
      bytes.remove_prefix(line_feed + 1);
      offset += static_cast<int64_t>(line.size());
      const std::string_view whole(line);
      const LineRecords::Kind kind =
          records.Read(whole.substr(0, whole.size() - 1));
      // An own line skips the chooser, which sees only parsed records; other kinds are dropped.
      const bool chosen = kind == LineRecords::Kind::kOwn ||
                          (kind == LineRecords::Kind::kRecord &&
                           state.Chooser->Chooses(records.Record()));
      if (chosen && !crawler_lines.IsCrawlerLine(whole)) copy.Write(whole);
      line.clear();
      state.CopyPosition = offset;
      if (offset % 1000 == 0) state.console->Write(">");
    }
    // A short read means the log gave less than `FileLength` promised, so the copy stops.
    if (got < want) return;
    remaining -= static_cast<int64_t>(got);
  }
}

}  // namespace la
