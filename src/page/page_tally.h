// What the HTML page counts while the log is read: a record action that
// runs the report's own visitor tally (so the visitors and their order are
// the report's) and counts records, page views, dates, hours, pages and
// robots requesters beside it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "page/page_writer.h"
#include "page/progress.h"
#include "state/program_state.h"

namespace la {

// A 64-bit hash of `bytes`, eight at a time, inline: the tally hashes a
// token or two of every record.
inline uint64_t HashBytes(std::string_view bytes, uint64_t seed = 0) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  uint64_t hash = seed ^ (bytes.size() * kMultiplier);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    hash = (hash ^ word) * kMultiplier;
  }
  // The final mix of MurmurHash3, so that every bit of the input reaches the
  // low bits a table takes its index from.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

// Counts of texts: each distinct text once, with its count, in the order
// first seen; found through a flat open-addressing table of indexes.
class TextCounts {
 public:
  struct Entry {
    uint64_t hash;
    std::string text;
    int64_t count;
  };
  // Adds 1 to the count of `text`.
  void Count(std::string_view text);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void Grow();
  std::vector<uint32_t> slots_;  // 0: empty; else an index into entries_ + 1
  std::vector<Entry> entries_;
};

// A set of 64-bit hashes, open addressing in a flat table: counts distinct
// texts by their hashes, without keeping the texts. Two texts of a log share
// a hash with a chance of about n * n / 2^65 for n distinct texts, one in
// 10^8 for ten million of them.
//
// A large table misses the cache on nearly every insertion, so hashes are
// added in batches: each one's slot is fetched ahead when it arrives, and
// the batch goes in once the fetches have had time to complete.
class HashSet {
 public:
  // Adds `hash` (to the set once the batch is full or Count() is asked).
  void Add(uint64_t hash) {
    if (hash == 0) hash = 1;
    if (!slots_.empty()) {
      __builtin_prefetch(
          &slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
    }
    pending_[pending_size_++] = hash;
    if (pending_size_ == kBatch) Flush();
  }
  // How many distinct hashes were added.
  int64_t Count() {
    Flush();
    return size_;
  }

 private:
  static constexpr size_t kBatch = 16;
  void Flush();
  void Insert(uint64_t hash);
  void Grow();
  std::vector<uint64_t> slots_;  // 0: empty (a hash of 0 is stored as 1)
  int64_t size_ = 0;
  std::array<uint64_t, kBatch> pending_{};
  size_t pending_size_ = 0;
};

struct PageTally {
  int64_t records = 0;
  int64_t page_views = 0;
  int64_t undated_records = 0;
  int64_t undated_visitors = 0;
  // Earliest and latest record, by date and time as written.
  bool any_time = false;
  calendar::LogTime earliest, latest;
  std::string earliest_text, latest_text;
  std::map<int32_t, int64_t> visitors_by_day;
  std::array<int64_t, 24> views_by_hour{};
  // The hashes of the distinct first tokens (address and host part), and
  // the previous record's parts, to skip a record of the same token.
  HashSet first_tokens;
  std::string last_address, last_host;
  // The previous dated record's date as written ("17/May/2015") and as days.
  std::string last_date_text;
  int32_t last_date = 0;
  TextCounts page_views_by_path;
  TextCounts robots_by_requester;
  // The progress line, when one is shown.
  ProgressMeter* progress = nullptr;
};

// Prepares `state` for a scan with TallyPageRecord: a new PageTally and the
// report's visitor tally, as the report prepares it.
void PreparePageTally(ProgramState& state);

// The record action of the page: the report's TallyVisitorRecord, and the
// page's own counts.
// REQUIRES: PreparePageTally was called.
void TallyPageRecord(ProgramState& state);

// Ends the tally after a complete scan and gathers the page's figures; the
// names, the time the page was made and the program are left to the caller.
// REQUIRES: the scan with TallyPageRecord has ended.
PageSummary SummarizePageTally(ProgramState& state);

}  // namespace la
