// Bytes per second of the scan alone, on a log held in memory: the fast
// feeder as ScanLogFile uses it (BM_FastFeeder), and with each way of
// searching the processor has (BM_FastFeeder_portable/1024000, _sse2,
// _avx512), the per-byte parser, and counting line feeds with memchr (what
// `wc -l` does) as the yardstick. With every field of each record read, the
// parse ahead and the handing on are timed apart (BM_ParseAheadEveryField).
//
// The log is the file named by LA_BENCH_LOG; without it, a log is generated
// in memory from a few realistic lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "bench_log.h"
#include "scanner/fast_feeder.h"
#include "scanner/parse_ahead.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace {

const std::string& Log() {
  static const std::string log = la_bench::BenchLog(
      {"146.88.76.251 - - [01/Mar/2024:00:00:01 +0000] \"GET "
       "/news/atlas-254.html HTTP/2.0\" 200 31825 "
       "\"https://news.example.com/article/842736\" \"Mozilla/5.0 (Macintosh; "
       "Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/16.1 Safari/605.1.15\"\n",
       "dsl-197-218-8.static.example.it - - [01/Mar/2024:00:00:02 +0000] "
       "\"GET /events/2015/07/sunset-atlas.html HTTP/1.1\" 200 24595 "
       "\"https://duckduckgo.com/?q=how+download+pdf\" \"Mozilla/5.0 (X11; "
       "Linux x86_64; rv:95.0) Gecko/20100101 Firefox/95.0\"\n",
       "anon-203-0-113-0.isp.example - - [01/Mar/2024:00:00:04 +0000] \"GET "
       "/robots.txt HTTP/1.1\" 404 0 \"-\" \"Googlebot/2.1\"\n"},
      64'000'000);
  return log;
}

// What the address search does with a record that does not match.
void MatchNothing(la::ProgramState& state) {
  if (la::Contains(state.RecordAddress, state.QueryText) ||
      la::Contains(state.RecordHost, state.QueryText)) {
    ++state.VisitCount;
  }
}

// The log fed in pieces of bench.range(0) bytes.
void FeedLog(benchmark::State& bench, la::ScanInstructions instructions) {
  const std::string& log = Log();
  const size_t piece = static_cast<size_t>(bench.range(0));
  for (auto _ : bench) {
    la::ProgramState state;
    state.QueryText = "zz-none";
    state.Action = MatchNothing;
    la::scanner_internal::FastFeeder feeder(state, 0, instructions);
    for (size_t at = 0; at < log.size(); at += piece) {
      feeder.Feed(std::string_view(log).substr(at, piece));
    }
    feeder.Finish();
    benchmark::DoNotOptimize(state.VisitCount);
  }
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<int64_t>(log.size()));
}
void BM_FastFeeder(benchmark::State& bench) {
  FeedLog(bench, la::ScanInstructions::kBest);
}
BENCHMARK(BM_FastFeeder)
    ->Arg(256'000)
    ->Arg(1'024'000)
    ->Unit(benchmark::kMillisecond);

// The work of the scan on two threads, done on one: every chunk parsed
// ahead from its guessed record start, then fed with its records handed on.
// Against BM_FastFeeder, the cost of parsing ahead and handing on.
void BM_ParseAheadThenHandOn(benchmark::State& bench) {
  const std::string& log = Log();
  const size_t chunk = static_cast<size_t>(bench.range(0));
  la::scanner_internal::AheadParser parser;
  la::scanner_internal::AheadParse parse;
  for (auto _ : bench) {
    la::ProgramState state;
    state.QueryText = "zz-none";
    state.Action = MatchNothing;
    la::scanner_internal::FastFeeder feeder(state);
    for (size_t at = 0; at < log.size(); at += chunk) {
      const std::string_view piece = std::string_view(log).substr(at, chunk);
      parser.Parse(piece, static_cast<int64_t>(at), state.AnonymisedFormat,
                   parse);
      la::scanner_internal::FeedParsedAhead(feeder, state, piece, parse);
    }
    feeder.Finish();
    benchmark::DoNotOptimize(state.VisitCount);
  }
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_ParseAheadThenHandOn)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);

// What a command that reads every field of a record (FullRecords) does
// with one: looks at the texts the client's counts look at.
void ReadEveryField(la::ProgramState& state) {
  state.VisitCount += static_cast<int64_t>(state.RecordPath.size() +
                                           state.RecordFields.agent.size() +
                                           state.RecordFields.referrer.size());
}

// The two halves of the scan on two threads when a command reads every
// field, each timed alone: parsing the chunks ahead (bench.range(1) = 1),
// and handing their records on (0). The threads share the work of parsing,
// but only the thread of the record action hands records on.
void BM_ParseAheadEveryField(benchmark::State& bench) {
  const std::string& log = Log();
  const size_t chunk = static_cast<size_t>(bench.range(0));
  const bool time_parse = bench.range(1) != 0;
  la::ProgramState command;
  command.FullRecords = true;
  la::scanner_internal::AheadParser parser(la::ScanInstructions::kBest,
                                           &command);
  la::scanner_internal::AheadParse parse;
  for (auto _ : bench) {
    la::ProgramState state;
    state.FullRecords = true;
    state.Action = ReadEveryField;
    la::scanner_internal::FastFeeder feeder(state);
    for (size_t at = 0; at < log.size(); at += chunk) {
      const std::string_view piece = std::string_view(log).substr(at, chunk);
      if (!time_parse) bench.PauseTiming();
      parser.Parse(piece, static_cast<int64_t>(at), state.AnonymisedFormat,
                   parse);
      if (time_parse) bench.PauseTiming();
      if (!time_parse) bench.ResumeTiming();
      la::scanner_internal::FeedParsedAhead(feeder, state, piece, parse);
      if (time_parse) bench.ResumeTiming();
    }
    feeder.Finish();
    benchmark::DoNotOptimize(state.VisitCount);
  }
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_ParseAheadEveryField)
    ->ArgNames({"chunk", "parse"})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ByteParser(benchmark::State& bench) {
  const std::string& log = Log();
  for (auto _ : bench) {
    la::ProgramState state;
    state.QueryText = "zz-none";
    state.Action = MatchNothing;
    for (size_t at = 0; at < log.size(); at += la::kBlockBytes) {
      state.BlockText.assign(log, at, la::kBlockBytes);
      la::FeedBlock(state);
    }
    benchmark::DoNotOptimize(state.VisitCount);
  }
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_ByteParser)->Unit(benchmark::kMillisecond);

void BM_CountLineFeeds(benchmark::State& bench) {
  const std::string& log = Log();
  for (auto _ : bench) {
    int64_t lines = 0;
    const char* p = log.data();
    const char* end = p + log.size();
    while (const void* found = std::memchr(p, '\n', end - p)) {
      ++lines;
      p = static_cast<const char*>(found) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (const la::ScanInstructions instructions :
       la::scanner_internal::AvailableScanInstructions()) {
    benchmark::RegisterBenchmark((std::string("BM_FastFeeder_") +
                                  la::scanner_internal::NameOf(instructions))
                                     .c_str(),
                                 FeedLog, instructions)
        ->Arg(1'024'000)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
