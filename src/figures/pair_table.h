// The (client, agent) pairs of people's requests, each with what the visits
// and visitors need of it: an open-addressing table that holds each pair's
// state beside its key, so that finding a pair reads one place in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace la::figures {

// What the visits and visitors need of a pair.
struct PairState {
  int64_t latest = 0;               // the latest moment of its requests
  uint32_t index = 0;               // the pairs met before it
  uint32_t last_date = UINT32_MAX;  // the date it was last counted on
  // Whether it was counted on a date before last_date: the (pair index,
  // date) pairs of those are in the tally's set of them.
  bool more_dates = false;
};

class PairTable {
 public:
  struct Pair {
    uint64_t key = kEmpty;  // client id << 32 | agent id
    PairState state;
  };

  // The pair of `client` and `agent`; a new one, its state as a PairState
  // is made and `fresh` set, when it was not met before.
  // REQUIRES: client < UINT32_MAX. The pair lives until the next Find.
  Pair& Find(uint32_t client, uint32_t agent, bool& fresh);

  // How many pairs there are.
  size_t size() const { return size_; }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  void Grow();

  std::vector<Pair> slots_;
  size_t size_ = 0;
};

}  // namespace la::figures
