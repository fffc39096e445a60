// Nanoseconds per record of the people-and-bots figures' tally over records
// held in memory: a million records of 100,000 (client, agent) pairs over
// two days, with a share of bots, static files, errors and referrers. The
// first argument is the number of pairs; the second the number of requests
// a pair makes in a row: 1, each record of a pair drawn at random (the worst
// case, where every record looks up a client and a pair far from the last),
// or a run such as a visitor's page and its images make.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "figures/figures_tally.h"

namespace {

struct Records {
  std::vector<std::string> texts;  // every text the records point into
  std::vector<la::figures::FigureRecord> records;
};

// `count` records of `pairs` distinct (client, agent) pairs in runs of
// `run`, in time order.
Records MakeRecords(size_t count, size_t pairs, size_t run) {
  Records out;
  std::mt19937 random(1);
  const size_t agents = pairs / 20 + 1;
  const size_t clients = pairs;
  std::vector<std::string> client_texts, agent_texts, path_texts,
      referrer_texts, time_texts;
  for (size_t i = 0; i < clients; ++i) {
    client_texts.push_back("10." + std::to_string(i >> 16 & 255) + "." +
                           std::to_string(i >> 8 & 255) + "." +
                           std::to_string(i & 255));
  }
  for (size_t i = 0; i < agents; ++i) {
    agent_texts.push_back(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/120.0." +
        std::to_string(i) + " Safari/537.36");
  }
  for (size_t i = 0; i < 5000; ++i) {
    const char* kinds[] = {".html", "/", ".css", ".png", ".php?id=3", ""};
    path_texts.push_back("/section/" + std::to_string(i % 97) + "/item-" +
                         std::to_string(i) + kinds[i % 6]);
  }
  for (size_t i = 0; i < 300; ++i) {
    referrer_texts.push_back(
        i % 3 == 0 ? "-"
                   : "https://site" + std::to_string(i) +
                         ".example.com/page?q=" + std::to_string(i));
  }
  // Two days, a second apart per ten records.
  const size_t seconds = count / 10 + 1;
  for (size_t i = 0; i < seconds; ++i) {
    const size_t day = 17 + i / 86400;
    const size_t second = i % 86400;
    char text[40];
    std::snprintf(text, sizeof text, "%02zu/May/2015:%02zu:%02zu:%02zu +0200",
                  day, second / 3600, second / 60 % 60, second % 60);
    time_texts.push_back(text);
  }
  // The records point into out.texts: reserved so it never moves them.
  out.texts.reserve(client_texts.size() + agent_texts.size() +
                    path_texts.size() + referrer_texts.size() +
                    time_texts.size() + 1);
  const auto keep = [&out](std::vector<std::string>& texts) {
    const size_t first = out.texts.size();
    for (std::string& text : texts) out.texts.push_back(std::move(text));
    return first;
  };
  const size_t client0 = keep(client_texts);
  const size_t agent0 = keep(agent_texts);
  const size_t path0 = keep(path_texts);
  const size_t referrer0 = keep(referrer_texts);
  const size_t time0 = keep(time_texts);
  std::uniform_int_distribution<size_t> pick_pair(0, pairs - 1);
  std::uniform_int_distribution<size_t> pick_path(0, 4999);
  std::uniform_int_distribution<size_t> pick_referrer(0, 299);
  std::uniform_int_distribution<int> percent(0, 99);
  out.records.reserve(count);
  size_t pair = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % run == 0) pair = pick_pair(random);
    la::figures::FigureRecord record;
    record.client = out.texts[client0 + pair];
    record.agent = out.texts[agent0 + pair % agents];
    // Numbered as the page numbers its agents.
    record.agent_id = static_cast<uint32_t>(pair % agents);
    record.time = out.texts[time0 + i / 10];
    record.path = out.texts[path0 + pick_path(random)];
    record.method = "GET";
    record.protocol = "HTTP/1.1";
    const int chance = percent(random);
    record.status = chance < 3 ? 404 : chance < 4 ? 500 : 200;
    record.size = 1000 + chance;
    record.referrer = out.texts[referrer0 + pick_referrer(random)];
    record.browser = "Chrome";
    record.system = "Windows";
    if (percent(random) < 10) record.bot = "bingbot";
    out.records.push_back(record);
  }
  return out;
}

void TallyFigures(benchmark::State& state) {
  const Records records =
      MakeRecords(1'000'000, static_cast<size_t>(state.range(0)),
                  static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    la::figures::FiguresTally tally;
    for (const la::figures::FigureRecord& record : records.records) {
      tally.Add(record);
    }
    benchmark::DoNotOptimize(tally.Summarize());
  }
  const double count = static_cast<double>(records.records.size());
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(records.records.size()));
  state.counters["ns_per_record"] = benchmark::Counter(
      count * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TallyFigures)
    ->Args({100'000, 1})
    ->Args({100'000, 8})
    ->Args({1'000, 1})
    ->Unit(benchmark::kMillisecond);

// The yardstick: reading the same records, their texts' first bytes and no
// more, as any tally of them must.
void ReadRecords(benchmark::State& state) {
  const Records records = MakeRecords(1'000'000, 100'000, 1);
  int64_t sum = 0;
  for (auto _ : state) {
    for (const la::figures::FigureRecord& record : records.records) {
      sum += record.size + record.client[0] + record.agent[0] + record.path[0];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(records.records.size()) *
          static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
