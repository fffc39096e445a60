// The run-at-a-time feeder against the per-byte parser: random and
// adversarial byte streams, cut into pieces at random places, must give the
// same records, in the same order, as FeedBlock over 1000-byte blocks, with
// the portable searches and with each SIMD path the processor has.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/fast_feeder.h"
#include "scanner/log_input.h"
#include "scanner/parse_ahead.h"
#include "scanner/path_rules.h"
#include "scanner/scanner.h"
#include "select/record_chooser.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

using scanner_internal::AvailableScanInstructions;
using scanner_internal::NameOf;

std::string Field(std::string_view name, const std::string& value) {
  return std::string(name) + "[" + std::to_string(value.size()) + "]" + value;
}

// The record's fields and flags; where FullRecords is set, RecordFields too.
std::string DescribeRecord(const ProgramState& state) {
  std::string text =
      Field("address", state.RecordAddress) + Field(" host", state.RecordHost) +
      Field(" time", state.RecordTime) + Field(" path", state.RecordPath) +
      " flags " + (state.HtmFlag ? "H" : "-") + (state.TxtFlag ? "T" : "-") +
      (state.MediaFlag ? "M" : "-") + (state.RobotsFlag ? "R" : "-");
  if (state.FullRecords) {
    const RecordDetails& f = state.RecordFields;
    text += Field(" target", f.target) + Field(" method", f.method) +
            Field(" protocol", f.protocol) + " status " +
            std::to_string(f.status) + " size " + std::to_string(f.size) +
            Field(" referrer", f.referrer) + Field(" agent", f.agent) +
            Field(" vhost", f.vhost);
  }
  return text;
}

// Records every dispatched record in TextTable, then changes the record the
// way the crawler detection does (an empty host takes the address), so that
// a path that kept a stale copy of a field would show.
void RecordAndChange(ProgramState& state) {
  state.TextTable.push_back(DescribeRecord(state));
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
}

// Filters for the scans that may drop records a filter turns away: one that
// turns some away, one that turns every record away (a search that finds
// nothing) and one that turns none away.
bool EvenPath(const ProgramState&, const ProgramState& record) {
  return record.RecordPath.size() % 2 == 0;
}
bool NoRecord(const ProgramState&, const ProgramState&) { return false; }
bool EveryRecord(const ProgramState&, const ProgramState&) { return true; }

// The action of a command with a filter: records what RecordAndChange does
// for a record the filter lets through, and one mark for a run of records
// it turns away.
void RecordRunsAndChange(ProgramState& state) {
  if (state.Filter(state, state)) {
    RecordAndChange(state);
  } else if (state.TextTable.back() != "turned away") {
    state.TextTable.push_back("turned away");
  }
}

// What a scan leaves: every record, then the unfinished one and the parser's
// state. After a scan with a filter (or a chooser, which may leave out the
// last complete record on either thread), only what the action can rely on: the
// fields of an unfinished record (the last complete record may have been
// dropped, and the flags are set only once a path is complete).
std::vector<std::string> Outcome(ProgramState& state) {
  std::vector<std::string> outcome(state.TextTable.begin() + 1,
                                   state.TextTable.end());
  std::string end = "end: state " + std::to_string(state.ParseState) +
                    " anon " + std::to_string(state.AnonymisedFormat) + " ";
  if (state.Filter == nullptr && state.Chooser == nullptr) {
    end += DescribeRecord(state);
  } else if (state.ParseState != 0) {
    end += Field("address", state.RecordAddress) +
           Field(" host", state.RecordHost) + Field(" time", state.RecordTime) +
           Field(" path", state.RecordPath);
  }
  outcome.push_back(end);
  return outcome;
}

std::vector<std::string> ReferenceScan(
    std::string_view log, RecordFilter filter = nullptr,
    bool full_records = false,
    std::shared_ptr<select::RecordChooser> chooser = nullptr) {
  ScreenModel screen;
  ProgramState state(screen);
  state.FullRecords = full_records;
  state.Chooser = std::move(chooser);
  state.Action = filter != nullptr ? RecordRunsAndChange : RecordAndChange;
  state.Filter = filter;
  for (size_t start = 0; start < log.size(); start += kBlockBytes) {
    state.BlockText = std::string(log.substr(start, kBlockBytes));
    FeedBlock(state);
  }
  std::vector<std::string> outcome = Outcome(state);
  if (state.Chooser != nullptr) {
    outcome.push_back("left out " + std::to_string(state.RecordsLeftOut));
  }
  return outcome;
}

std::vector<std::string> FastScan(std::string_view log,
                                  const std::vector<size_t>& cuts,
                                  ScanInstructions instructions,
                                  bool full_records = false) {
  ScreenModel screen;
  ProgramState state(screen);
  state.FullRecords = full_records;
  state.Action = RecordAndChange;
  scanner_internal::FastFeeder feeder(state, 0, instructions);
  // Each piece is a copy of its own, so that a read beyond a piece's end
  // cannot see the log's next bytes (and the sanitizers see the read).
  size_t from = 0;
  for (size_t cut : cuts) {
    feeder.Feed(std::string(log.substr(from, cut - from)));
    from = cut;
  }
  feeder.Feed(std::string(log.substr(from)));
  feeder.Finish();
  EXPECT_EQ(feeder.Offset(), static_cast<int64_t>(log.size()));
  std::vector<std::string> outcome = Outcome(state);
  if (state.Chooser != nullptr) {
    outcome.push_back("left out " + std::to_string(state.RecordsLeftOut));
  }
  return outcome;
}

// Cut points, ascending, in one of several styles: tiny pieces, pieces near
// the block size, and pieces of any size.
std::vector<size_t> RandomCuts(size_t size, std::mt19937& random) {
  std::vector<size_t> cuts;
  const int style = static_cast<int>(random() % 4);
  size_t at = 0;
  while (true) {
    size_t step = 0;
    switch (style) {
      case 0:
        step = 1 + random() % 7;
        break;
      case 1:
        step = kBlockBytes - 3 + random() % 7;
        break;
      case 2:
        step = 1 + random() % 5000;
        break;
      default:
        step = random() % 2 ? 1 + random() % 4 : 1 + random() % 3000;
        break;
    }
    at += step;
    if (at >= size) break;
    cuts.push_back(at);
  }
  return cuts;
}

// Pieces that the parser treats specially, to be strung together at random.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      " ",
      "-",
      ".",
      "[",
      "]",
      "/",
      "\n",
      "\r",
      "\r\n",
      "a",
      "9",
      ":",
      std::string(1, '\0'),
      "\xff",
      "anon-",
      "Anon-",
      "robots",
      ".html",
      "index",
      "192.0.2.10",
      "198-51-100-7",
      "pc7.isp.example",
      " - - ",
      "[05/Mar/2009:14:02:17 +0100]",
      " \"GET /docs/ HTTP/1.1\" 200 512\n",
      "anon-203-0-113-0.isp.example - - ",
      "/robots.txt ",
      "/ \n",
      "/x/ ",
      " \"x\\\"y\\\\\" \"",
      "HTTP/1.0\" - 7",
  };
  static const std::vector<std::string> with_extensions = [] {
    std::vector<std::string> all = pieces;
    for (const SearchedExtension& extension : kSearchedExtensions) {
      all.emplace_back(extension.text);
    }
    return all;
  }();
  return with_extensions;
}

std::string RandomLine(std::mt19937& random) {
  static const std::vector<std::string> tokens = {
      "192.0.2.10", "198-51-100-7", "pc7.isp.example", "2001:db8::1",
      "anon-203-0-113-0.isp.example", "anon-dsl-pool.isp.example",
      // Long enough to put the end of a path, or the path, near or past
      // the 128th byte of the line.
      "a-rather-long-host-name-for-a-visitor.dsl.pool.isp.example.net", "",
      "-"};
  static const std::vector<std::string> paths = {
      "/",
      "/docs/",
      "/page.HTM",
      "/a.shtml",
      "/robots.txt",
      "/files/talk.mp3",
      "/get.php?f=a.zip&g=b.pdf",
      "/norobots.html",
      "/notes.txt.htm",
      "http://example.com/x.avi",
      "/v.wmv?q=/",
      "/archive/2019/11/a-long-title-"
      "that-ends-near-byte-128.html"};
  std::string line = tokens[random() % tokens.size()];
  std::string path = paths[random() % paths.size()];
  // Every searched extension, also those the paths above leave out.
  if (random() % 4 == 0) {
    path += kSearchedExtensions[random() % std::size(kSearchedExtensions)].text;
  }
  line += random() % 8 ? " - - " : " ";
  if (random() % 10) line += "[05/Mar/2009:14:02:17 +0100]";
  line += random() % 10 ? " \"GET " : " \"";
  line += path;
  if (random() % 10) line += " HTTP/1.1\" 200 512";
  if (random() % 3 == 0) line += " \"-\" \"Mozilla/5.0 (X11; Linux)\"";
  // A referrer long enough to end some lines near or past their 320th byte.
  if (random() % 4 == 0)
    line += " \"" + std::string(random() % 200, 'q') + "\"";
  line += random() % 3 ? "\n" : random() % 5 ? "\r\n" : "\r";
  return line;
}

// A stream of log lines with some damage, and pieces strung at random.
std::string RandomLog(std::mt19937& random, size_t target) {
  std::string log;
  const bool lines = random() % 3 != 0;
  while (log.size() < target) {
    if (lines && random() % 6) {
      log += RandomLine(random);
    } else {
      log += Pieces()[random() % Pieces().size()];
    }
  }
  // "anon-" at some block starts, where it sets the format.
  if (random() % 2) {
    for (size_t block = 0; block + 5 <= log.size(); block += kBlockBytes) {
      if (random() % 4 == 0) log.replace(block, 5, "anon-");
    }
  }
  return log;
}

TEST(FastFeederMatchesByteParser, RandomAndAdversarialStreamsCutAnywhere) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 400; ++round) {
    const size_t size = random() % 3 == 0 ? random() % 60 : random() % 12000;
    const std::string log = RandomLog(random, size);
    const std::vector<std::string> expected = ReferenceScan(log);
    for (int cutting = 0; cutting < 3; ++cutting) {
      const std::vector<size_t> cuts = RandomCuts(log.size(), random);
      for (const ScanInstructions instructions : AvailableScanInstructions()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", cutting " +
                     std::to_string(cutting) + ", size " +
                     std::to_string(log.size()) + ", " + NameOf(instructions));
        ASSERT_EQ(FastScan(log, cuts, instructions), expected);
      }
    }
  }
}

// The same with every field of each record read (FullRecords).
TEST(FastFeederMatchesByteParser, EveryFieldOfRandomStreamsCutAnywhere) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 200; ++round) {
    const size_t size = random() % 3 == 0 ? random() % 60 : random() % 12000;
    const std::string log = RandomLog(random, size);
    const std::vector<std::string> expected = ReferenceScan(log, nullptr, true);
    for (int cutting = 0; cutting < 2; ++cutting) {
      const std::vector<size_t> cuts = RandomCuts(log.size(), random);
      for (const ScanInstructions instructions : AvailableScanInstructions()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", cutting " +
                     std::to_string(cutting) + ", size " +
                     std::to_string(log.size()) + ", " + NameOf(instructions));
        ASSERT_EQ(FastScan(log, cuts, instructions, true), expected);
      }
    }
  }
}

// The scan on two threads, run on one: the log in chunks of `chunk_bytes`,
// each chunk after the first parsed ahead where `ahead` says so (bit i for
// chunk i), then fed with its records parsed ahead. With a `filter`, the
// parse ahead drops the records it may.
std::vector<std::string> ChunkedScan(
    std::string_view log, size_t chunk_bytes, uint64_t ahead,
    ScanInstructions instructions, RecordFilter filter = nullptr,
    bool full_records = false,
    std::shared_ptr<select::RecordChooser> chooser = nullptr) {
  ScreenModel screen;
  ProgramState state(screen);
  state.FullRecords = full_records;
  state.Chooser = std::move(chooser);
  state.Action = filter != nullptr ? RecordRunsAndChange : RecordAndChange;
  state.Filter = filter;
  scanner_internal::FastFeeder feeder(state, 0, instructions);
  scanner_internal::AheadParser parser(instructions, &state);
  // One for all the chunks, as a slot of the scan keeps one: nothing of the
  // chunk before may show.
  scanner_internal::AheadParse parse;
  bool anonymised_before = false;
  for (size_t at = 0, i = 0; at < log.size(); at += chunk_bytes, ++i) {
    // A copy of its own, so that a read beyond the chunk's end is caught.
    const std::string chunk(log.substr(at, chunk_bytes));
    if (i > 0 && (ahead >> (i % 64) & 1)) {
      parser.Parse(chunk, static_cast<int64_t>(at), anonymised_before, parse);
      scanner_internal::FeedParsedAhead(feeder, state, chunk, parse);
    } else {
      feeder.Feed(chunk);
    }
    anonymised_before =
        anonymised_before || scanner_internal::HasAnonymisedBlock(chunk);
  }
  feeder.Finish();
  EXPECT_EQ(feeder.Offset(), static_cast<int64_t>(log.size()));
  std::vector<std::string> outcome = Outcome(state);
  if (state.Chooser != nullptr) {
    outcome.push_back("left out " + std::to_string(state.RecordsLeftOut));
  }
  return outcome;
}

// With options that choose the records, the records parsed ahead are those
// the byte parser hands on, tested before the filter sees them, and the
// records left out are counted once, also where a guess was wrong.
TEST(ParseAheadMatchesByteParser, OnlyChosenRecordsAreHandedOn) {
  select::SelectionOptions choices[3];
  choices[0].since = "2009-03-05T14:02:17";
  choices[0].exclude = {"198.51.100.7,*.isp.example"};
  choices[1].until = "2009-03-05T14:02:17";
  // (--no-bots, whose crawler list each chooser compiles afresh, is
  // checked on two threads below.)
  choices[2].exclude = {"2001:db8::/32,192.0.2.10"};
  std::mt19937 random(1217);
  for (int round = 0; round < 120; ++round) {
    const std::string log = RandomLog(random, random() % 12000);
    for (const select::SelectionOptions& choice : choices) {
      std::string error;
      const auto chooser = select::RecordChooser::Make(choice, 0, &error);
      ASSERT_NE(chooser, nullptr) << error;
      const bool full = chooser->NeedsFullRecords();
      for (const RecordFilter filter : {RecordFilter{nullptr}, EvenPath}) {
        const std::vector<std::string> expected =
            ReferenceScan(log, filter, full, chooser->Clone());
        SCOPED_TRACE("round " + std::to_string(round) + ", size " +
                     std::to_string(log.size()));
        ASSERT_EQ(ChunkedScan(log, 1000, ~uint64_t{0}, ScanInstructions::kBest,
                              filter, full, chooser->Clone()),
                  expected);
        ASSERT_EQ(ChunkedScan(log, 2000, random(), ScanInstructions::kBest,
                              filter, full, chooser->Clone()),
                  expected);
      }
    }
  }
}

// Chunk boundaries fall inside every kind of line and inside lines merged by
// a missing delimiter, and "anon-" starts some chunks.
TEST(ParseAheadMatchesByteParser, RandomStreamsInChunksParsedAhead) {
  std::mt19937 random(1214);
  for (int round = 0; round < 400; ++round) {
    const std::string log = RandomLog(random, random() % 12000);
    const std::vector<std::string> expected = ReferenceScan(log);
    for (size_t chunk_bytes : {1000, 2000, 3000}) {
      const uint64_t some_ahead = random();
      for (const ScanInstructions instructions : AvailableScanInstructions()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", chunks of " +
                     std::to_string(chunk_bytes) + ", size " +
                     std::to_string(log.size()) + ", " + NameOf(instructions));
        ASSERT_EQ(ChunkedScan(log, chunk_bytes, ~uint64_t{0}, instructions),
                  expected);
        ASSERT_EQ(ChunkedScan(log, chunk_bytes, some_ahead, instructions),
                  expected);
      }
    }
  }
}

// Every field of each record (FullRecords) travels with the records parsed
// ahead, with and without a filter.
TEST(ParseAheadMatchesByteParser, EveryFieldHandedOnFromChunksParsedAhead) {
  std::mt19937 random(1216);
  for (int round = 0; round < 150; ++round) {
    const std::string log = RandomLog(random, random() % 12000);
    for (const RecordFilter filter : {RecordFilter{nullptr}, EvenPath}) {
      const std::vector<std::string> expected =
          ReferenceScan(log, filter, true);
      const uint64_t some_ahead = random();
      for (const ScanInstructions instructions : AvailableScanInstructions()) {
        SCOPED_TRACE("round " + std::to_string(round) + ", size " +
                     std::to_string(log.size()) + ", " + NameOf(instructions));
        ASSERT_EQ(
            ChunkedScan(log, 1000, ~uint64_t{0}, instructions, filter, true),
            expected);
        ASSERT_EQ(
            ChunkedScan(log, 2000, some_ahead, instructions, filter, true),
            expected);
      }
    }
  }
}

// Records turned away are dropped in runs that cross chunk ends, up to a
// chunk's end, and in chunks the scan parses itself after a wrong guess;
// what the action does stays the same.
TEST(ParseAheadMatchesByteParser, FilteredRecordsDroppedInRuns) {
  std::mt19937 random(1215);
  const RecordFilter filters[] = {EvenPath, NoRecord, EveryRecord};
  for (int round = 0; round < 200; ++round) {
    const std::string log = RandomLog(random, random() % 12000);
    for (const RecordFilter filter : filters) {
      const std::vector<std::string> expected = ReferenceScan(log, filter);
      for (size_t chunk_bytes : {1000, 3000}) {
        const uint64_t some_ahead = random();
        for (const ScanInstructions instructions :
             AvailableScanInstructions()) {
          SCOPED_TRACE("round " + std::to_string(round) + ", chunks of " +
                       std::to_string(chunk_bytes) + ", size " +
                       std::to_string(log.size()) + ", " +
                       NameOf(instructions));
          ASSERT_EQ(
              ChunkedScan(log, chunk_bytes, ~uint64_t{0}, instructions, filter),
              expected);
          ASSERT_EQ(
              ChunkedScan(log, chunk_bytes, some_ahead, instructions, filter),
              expected);
        }
      }
    }
  }
}

TEST(ParseAheadMatchesByteParser, GuessesAtTheEdgesOfAChunk) {
  const std::string line =
      " - - [05/Mar/2009:14:02:17 +0100] \"GET /a.htm HTTP/1.1\" 200 5\n";
  auto log_of = [&](std::string first_chunk_end, std::string second_start) {
    std::string log = "192.0.2.1" + line;
    while (log.size() < 1000 - first_chunk_end.size()) {
      log += "192.0.2.1" + line;
    }
    log.resize(1000 - first_chunk_end.size(), 'x');
    log += first_chunk_end + second_start;
    while (log.size() < 2600) log += "pc.example" + line;
    return log;
  };
  const std::vector<std::string> logs = {
      // A line feed within the chunk's first four bytes, or just after.
      log_of("\n", "1\n2" + line),
      log_of("", "123\n4567\n" + line),
      log_of("", "1234\n" + line),
      // The chunk starts in the middle of a line, of a merged line, of the
      // time, of the path, after the path's line feed-free rest.
      log_of("1.2.3.4 - - [05/Mar", "/2009] \"GET /x.htm y\n"),
      log_of("1.2.3.4 \n", "x [t] \"GET /x.htm\n y\n"),
      log_of("1.2.3.4 - - [t] \"GET /x", ".htm y\n"),
      log_of("1.2.3.4 - - [t] \"GET /x.htm y", "\n"),
      // "anon-" right at the chunk start, or cut by it.
      log_of("\n", "anon-1-2-3-4.example - - [t] \"GET /r.htm y\n"),
      log_of("\nan", "on-1-2.example - - [t] \"GET /r.htm y\n"),
      // No line feed at all after the chunk start.
      log_of("\n", std::string(1700, 'z')),
  };
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::vector<std::string> expected = ReferenceScan(logs[i]);
    for (const ScanInstructions instructions : AvailableScanInstructions()) {
      SCOPED_TRACE("log " + std::to_string(i) + ", " + NameOf(instructions));
      EXPECT_EQ(ChunkedScan(logs[i], 1000, ~uint64_t{0}, instructions),
                expected);
    }
  }
}

// Records like RecordAndChange; the program ends at the 20000th record, or
// the log shrinks at the first one.
void EndAtRecord20000(ProgramState& state) {
  RecordAndChange(state);
  if (state.TextTable.size() == 20001) state.console->EndProgram(0);
}
void ShrinkAtFirstRecord(ProgramState& state) {
  RecordAndChange(state);
  if (state.TextTable.size() == 2) {
    ASSERT_EQ(::truncate(state.CurrentFile.c_str(), 20'000'000), 0);
  }
}

// The two ways the scan gets a plain log's bytes, and windows small enough
// that a test log spans several.
constexpr InputFile::Mapping kMappings[] = {InputFile::Mapping::kNever,
                                            InputFile::Mapping::kAlways};
constexpr size_t kTestWindowBytes = size_t{3} << 20;

const char* NameOf(InputFile::Mapping mapping) {
  return mapping == InputFile::Mapping::kNever ? "read" : "mapped";
}

// Where ShrinkAtRecord cuts the log back: at which record, to what size.
struct Cut {
  size_t record;
  off_t size;
};
Cut cut_plan;

// Counts the record like HashAndChange, and cuts the log back at the
// record cut_plan names.
void ShrinkAtRecord(ProgramState& state) {
  state.TextTable.push_back(state.RecordTime);
  if (state.TextTable.size() == cut_plan.record + 1) {
    ASSERT_EQ(::truncate(state.CurrentFile.c_str(), cut_plan.size), 0);
  }
}

// Folds the record into VisitCount, and changes it as RecordAndChange does:
// an action so light that the scan keeps meeting chunks that the second
// thread is still on.
void HashAndChange(ProgramState& state) {
  const std::hash<std::string> hash;
  uint64_t h = hash(state.RecordAddress) ^ hash(state.RecordHost) << 1 ^
               hash(state.RecordTime) << 2 ^ hash(state.RecordPath) << 3;
  h += state.HtmFlag + 2 * state.TxtFlag + 4 * state.MediaFlag +
       8 * state.RobotsFlag;
  state.VisitCount = static_cast<int64_t>(
      static_cast<uint64_t>(state.VisitCount) * 1000003u + h);
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
}

// A plain log whose format turns anonymised at a block start in the middle
// of its fifth chunk, where the second thread guesses it wrong when it gets
// to the chunks after it first.
std::string LogTurningAnonymised() {
  std::mt19937 random(5);
  std::string log;
  while (log.size() < 8'500'000) log += RandomLine(random);
  log.resize(8'500'000);
  log += "anon-";
  while (log.size() < 16'000'000) log += RandomLine(random);
  return log;
}

// Light and heavy actions over logs large enough for ScanLogFile to read
// and parse on two threads: the same records as the per-byte parser.
TEST(ParseAheadMatchesByteParser,
     ScanLogFileOfManyChunksWithLightAndHeavyActions) {
  std::mt19937 random(11);
  std::vector<std::string> logs(1);
  while (logs[0].size() < 20'000'000) logs[0] += RandomLog(random, 3000);
  logs.push_back(LogTurningAnonymised());
  TempDir dir;
  ScreenModel screen;
  for (const std::string& text : logs) {
    const std::string* log = &text;
    ProgramState reference(screen);
    reference.Action = HashAndChange;
    for (size_t start = 0; start < log->size(); start += kBlockBytes) {
      reference.BlockText = log->substr(start, kBlockBytes);
      FeedBlock(reference);
    }
    // Three rounds of the light action, each way of searching in turn.
    const auto ways = AvailableScanInstructions();
    for (size_t round = 0; round < std::max<size_t>(3, ways.size()); ++round) {
      const ScanInstructions instructions = ways[round % ways.size()];
      SCOPED_TRACE(NameOf(instructions));
      ProgramState state(screen);
      state.CurrentFile = dir.Write("light.log", *log);
      state.Action = HashAndChange;
      LogFile(state).SetMapping(kMappings[round % 2], kTestWindowBytes);
      ASSERT_TRUE(OpenLogFile(state));
      ASSERT_TRUE(ScanLogFile(state, nullptr, instructions));
      EXPECT_EQ(state.VisitCount, reference.VisitCount);
      EXPECT_EQ(state.AnonymisedFormat, reference.AnonymisedFormat);
    }
    // Each way of searching, and the log read and mapped, in turn.
    const std::vector<std::string> expected = ReferenceScan(*log);
    for (size_t round = 0; round < std::max<size_t>(2, ways.size()); ++round) {
      const ScanInstructions instructions = ways[round % ways.size()];
      const InputFile::Mapping mapping = kMappings[round % 2];
      SCOPED_TRACE(std::string(NameOf(instructions)) + ", " + NameOf(mapping));
      ProgramState state(screen);
      state.CurrentFile = dir.Write("heavy.log", *log);
      state.Action = RecordAndChange;
      LogFile(state).SetMapping(mapping, kTestWindowBytes);
      ASSERT_TRUE(OpenLogFile(state));
      ASSERT_TRUE(ScanLogFile(state, nullptr, instructions));
      EXPECT_EQ(Outcome(state), expected);
    }
  }
}

// A log large enough for ScanLogFile to use its second thread: the same
// records, also when an action ends the program or the log shrinks.
TEST(ParseAheadMatchesByteParser, ScanLogFileOfManyChunks) {
  std::mt19937 random(99);
  std::string log;
  while (log.size() < 30'000'000) log += RandomLog(random, 3000);
  std::vector<std::string> expected = ReferenceScan(log);
  TempDir dir;
  ScreenModel screen;
  // Each way of searching, and the log read and mapped, in turn.
  const auto ways = AvailableScanInstructions();
  for (size_t round = 0; round < std::max<size_t>(2, ways.size()); ++round) {
    const ScanInstructions instructions = ways[round % ways.size()];
    const InputFile::Mapping mapping = kMappings[round % 2];
    SCOPED_TRACE(std::string(NameOf(instructions)) + ", " + NameOf(mapping));
    ProgramState state(screen);
    state.CurrentFile = dir.Write("big.log", log);
    state.Action = RecordAndChange;
    LogFile(state).SetMapping(mapping, kTestWindowBytes);
    ASSERT_TRUE(OpenLogFile(state));
    ASSERT_TRUE(ScanLogFile(state, nullptr, instructions));
    EXPECT_EQ(Outcome(state), expected);
  }
  expected.pop_back();  // the unfinished record
  {
    ProgramState state(screen);
    state.CurrentFile = dir.Write("ending.log", log);
    state.Action = EndAtRecord20000;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_THROW((void)ScanLogFile(state), ProgramEnd);
    std::vector<std::string> records = Outcome(state);
    records.pop_back();
    ASSERT_EQ(records.size(), 20000u);
    EXPECT_TRUE(std::equal(records.begin(), records.end(), expected.begin()));
  }
  {
    ProgramState state(screen);
    state.CurrentFile = dir.Write("shrinking.log", log);
    state.Action = ShrinkAtFirstRecord;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_FALSE(ScanLogFile(state));
    EXPECT_EQ(LogFile(state).FailureText(),
              state.CurrentFile + " changed while it was read");
    std::vector<std::string> records = Outcome(state);
    records.pop_back();
    EXPECT_LT(records.size(), expected.size());
    EXPECT_TRUE(std::equal(records.begin(), records.end(), expected.begin()));
  }
}

// A log large enough for the second thread, with options that choose its
// records (the crawler list read on each thread): the records and the count
// left out are the per-byte parser's, with a filter as without.
TEST(ParseAheadMatchesByteParser, ChosenRecordsOfScanLogFileOnTwoThreads) {
  std::mt19937 random(101);
  std::string log;
  while (log.size() < 12'000'000) log += RandomLog(random, 3000);
  select::SelectionOptions options;
  options.until = "2009-03-05T14:02:17";
  options.exclude = {"192.0.2.0/24,*.isp.example"};
  options.no_bots = true;
  std::string error;
  const auto chooser = select::RecordChooser::Make(options, 0, &error);
  ASSERT_NE(chooser, nullptr) << error;
  options.until.reset();
  const auto without_until = select::RecordChooser::Make(options, 0, &error);
  TempDir dir;
  ScreenModel screen;
  for (const auto& choice : {chooser, without_until}) {
    for (const RecordFilter filter : {RecordFilter{nullptr}, EvenPath}) {
      const std::vector<std::string> expected =
          ReferenceScan(log, filter, true, choice->Clone());
      ProgramState state(screen);
      state.CurrentFile = dir.Write("big.log", log);
      state.FullRecords = true;
      state.Chooser = choice->Clone();
      state.Action = filter != nullptr ? RecordRunsAndChange : RecordAndChange;
      state.Filter = filter;
      ASSERT_TRUE(OpenLogFile(state));
      ASSERT_TRUE(ScanLogFile(state));
      std::vector<std::string> outcome = Outcome(state);
      outcome.push_back("left out " + std::to_string(state.RecordsLeftOut));
      EXPECT_EQ(outcome, expected);
    }
  }
}

// A log large enough for the second thread, every field of each record read
// (FullRecords): the same records as the per-byte parser's, whichever way
// the scan searches.
TEST(ParseAheadMatchesByteParser, EveryFieldOfScanLogFileOnTwoThreads) {
  std::mt19937 random(100);
  std::string log;
  while (log.size() < 5'000'000) log += RandomLog(random, 3000);
  const std::vector<std::string> expected = ReferenceScan(log, nullptr, true);
  TempDir dir;
  ScreenModel screen;
  const auto ways = AvailableScanInstructions();
  for (size_t round = 0; round < std::max<size_t>(2, ways.size()); ++round) {
    const ScanInstructions instructions = ways[round % ways.size()];
    const InputFile::Mapping mapping = kMappings[round % 2];
    SCOPED_TRACE(std::string(NameOf(instructions)) + ", " + NameOf(mapping));
    ProgramState state(screen);
    state.CurrentFile = dir.Write("big.log", log);
    state.Action = RecordAndChange;
    state.FullRecords = true;
    LogFile(state).SetMapping(mapping, kTestWindowBytes);
    ASSERT_TRUE(OpenLogFile(state));
    ASSERT_TRUE(ScanLogFile(state, nullptr, instructions));
    EXPECT_EQ(Outcome(state), expected);
  }
}

// A log cut back at many points while it is scanned, read or mapped, met by
// either thread (the one that feeds or the one that parses ahead) and at
// any place in a chunk or a window: the scan stops as for a changed log,
// after records that are the log's first ones, never with a crash.
TEST(ParseAheadMatchesByteParser, LogShrunkDuringTheScanIsAChangedLog) {
  std::mt19937 random(31);
  std::string log;
  while (log.size() < 12'000'000) log += RandomLog(random, 3000);
  std::vector<std::string> times;
  {
    ScreenModel screen;
    ProgramState reference(screen);
    reference.Action = [](ProgramState& s) {
      s.TextTable.push_back(s.RecordTime);
    };
    for (size_t start = 0; start < log.size(); start += kBlockBytes) {
      reference.BlockText = log.substr(start, kBlockBytes);
      FeedBlock(reference);
    }
    times.assign(reference.TextTable.begin() + 1, reference.TextTable.end());
  }
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const Cut cuts[] = {
      {1, 0},
      {1, 5'000'000},
      {100, 1'000'000},  // a chunk's end
      {100, 3 << 20},    // a window's end
      {2000, 6'000'000 + 4321},
      {2000, static_cast<off_t>(page * 2000 + 1)},
      {20000, 11'999'000},
      // Within the last page: no page is missing, only bytes.
      {10000, static_cast<off_t>(log.size() - 10)},
  };
  TempDir dir;
  ScreenModel screen;
  for (const InputFile::Mapping mapping : kMappings) {
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(NameOf(mapping)) + ", at record " +
                   std::to_string(cut.record) + " to " +
                   std::to_string(cut.size));
      ProgramState state(screen);
      state.CurrentFile = dir.Write("shrinking.log", log);
      state.Action = ShrinkAtRecord;
      LogFile(state).SetMapping(mapping, kTestWindowBytes);
      cut_plan = cut;
      ASSERT_TRUE(OpenLogFile(state));
      EXPECT_FALSE(ScanLogFile(state));
      EXPECT_EQ(LogFile(state).FailureText(),
                state.CurrentFile + " changed while it was read");
      const std::vector<std::string> seen(state.TextTable.begin() + 1,
                                          state.TextTable.end());
      EXPECT_GE(seen.size(), cut.record);
      ASSERT_LE(seen.size(), times.size());
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), times.begin()));
    }
  }
}

TEST(FastFeederMatchesByteParser, HugeTokensBeyondTheFieldCap) {
  std::mt19937 random(7);
  const std::string huge_name(kMaxFieldBytes + 777, 'h');
  const std::string huge_number(kMaxFieldBytes + 5, '7');
  const std::string line = "[05/Mar/2009:14:02:17 +0100] \"GET /a.htm x\n";
  const std::vector<std::string> logs = {
      huge_name + " - - " + line,
      huge_number + " " + line,
      "anon-" + huge_number + "." + huge_name + " - - " + line,
      "1.2.3.4 - - [" + huge_name + "] \"GET /" + huge_name + "/ x\n" + line,
      "1.2.3.4 - - [t] \"GET /" + std::string(kMaxFieldBytes - 1, 'p') +
          "/ x\n",
      std::string(3 * kMaxFieldBytes, '.'),
  };
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::vector<std::string> expected = ReferenceScan(logs[i]);
    const std::vector<size_t> cuts = RandomCuts(logs[i].size(), random);
    for (const ScanInstructions instructions : AvailableScanInstructions()) {
      SCOPED_TRACE("log " + std::to_string(i) + ", " + NameOf(instructions));
      ASSERT_EQ(FastScan(logs[i], {}, instructions), expected);
      ASSERT_EQ(FastScan(logs[i], cuts, instructions), expected);
    }
  }
}

// Records whose path, or whose line, ends around the edges of the window
// that the AVX-512 path parses heads from (its bytes 127 and 128, and the
// line feed's bytes 319 and 320), with a searched text or a folder's '/' at
// the path's end, and first tokens too long for the window.
TEST(FastFeederMatchesByteParser, RecordsAroundTheEdgesOfTheHeadWindow) {
  const std::string head = "192.0.2.1 - - [05/Mar/2009:14:02:17 +0100] \"GET /";
  std::string log;
  for (const std::string_view tail : {"", ".htm", "robots", "r", "/", ".pdf"}) {
    for (size_t path_end = 118; path_end <= 132; ++path_end) {
      for (size_t line_feed : {path_end + 1, path_end + 2, size_t{318},
                               size_t{319}, size_t{320}, size_t{321}}) {
        // The path's space at byte path_end, the line feed at line_feed.
        std::string line = head;
        line.append(path_end - line.size() - tail.size(), 'p');
        line += tail;
        line += ' ';
        line.append(line_feed - line.size(), 'q');
        log += line + "\n";
      }
    }
  }
  for (size_t token = 120; token <= 132; ++token) {
    log += std::string(token, 'h') + " - - [t] \"GET /a.htm x\n";
  }
  std::mt19937 random(128);
  const std::vector<std::string> expected = ReferenceScan(log);
  const std::vector<size_t> cuts = RandomCuts(log.size(), random);
  for (const ScanInstructions instructions : AvailableScanInstructions()) {
    SCOPED_TRACE(NameOf(instructions));
    ASSERT_EQ(FastScan(log, {}, instructions), expected);
    ASSERT_EQ(FastScan(log, cuts, instructions), expected);
  }
}

// ClassifyRequest looks at each path once; a plain search for each searched
// text is what it must agree with.
TEST(ClassifyRequest, AgreesWithPlainSearchesOnRandomPaths) {
  std::vector<std::string> parts = {".",     "r",   "o",    "b",  "s",
                                    "/",     "h",   "t",    "m",  "robots",
                                    "robot", ".ht", ".HTM", "..", "rrobots"};
  // The searched extensions, and their bytes one by one.
  for (const SearchedExtension& extension : kSearchedExtensions) {
    parts.emplace_back(extension.text);
    for (const char c : extension.text) parts.emplace_back(1, c);
  }
  std::mt19937 random(3);
  ScreenModel screen;
  ProgramState state(screen);
  for (int round = 0; round < 20000; ++round) {
    std::string path;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) path += parts[random() % parts.size()];
    std::string normalised = path;
    if (!normalised.empty() && normalised.back() == '/') {
      normalised += "index.html";
    }
    const std::string_view n = normalised;
    auto has = [&](std::string_view text) {
      return n.find(text) != std::string_view::npos;
    };
    unsigned bits = has("robots") ? kRobotsBit : 0;
    for (const SearchedExtension& extension : kSearchedExtensions) {
      if (has(extension.text)) bits |= extension.bit;
    }
    state.RecordPath = path;
    ClassifyRequest(state);
    SCOPED_TRACE(path);
    ASSERT_EQ(state.RecordPath, normalised);
    ASSERT_EQ(state.HtmFlag, (bits & kHtmBit) != 0);
    ASSERT_EQ(state.TxtFlag, (bits & kTxtBit) != 0);
    ASSERT_EQ(state.MediaFlag, (bits & kMediaBit) != 0);
    ASSERT_EQ(state.RobotsFlag, (bits & kRobotsBit) != 0);
  }
}

}  // namespace
}  // namespace la
