// The time the agent classifier takes per distinct user agent: 100,000
// agents made by appending a number to a handful of real ones (crawlers,
// desktop and phone browsers, tools), each classified once by a new
// classifier, as a log with a number per visitor in its agents asks; then
// the same agents again from a classifier that has seen them (its cache),
// the agents matched afresh without the cache (as a caller that keeps the
// classes by agent itself asks), and the time to build a classifier.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/agent_classifier.h"

namespace {

constexpr int kDistinctAgents = 100'000;

// The agents: each real agent in turn, with the agent's number appended.
const std::vector<std::string>& Agents() {
  static const std::vector<std::string> agents = [] {
    const std::vector<std::string> real = {
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
        "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 "
        "Firefox/121.0",
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) "
        "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 "
        "Mobile/15E148 Safari/604.1",
        "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/116.0.0.0 Mobile Safari/537.36",
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
        "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.1 "
        "Safari/605.1.15",
        "Mozilla/5.0 (compatible; Googlebot/2.1; "
        "+http://www.google.com/bot.html)",
        "Mozilla/5.0 (compatible; bingbot/2.0; "
        "+http://www.bing.com/bingbot.htm)",
        "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
        "curl/7.88.1",
    };
    std::vector<std::string> out;
    out.reserve(kDistinctAgents);
    for (int i = 0; i < kDistinctAgents; ++i) {
      out.push_back(real[i % real.size()] + " " + std::to_string(i));
    }
    return out;
  }();
  return agents;
}

// Each agent classified once, by a classifier built before the clock runs.
void BM_ClassifyDistinct(benchmark::State& state) {
  const std::vector<std::string>& agents = Agents();
  for (auto _ : state) {
    state.PauseTiming();
    auto classifier = std::make_unique<la::agents::AgentClassifier>();
    state.ResumeTiming();
    for (const std::string& agent : agents) {
      benchmark::DoNotOptimize(classifier->Classify(agent));
    }
    state.PauseTiming();
    classifier.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * agents.size());
}
BENCHMARK(BM_ClassifyDistinct)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each agent classified once without the classifier keeping it, by a
// classifier built before the clock runs.
void BM_ClassifyOnceDistinct(benchmark::State& state) {
  const std::vector<std::string>& agents = Agents();
  for (auto _ : state) {
    state.PauseTiming();
    auto classifier = std::make_unique<la::agents::AgentClassifier>();
    state.ResumeTiming();
    for (const std::string& agent : agents) {
      benchmark::DoNotOptimize(classifier->ClassifyOnce(agent));
    }
    state.PauseTiming();
    classifier.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * agents.size());
}
BENCHMARK(BM_ClassifyOnceDistinct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same agents again: each found in the cache.
void BM_ClassifyKnown(benchmark::State& state) {
  const std::vector<std::string>& agents = Agents();
  la::agents::AgentClassifier classifier;
  for (const std::string& agent : agents) classifier.Classify(agent);
  for (auto _ : state) {
    for (const std::string& agent : agents) {
      benchmark::DoNotOptimize(classifier.Classify(agent));
    }
  }
  state.SetItemsProcessed(state.iterations() * agents.size());
}
BENCHMARK(BM_ClassifyKnown)->Unit(benchmark::kMillisecond);

// Building a classifier (its sets of the lists).
void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    la::agents::AgentClassifier classifier;
    benchmark::DoNotOptimize(classifier.Classify(""));
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
