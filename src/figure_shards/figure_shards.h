// The people-and-bots figures of a log tallied on worker threads: each
// record goes, by a hash of its client, to one of several shards, each a
// thread with a figures tally and an agent classifier of its own, so that
// every (client, agent) pair, its visits and its visitors are counted in one
// shard, in log order. The records are handed over in batches, a bounded
// number at a time, or a chunk parsed ahead where it lies. The summary merges
// the shards' tallies into the figures one tally of every record would give,
// ties in order of first appearance in the log included.
//
// Memory grows with the shards' distinct texts (a path or an agent met in
// several shards is held once in each), never with the records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "figures/figure_record.h"
#include "figures/figures_summary.h"
#include "figures/figures_tally.h"
#include "scanner/handed_records.h"

namespace la::figure_shards {

// How many shards a log's figures are tallied in on this machine: more
// where there are cores to run them.
size_t DefaultShards();

// What the caller hands on of a record besides its figures' fields, for
// counts of its own made in each shard beside the figures (see
// ShardCounts): the two parts of the first token, a text and flags of the
// caller's.
struct ShardExtras {
  std::string_view address;
  std::string_view host;
  std::string_view text;
  uint8_t flags = 0;
};

// Counts of the caller's own, one in each shard, made on the shard's
// thread from the shard's records in log order.
class ShardCounts {
 public:
  virtual ~ShardCounts() = default;
  // Counts one record: its figures' fields (with its place in the log),
  // the extras handed on with it, and what the shard's figures, which have
  // just counted it, found of it: its time as they read it
  // (figures.last_record_time(), calendar::ReadLogTime of record.time) and
  // its page (figures.last_page_id()).
  virtual void Count(const figures::FigureRecord& record,
                     const ShardExtras& extras,
                     const figures::FiguresTally& figures) = 0;
  // The records counted since the last call are about to go: their texts
  // are to be copied now where they are kept.
  virtual void KeepTexts() {}
};

class FigureShards {
 public:
  // Starts `shards` worker threads; each makes its own counts with
  // `make_counts` when it is given.
  // REQUIRES: shards > 0.
  using CountsMaker = std::function<std::unique_ptr<ShardCounts>()>;
  explicit FigureShards(size_t shards = DefaultShards(),
                        CountsMaker make_counts = nullptr);
  // Stops the workers (without a summary when Summarize was not called).
  ~FigureShards();
  FigureShards(const FigureShards&) = delete;
  FigureShards& operator=(const FigureShards&) = delete;

  // Counts one record, the next in log order: its fields (client, time,
  // path, method, protocol, status, size, referrer, agent, vhost) are
  // copied; the agent's class and number and the place are the shards' to
  // find, whatever `record` holds of them.
  // `extras` go to the shard's own counts.
  // Records added after a Summarize count in the next one.
  void Add(const figures::FigureRecord& record, const ShardExtras& extras = {});

  // Makes a record's figures' fields and extras from a record of a chunk
  // handed over whole (AddChunk), on a shard's thread: `marked` says
  // whether the caller marked it; `scratch` is the shard's, for a text to
  // be built.
  using ChunkRecordReader = void (*)(
      const scanner_internal::HandedRecords::View& view, bool marked,
      std::string& scratch, figures::FigureRecord& record, ShardExtras& extras);
  // Counts the records of `records`, the next in log order, where they
  // lie: each shard reads those of its clients with `read`, a record's
  // shard found by its client_hash (the HashText of the client `read`
  // makes, as Add finds a record's shard). `marked` holds the numbers,
  // ascending, of the records the caller marks (counted from 0 in
  // `records`). `readers` is counted up by the number of shards, and down
  // by each once it has read them; the records are to stay as they are
  // until then.
  // REQUIRES: Summarize was not called.
  void AddChunk(const scanner_internal::HandedRecords& records,
                std::shared_ptr<const std::vector<uint32_t>> marked,
                std::atomic<int>& readers, ChunkRecordReader read);

  // Counts `lines` lines that were not in the log's format.
  void AddSkippedLines(int64_t lines) { skipped_lines_ += lines; }

  // Waits for the shards to count every record added, and gives the
  // figures of them all; the shards go on counting what is added after it,
  // for a later summary. Rethrows what a shard's tally threw.
  figures::FiguresSummary Summarize();

  // How many shards there are, and the counts of shard `i`, made with
  // make_counts (null without it).
  // REQUIRES: Summarize was called (and returned) with no Add since;
  // i < shards().
  size_t shards() const { return shards_.size(); }
  ShardCounts* Counts(size_t i) const;

 private:
  struct Shard;
  // Hands every shard its last batch and joins the threads.
  void Finish();
  // Hands every shard the batch being filled and waits until each has
  // counted it; the threads then wait for more.
  void Drain();

  std::vector<std::unique_ptr<Shard>> shards_;
  uint64_t next_place_ = 0;
  int64_t skipped_lines_ = 0;
  bool finished_ = false;
};

}  // namespace la::figure_shards
