#include "figure_shards/figure_shards.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "agents/agent_classifier.h"
#include "cores/usable_cores.h"
#include "figures/figures_tally.h"
#include "figures/text_ids.h"
#include "files/bounded_ring.h"

namespace la::figure_shards {
namespace {

// The records of a batch, and the batches a shard may hold at a time: the
// memory of the hand-over is bounded, and a batch's lock is taken once per
// many records.
constexpr size_t kBatchRecords = 1024;
constexpr size_t kBatches = 16;

// The most shards: past them the threads that parse the log are the
// limit.
constexpr size_t kMostShards = 7;
// The slots of a shard's guesses of a record's agent by its client.
constexpr size_t kAgentGuesses = 4096;

// The texts of a record, in the order they follow one another in a batch:
// the figures' fields, then the extras'.
constexpr size_t kTexts = 11;

// One record of a batch: the sizes of its texts, which follow one another
// in the batch's text, and its numbers.
struct Item {
  std::array<uint32_t, kTexts> sizes{};
  int status = 0;
  int64_t size = 0;
  uint64_t place = 0;
  uint64_t client_hash = 0;  // HashText of the client
  uint8_t flags = 0;         // the extras'
};

struct Batch {
  std::string text;
  std::vector<Item> items;
  bool last = false;  // no batch follows
  // The caller waits until the shard has counted this batch (Drain).
  bool sync = false;
  // A chunk's records handed over whole, after `items`: null when none;
  // see AddChunk.
  const scanner_internal::HandedRecords* chunk = nullptr;
  std::shared_ptr<const std::vector<uint32_t>> marked;
  std::atomic<int>* readers = nullptr;
  FigureShards::ChunkRecordReader read = nullptr;
  uint64_t chunk_place = 0;  // the place of the chunk's first record
};

// The record's texts, in batch order.
std::array<std::string_view, kTexts> TextsOf(const figures::FigureRecord& r,
                                             const ShardExtras& extras) {
  return {r.client,       r.time,      r.path,     r.method,
          r.protocol,     r.referrer,  r.agent,    r.vhost,
          extras.address, extras.host, extras.text};
}

// The shard of a client of `hash`, of `shards`: from the hash's high half,
// so that a shard's own tables, which take their slots from the low bits,
// see every value of those.
size_t ShardOf(uint64_t hash, size_t shards) {
  return static_cast<size_t>(((hash >> 32) * shards) >> 32);
}

}  // namespace

size_t DefaultShards() {
  const size_t cores = cores::UsableCores();
  return std::clamp<size_t>(cores / 2, 1, kMostShards);
}

struct FigureShards::Shard {
  // The tally's side: counts `record`, with its agent's class.
  void Count(figures::FigureRecord& record) {
    // Each distinct agent is classified once; the previous record's is
    // taken without looking it up.
    if (last_agent_id == UINT32_MAX ||
        !figures::SameText(record.agent, agent_ids.text(last_agent_id))) {
      // A client mostly keeps its agent: the agent of the last record of a
      // client of the same slot is tried before the agent is hashed.
      uint32_t& by_client =
          agent_by_client[record.client_hash % agent_by_client.size()];
      if (by_client != UINT32_MAX &&
          figures::SameText(record.agent, agent_ids.text(by_client))) {
        last_agent_id = by_client;
      } else {
        last_agent_id = agent_ids.Intern(record.agent);
        if (last_agent_id == agent_classes.size()) {
          agent_classes.push_back(classifier->ClassifyOnce(record.agent));
        }
        by_client = last_agent_id;
      }
    }
    const agents::AgentClass& agent_class = agent_classes[last_agent_id];
    record.agent_id = last_agent_id;
    record.bot = agent_class.bot;
    record.browser = agent_class.browser;
    record.system = agent_class.system;
    tally.Add(record);
  }

  // The worker thread: counts the batches' records until the last batch.
  void Work(const CountsMaker& make_counts) {
    try {
      classifier = std::make_unique<agents::AgentClassifier>();
      if (make_counts != nullptr) counts = make_counts();
    } catch (...) {
      failure = std::current_exception();
    }
    for (;;) {
      Batch& batch = batches.Take();
      if (failure == nullptr) {
        try {
          CountBatch(batch);
          if (batch.chunk != nullptr) CountChunk(batch);
          if (counts != nullptr) counts->KeepTexts();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      // The chunk is read: the caller may let it go (and this thread
      // touches it no more).
      if (batch.readers != nullptr) {
        batch.readers->fetch_sub(1, std::memory_order_release);
      }
      const bool last = batch.last;
      const bool sync = batch.sync;
      batch.text.clear();
      batch.items.clear();
      batch.last = false;
      batch.sync = false;
      batch.chunk = nullptr;
      batch.marked.reset();
      batch.readers = nullptr;
      batches.Release();
      if (sync) {
        {
          std::lock_guard lock(synced_mutex);
          ++synced;
        }
        synced_changed.notify_all();
      }
      if (last) return;
    }
  }

  void CountBatch(const Batch& batch) {
    size_t at = 0;
    // Every field but the agent's class is set for each record, which
    // Count sets: the record is made once.
    figures::FigureRecord record;
    for (const Item& item : batch.items) {
      std::array<std::string_view, kTexts> texts;
      for (size_t i = 0; i < kTexts; ++i) {
        texts[i] = std::string_view(batch.text).substr(at, item.sizes[i]);
        at += item.sizes[i];
      }
      record.client = texts[0];
      record.time = texts[1];
      record.path = texts[2];
      record.method = texts[3];
      record.protocol = texts[4];
      record.referrer = texts[5];
      record.agent = texts[6];
      record.vhost = texts[7];
      record.status = item.status;
      record.size = item.size;
      record.place = item.place;
      record.client_hash = item.client_hash;
      record.client_hashed = true;
      Count(record);
      if (counts != nullptr) {
        ShardExtras extras;
        extras.address = texts[8];
        extras.host = texts[9];
        extras.text = texts[10];
        extras.flags = item.flags;
        counts->Count(record, extras, tally);
      }
    }
  }

  // Counts the records of the batch's chunk that are this shard's.
  void CountChunk(const Batch& batch) {
    const scanner_internal::HandedRecords& records = *batch.chunk;
    scanner_internal::HandedRecords::View view;
    const std::vector<uint32_t>& marked = *batch.marked;
    size_t next_marked = 0;
    figures::FigureRecord record;
    ShardExtras extras;
    // The shard's records first, so that the texts of those a few ahead
    // are fetched while one is counted: they were written on another
    // thread, and every first read of them would wait on memory.
    own.clear();
    for (uint32_t i = 0; i < records.size(); ++i) {
      if (ShardOf(records.ClientHashOf(i), shards) == index) own.push_back(i);
    }
    constexpr size_t kFetchAhead = 4;
    for (size_t k = 0; k < own.size(); ++k) {
      if (k + kFetchAhead < own.size()) {
        const std::string_view ahead = records.TextsOf(own[k + kFetchAhead]);
        for (size_t at = 0; at < ahead.size(); at += 64) {
          __builtin_prefetch(ahead.data() + at);
        }
      }
      const uint32_t i = own[k];
      records.Read(i, view);
      while (next_marked < marked.size() && marked[next_marked] < i) {
        ++next_marked;
      }
      const bool is_marked =
          next_marked < marked.size() && marked[next_marked] == i;
      extras = ShardExtras();
      batch.read(view, is_marked, scratch, record, extras);
      record.place = batch.chunk_place + i;
      Count(record);
      if (counts != nullptr) {
        counts->Count(record, extras, tally);
      }
    }
  }

  // The caller's side: the batch being filled, claimed from the ring.
  Batch& Filling() {
    if (filling == nullptr) {
      claimed = *batches.Claim();
      filling = &batches.At(claimed);
    }
    return *filling;
  }
  // The caller's side: hands the batch being filled over.
  void Hand() {
    batches.Publish(claimed);
    filling = nullptr;
  }

  // The worker's own, read by the caller once it has been joined.
  std::unique_ptr<agents::AgentClassifier> classifier;
  figures::TextIds agent_ids;
  std::vector<agents::AgentClass> agent_classes;
  uint32_t last_agent_id = UINT32_MAX;
  // The agent id of the last record whose client's hash falls in each
  // slot, UINT32_MAX when none: a guess, checked against the text.
  std::vector<uint32_t> agent_by_client =
      std::vector<uint32_t>(kAgentGuesses, UINT32_MAX);
  figures::FiguresTally tally;
  std::unique_ptr<ShardCounts> counts;
  std::exception_ptr failure;
  std::string scratch;        // the worker's, for ChunkRecordReader
  std::vector<uint32_t> own;  // the worker's: its records of a chunk
  size_t index = 0;           // this shard's, of `shards`
  size_t shards = 1;

  // The sync batches counted, for the caller to wait on: once it has seen
  // the count reach its own, everything the worker counted before is the
  // caller's to read, while the worker waits for the next batch.
  std::mutex synced_mutex;
  std::condition_variable synced_changed;
  uint64_t synced = 0;
  uint64_t syncs_handed = 0;  // the caller's

  BoundedRing<Batch, kBatches> batches;
  Batch* filling = nullptr;  // the caller's
  uint64_t claimed = 0;      // the caller's: the number of `filling`
  std::thread thread;
};

FigureShards::FigureShards(size_t shards, CountsMaker make_counts) {
  for (size_t i = 0; i < shards; ++i) {
    shards_.push_back(std::make_unique<Shard>());
    Shard& shard = *shards_.back();
    shard.index = i;
    shard.shards = shards;
    shard.thread =
        std::thread([&shard, make_counts] { shard.Work(make_counts); });
  }
}

ShardCounts* FigureShards::Counts(size_t i) const {
  return shards_[i]->counts.get();
}

FigureShards::~FigureShards() {
  Finish();
  // A shard's tables are many blocks, most of them made on its thread:
  // freed on a thread each, they go at once rather than one shard after
  // another.
  std::vector<std::thread> freeing;
  for (std::unique_ptr<Shard>& shard : shards_) {
    try {
      freeing.emplace_back([&shard] { shard.reset(); });
    } catch (...) {
      shard.reset();  // no thread to be had: freed here
    }
  }
  for (std::thread& thread : freeing) thread.join();
}

void FigureShards::Add(const figures::FigureRecord& record,
                       const ShardExtras& extras) {
  const std::array<std::string_view, kTexts> texts = TextsOf(record, extras);
  const uint64_t client_hash = figures::HashText(record.client);
  Shard& shard = *shards_[ShardOf(client_hash, shards_.size())];
  Batch& batch = shard.Filling();
  Item& item = batch.items.emplace_back();
  for (size_t i = 0; i < kTexts; ++i) {
    item.sizes[i] = static_cast<uint32_t>(texts[i].size());
    batch.text.append(texts[i]);
  }
  item.status = record.status;
  item.size = record.size;
  item.place = next_place_++;
  item.client_hash = client_hash;
  item.flags = extras.flags;
  if (batch.items.size() == kBatchRecords) shard.Hand();
}

void FigureShards::AddChunk(const scanner_internal::HandedRecords& records,
                            std::shared_ptr<const std::vector<uint32_t>> marked,
                            std::atomic<int>& readers, ChunkRecordReader read) {
  readers.fetch_add(static_cast<int>(shards_.size()),
                    std::memory_order_relaxed);
  for (const std::unique_ptr<Shard>& shard : shards_) {
    // The records added before are counted first.
    if (shard->filling != nullptr) shard->Hand();
    Batch& batch = shard->Filling();
    batch.chunk = &records;
    batch.marked = marked;
    batch.readers = &readers;
    batch.read = read;
    batch.chunk_place = next_place_;
    shard->Hand();
  }
  next_place_ += records.size();
}

void FigureShards::Finish() {
  if (finished_) return;
  finished_ = true;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    shard->Filling().last = true;
    shard->Hand();
  }
  for (const std::unique_ptr<Shard>& shard : shards_) shard->thread.join();
}

void FigureShards::Drain() {
  if (finished_) return;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    shard->Filling().sync = true;
    shard->Hand();
    ++shard->syncs_handed;
  }
  for (const std::unique_ptr<Shard>& shard : shards_) {
    std::unique_lock lock(shard->synced_mutex);
    shard->synced_changed.wait(
        lock, [&] { return shard->synced == shard->syncs_handed; });
  }
}

figures::FiguresSummary FigureShards::Summarize() {
  Drain();
  std::vector<const figures::FiguresTally*> tallies;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    if (shard->failure != nullptr) std::rethrow_exception(shard->failure);
    tallies.push_back(&shard->tally);
  }
  figures::FiguresSummary summary = figures::FiguresTally::Summarize(tallies);
  summary.totals.skipped_lines += skipped_lines_;
  return summary;
}

}  // namespace la::figure_shards
