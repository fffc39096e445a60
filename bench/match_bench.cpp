// Bytes per second of the clean's identity matcher over a log held in
// memory, line by line as the copy pass searches the lines it holds whole,
// with few and with very many identities: the time per line should not grow
// with their number. memchr over the same lines is the yardstick.
//
// The log is the file named by LA_BENCH_LOG, the identities the lines of
// LA_BENCH_IDS; without them, a log and identities are generated. The
// argument is the number of identities used: the first ones of the file,
// then generated host names and addresses; 0 uses those of the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_log.h"
#include "clean/identity_matcher.h"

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
       "1-10-121-128.dyn.example.net - - [01/Mar/2024:00:00:04 +0000] \"GET "
       "/robots.txt HTTP/1.1\" 404 0 \"-\" \"Googlebot/2.1\"\n"},
      32'000'000);
  return log;
}

// Host names and addresses of the kinds crawlers have.
std::vector<std::string> GeneratedIdentities(size_t count) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> octet(0, 255);
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    const std::string a = std::to_string(octet(random));
    const std::string b = std::to_string(octet(random));
    const std::string c = std::to_string(octet(random));
    const std::string d = std::to_string(octet(random));
    if (i % 2 == 0) {
      ids.push_back(a + "." + b + "." + c + "." + d);
    } else {
      ids.push_back(a + "-" + b + "-" + c + "-" + d + ".dyn.example.net");
    }
  }
  return ids;
}

// The first `count` identities: those of LA_BENCH_IDS, then generated ones.
const std::vector<std::string>& Identities(size_t count) {
  static std::vector<std::string> ids = [] {
    std::vector<std::string> lines;
    std::istringstream in(la_bench::ReadFileNamedBy("LA_BENCH_IDS"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  if (ids.size() < count) {
    const std::vector<std::string> more = GeneratedIdentities(count);
    ids.insert(ids.end(), more.begin() + ids.size(), more.end());
  }
  return ids;
}

void Search(benchmark::State& state,
            la::IdentityMatcher::Instructions instructions) {
  const std::vector<std::string>& all =
      Identities(static_cast<size_t>(state.range(0)));
  const std::vector<std::string_view> views(
      all.begin(),
      state.range(0) == 0 ? all.end() : all.begin() + state.range(0));
  const la::IdentityMatcher matcher(views, instructions);
  const std::string& log = Log();
  size_t hits = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < log.size();) {
      const char* lf = static_cast<const char*>(
          std::memchr(log.data() + at, '\n', log.size() - at));
      const size_t end = lf == nullptr ? log.size() : lf - log.data() + 1;
      hits +=
          matcher.LineHasIdentity(std::string_view(log).substr(at, end - at));
      at = end;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
  state.counters["lines_with_identity"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void LineHasIdentity(benchmark::State& state) {
  Search(state, la::IdentityMatcher::Instructions::kBest);
}
BENCHMARK(LineHasIdentity)
    ->Arg(0)
    ->Arg(360)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The same with the instructions every processor of the build's kind has.
void LineHasIdentityPortable(benchmark::State& state) {
  Search(state, la::IdentityMatcher::Instructions::kPortable);
}
BENCHMARK(LineHasIdentityPortable)
    ->Arg(0)
    ->Arg(360)
    ->Unit(benchmark::kMillisecond);

void Memchr(benchmark::State& state) {
  const std::string& log = Log();
  size_t lines = 0;
  for (auto _ : state) {
    for (const char* p = log.data(); p < log.data() + log.size(); ++lines) {
      p = static_cast<const char*>(
          std::memchr(p, '\n', log.data() + log.size() - p));
      if (p == nullptr) break;
      ++p;
    }
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(Memchr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
