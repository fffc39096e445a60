// Fuzz target: for any bytes, cut into pieces anywhere, the run-at-a-time
// feeder must give the same records (all four fields and the four flags), in
// the same order, and leave the same unfinished record and parser state as
// the per-byte parser fed through FeedBlock in 1000-byte blocks. So must the
// scan in chunks of whole blocks, some of them parsed ahead from a guessed
// record start, as the scan on two threads does. Each is run with the
// portable searches and with each SIMD path the processor has.
//
// The chunked scan runs again with a record filter, dropping the records it
// may: the action must see the same. The scan on two threads runs too, over
// the log as a file read in place through a mapping in windows of a page,
// with one of the processor's paths (by the log's length), since a thread
// and a mapping cost far more than the parse of a small log.
//
// The parser of a line's head from a window, which the formats that wrap
// common-format lines use, is checked line by line against the feeder.
//
// The input's first byte chooses how the log is cut, the size of the chunks
// and which of them are parsed ahead; the rest is the log.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/null_console.h"
#include "files/compression.h"
#include "scanner/fast_feeder.h"
#include "scanner/log_input.h"
#include "scanner/parse_ahead.h"
#include "scanner/scanner.h"
#include "scanner/two_thread_scan.h"

namespace {

std::string DescribeFields(const la::ProgramState& state) {
  std::string text;
  for (const std::string* field : {&state.RecordAddress, &state.RecordHost,
                                   &state.RecordTime, &state.RecordPath}) {
    text += std::to_string(field->size()) + ":" + *field + "|";
  }
  return text;
}

std::string Describe(const la::ProgramState& state) {
  std::string text = DescribeFields(state);
  text += state.HtmFlag ? 'H' : '-';
  text += state.TxtFlag ? 'T' : '-';
  text += state.MediaFlag ? 'M' : '-';
  text += state.RobotsFlag ? 'R' : '-';
  return text;
}

// Keeps each record in TextTable, then changes it as the crawler detection
// does, so that a stale copy of a field would show in the next record.
void Keep(la::ProgramState& state) {
  state.TextTable.push_back(Describe(state));
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
}

// A filter that turns some records away, by their path's length.
bool EvenPath(const la::ProgramState&, const la::ProgramState& record) {
  return record.RecordPath.size() % 2 == 0;
}

// Keep for a record the filter lets through, one mark for a run of records
// it turns away: what a scan that drops such records must leave alike.
void KeepRuns(la::ProgramState& state) {
  if (EvenPath(state, state)) {
    Keep(state);
  } else if (state.TextTable.back() != "turned away") {
    state.TextTable.push_back("turned away");
  }
}

// Every record, then the unfinished one and the parser's state. With a
// filter, of the unfinished record only its fields: the last complete one
// may have been dropped, and its flags with it.
std::vector<std::string> Outcome(const la::ProgramState& state) {
  std::vector<std::string> outcome(state.TextTable.begin() + 1,
                                   state.TextTable.end());
  std::string end = "state " + std::to_string(state.ParseState) + " anon " +
                    std::to_string(state.AnonymisedFormat) + " ";
  if (state.Filter == nullptr) {
    end += Describe(state);
  } else if (state.ParseState != 0) {
    end += DescribeFields(state);
  }
  outcome.push_back(end);
  return outcome;
}

// Piece lengths from a small generator seeded by the control byte: tiny
// pieces, pieces near the block size, or any size.
std::vector<size_t> PieceLengths(uint8_t control, size_t size) {
  std::vector<size_t> lengths;
  uint32_t x = 0x9e3779b9u ^ control ^ static_cast<uint32_t>(size << 8);
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  size_t total = 0;
  while (total < size) {
    size_t length = 0;
    switch (control & 3) {
      case 0:
        length = 1 + next() % 7;
        break;
      case 1:
        length = 995 + next() % 11;
        break;
      case 2:
        length = 1 + next() % 3000;
        break;
      default:
        length = size;
        break;
    }
    length = std::min(length, size - total);
    lengths.push_back(length);
    total += length;
  }
  return lengths;
}

// The log in chunks of one to four blocks (control bits 2-3); chunk i after
// the first is parsed ahead when bit i % 4 of the control's top four bits is
// set, or always when they are all clear.
// With `filter`, the records it turns away may be dropped.
std::vector<std::string> ChunkedOutcome(uint8_t control, std::string_view log,
                                        la::Console& console,
                                        la::ScanInstructions instructions,
                                        bool filter = false) {
  la::ProgramState state(console);
  state.Action = filter ? KeepRuns : Keep;
  state.Filter = filter ? EvenPath : nullptr;
  la::scanner_internal::FastFeeder feeder(state, 0, instructions);
  la::scanner_internal::AheadParser parser(instructions, &state);
  // One for all the chunks, as a slot of the scan keeps one: nothing of the
  // chunk before may show.
  la::scanner_internal::AheadParse parse;
  const size_t chunk_bytes =
      static_cast<size_t>(la::kBlockBytes) * (1 + (control >> 2 & 3));
  const unsigned ahead = (control >> 4) == 0 ? 0xf : control >> 4;
  bool anonymised_before = false;
  for (size_t at = 0, i = 0; at < log.size(); at += chunk_bytes, ++i) {
    const std::string chunk(log.substr(at, chunk_bytes));
    if (i > 0 && (ahead >> (i % 4) & 1)) {
      parser.Parse(chunk, static_cast<int64_t>(at), anonymised_before, parse);
      la::scanner_internal::FeedParsedAhead(feeder, state, chunk, parse);
    } else {
      feeder.Feed(chunk);
    }
    anonymised_before =
        anonymised_before || la::scanner_internal::HasAnonymisedBlock(chunk);
  }
  feeder.Finish();
  return Outcome(state);
}

// The log as a file in memory, scanned on two threads in chunks of one to
// four blocks (control bits 2-3), each chunk read in place through the
// file's mapping.
std::vector<std::string> MappedOutcome(uint8_t control, std::string_view log,
                                       la::Console& console,
                                       la::ScanInstructions instructions) {
  la::ProgramState state(console);
  state.Action = Keep;
  const int fd = ::memfd_create("scan_fuzz.log", MFD_CLOEXEC);
  if (fd < 0 ||
      ::write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
    std::abort();
  }
  state.CurrentFile = "/proc/self/fd/" + std::to_string(fd);
  LogFile(state).SetMapping(la::InputFile::Mapping::kAlways,
                            static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  std::string error;
  if (!LogFile(state).Open(state.CurrentFile, &error)) std::abort();
  la::scanner_internal::FastFeeder feeder(state, 0, instructions);
  const size_t chunk_bytes =
      static_cast<size_t>(la::kBlockBytes) * (1 + (control >> 2 & 3));
  // The log's length after a byte order mark, which the file skips, as the
  // scanner measures it.
  la::scanner_internal::ScanOnTwoThreads(state, feeder, LogFile(state).Length(),
                                         nullptr, chunk_bytes);
  if (LogFile(state).Failed()) std::abort();
  feeder.Finish();
  LogFile(state).Close();
  ::close(fd);
  return Outcome(state);
}

// The outcome of feeding `log` in the pieces the control byte says.
std::vector<std::string> FastOutcome(uint8_t control, std::string_view log,
                                     la::Console& console,
                                     la::ScanInstructions instructions) {
  la::ProgramState state(console);
  state.Action = Keep;
  la::scanner_internal::FastFeeder feeder(state, 0, instructions);
  size_t from = 0;
  for (size_t length : PieceLengths(control, log.size())) {
    // A copy of its own, so that a read past a piece's end is caught.
    const std::string piece(log.substr(from, length));
    feeder.Feed(piece);
    from += length;
  }
  feeder.Finish();
  return Outcome(state);
}

// Says where two outcomes first differ, and stops.
void Differ(const std::vector<std::string>& expected,
            const std::vector<std::string>& got, const char* how,
            la::ScanInstructions instructions) {
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (e != g) {
      std::fprintf(stderr, "record %zu differs\n per byte: %s\n %s, %s: %s\n",
                   i, e.c_str(), how,
                   la::scanner_internal::NameOf(instructions), g.c_str());
      break;
    }
  }
  std::abort();
}

// Each line that the line-head parser reads where it lies in the log gives
// the record that the feeder gives for that line alone in the plain format:
// one record, which ends at the line's line feed.
void CheckLineHeads(std::string_view log, la::Console& console) {
  const la::scanner_internal::LineHeadParser parse_head =
      la::scanner_internal::BestLineHeadParser();
  if (parse_head == nullptr) return;
  // A line feed ends the last line; the bytes the parser may read follow.
  std::string text(log);
  text += '\n';
  const size_t lines_end = text.size();
  text.append(la::scanner_internal::kLineHeadReadable, 'x');
  la::ProgramState in_place(console);
  la::ProgramState alone(console);
  alone.Action = Keep;
  for (size_t start = 0; start < lines_end;) {
    const size_t line_feed = text.find('\n', start);
    const char* const found =
        parse_head(in_place, text.data() + start, text.data() + lines_end);
    if (found != nullptr) {
      if (found != text.data() + line_feed) std::abort();
      alone.TextTable.resize(1);
      alone.ParseState = 0;
      la::scanner_internal::FastFeeder feeder(alone, 0,
                                              la::ScanInstructions::kPortable);
      feeder.FeedPlain(
          std::string_view(text).substr(start, line_feed + 1 - start));
      if (alone.TextTable.size() != 2 || alone.ParseState != 0 ||
          alone.TextTable[1] != Describe(in_place)) {
        std::fprintf(stderr, "line head at %zu: %s, alone: %s\n", start,
                     Describe(in_place).c_str(),
                     alone.TextTable.back().c_str());
        std::abort();
      }
    }
    start = line_feed + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
  la::NullConsole console;

  const auto reference = [&](std::string_view text, bool filter) {
    la::ProgramState state(console);
    state.Action = filter ? KeepRuns : Keep;
    state.Filter = filter ? EvenPath : nullptr;
    for (size_t start = 0; start < text.size(); start += la::kBlockBytes) {
      state.BlockText = std::string(text.substr(start, la::kBlockBytes));
      la::FeedBlock(state);
    }
    return Outcome(state);
  };
  const std::vector<std::string> expected = reference(log, false);
  const std::vector<std::string> expected_filtered = reference(log, true);
  // A file is read after the byte order mark it begins with.
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  const std::vector<std::string> expected_of_file =
      log.starts_with(kMark) ? reference(log.substr(kMark.size()), false)
                             : expected;
  CheckLineHeads(log, console);
  const auto paths = la::scanner_internal::AvailableScanInstructions();
  for (const la::ScanInstructions instructions : paths) {
    const std::vector<std::string> fast =
        FastOutcome(control, log, console, instructions);
    if (fast != expected) Differ(expected, fast, "fast", instructions);
    const std::vector<std::string> chunked =
        ChunkedOutcome(control, log, console, instructions);
    if (chunked != expected) Differ(expected, chunked, "chunked", instructions);
    const std::vector<std::string> filtered =
        ChunkedOutcome(control, log, console, instructions, true);
    if (filtered != expected_filtered) {
      Differ(expected_filtered, filtered, "chunked and filtered", instructions);
    }
    // A file that begins as a compressed one is read decompressed, not
    // mapped: decompress_fuzz covers those.
    if (instructions == paths[log.size() % paths.size()] && !log.empty() &&
        la::CompressionOf(log) == la::Compression::kNone) {
      const std::vector<std::string> mapped =
          MappedOutcome(control, log, console, instructions);
      if (mapped != expected_of_file) {
        Differ(expected_of_file, mapped, "mapped", instructions);
      }
    }
  }
  return 0;
}
