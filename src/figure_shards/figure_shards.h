// The people-and-bots figures of a log tallied on worker threads: each
// record goes, by a hash of its client, to one of several shards, each a
// thread with a figures tally and an agent classifier of its own, so that
// every (client, agent) pair, its visits and its visitors are counted in one
// shard, in log order. The records are handed over in batches, a bounded
// number at a time. The summary merges the shards' tallies into the figures
// one tally of every record would give, ties in order of first appearance
// in the log included.
//
// Memory grows with the shards' distinct texts (a path or an agent met in
// several shards is held once in each), never with the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "figures/figure_record.h"
#include "figures/figures_summary.h"

namespace la::figure_shards {

// How many shards a log's figures are tallied in on this machine: more
// where there are cores to run them.
size_t DefaultShards();

class FigureShards {
 public:
  // Starts `shards` worker threads.
  // REQUIRES: shards > 0.
  explicit FigureShards(size_t shards = DefaultShards());
  // Stops the workers (without a summary when Summarize was not called).
  ~FigureShards();
  FigureShards(const FigureShards&) = delete;
  FigureShards& operator=(const FigureShards&) = delete;

  // Counts one record, the next in log order: its fields (client, time,
  // path, method, protocol, status, size, referrer, agent, vhost) are
  // copied; the agent's class and number and the place are the shards' to
  // find, whatever `record` holds of them.
  // REQUIRES: Summarize was not called.
  void Add(const figures::FigureRecord& record);

  // Counts `lines` lines that were not in the log's format.
  void AddSkippedLines(int64_t lines) { skipped_lines_ += lines; }

  // Waits for the shards to count every record added, and gives the
  // figures of them all. Rethrows what a shard's tally threw.
  // REQUIRES: called once; no Add after it.
  figures::FiguresSummary Summarize();

 private:
  struct Shard;
  // Hands every shard its last batch and joins the threads.
  void Finish();

  std::vector<std::unique_ptr<Shard>> shards_;
  uint64_t next_place_ = 0;
  int64_t skipped_lines_ = 0;
  bool finished_ = false;
};

}  // namespace la::figure_shards
