// A bounded ring of slots handed from the threads that fill them to the one
// that takes them, in the order they were claimed. A filler claims the next
// slot once the taker has given it back, fills it without the lock, and
// publishes it; the taker takes the slots in order, each once published, and
// gives them back oldest first, holding as many at a time as it likes (up to
// all of them). Fillers may finish their slots in any order: a slot is taken
// only once it and every slot before it were published and taken.
//
// The ring knows nothing of what a slot holds: the decompressing reader's
// buffers, the clean's pieces, the format scan's batches and the plain scan's
// chunks are its slots. The taker may fill slots too (TryClaim), as the plain
// scan does while the other thread is busy. Stop() ends the claims, so that
// the fillers leave when the taker is gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace la {

template <typename Slot, size_t kSlots>
class BoundedRing {
  static_assert(kSlots > 0);

 public:
  BoundedRing() = default;
  BoundedRing(const BoundedRing&) = delete;
  BoundedRing& operator=(const BoundedRing&) = delete;

  // The slot of number `n` (the numbers count the claims from 0).
  Slot& At(uint64_t n) { return slots_[n % kSlots]; }

  // The filler's side: waits until the next slot is free, and claims it.
  // Returns its number, or nothing once the claims have ended (Stop(),
  // Close(), LimitClaims()).
  std::optional<uint64_t> Claim() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [&] { return Ended() || claimed_ - released_ < kSlots; });
    if (Ended()) return std::nullopt;
    return claimed_++;
  }

  // Claims the next slot when it is free, without waiting; nothing when it
  // is not, or when the claims have ended.
  std::optional<uint64_t> TryClaim() {
    std::lock_guard lock(mutex_);
    if (Ended() || claimed_ - released_ >= kSlots) return std::nullopt;
    return claimed_++;
  }

  // The filler's side: slot `n`, claimed and filled, may be taken.
  void Publish(uint64_t n) {
    {
      std::lock_guard lock(mutex_);
      ready_[n % kSlots] = true;
    }
    changed_.notify_all();
  }

  // The filler's side: no slot follows the one claimed last; every Claim()
  // from now on returns nothing.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      limit_ = claimed_;
    }
    changed_.notify_all();
  }

  // Ends the claims after the first `count`, whoever claims them.
  // REQUIRES: no slot was claimed yet.
  void LimitClaims(uint64_t count) {
    std::lock_guard lock(mutex_);
    limit_ = count;
  }

  // The taker's side: whether the next slot to take is published, so that
  // Take() would not wait.
  bool NextPublished() {
    std::lock_guard lock(mutex_);
    return ready_[taken_ % kSlots];
  }

  // The taker's side: the next slot in order, waiting until it is published.
  // It stays the taker's until Release() gives it back.
  // REQUIRES: that slot was or will be claimed and published; the taker
  // holds fewer than kSlots slots.
  Slot& Take() {
    std::unique_lock lock(mutex_);
    const uint64_t n = taken_;
    changed_.wait(lock, [&] { return ready_[n % kSlots]; });
    ++taken_;
    return slots_[n % kSlots];
  }

  // The taker's side: gives back the oldest slot taken.
  // REQUIRES: a slot taken and not yet given back.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      ready_[released_ % kSlots] = false;
      ++released_;
    }
    changed_.notify_all();
  }

  // Ends the claims: fillers waiting in Claim() and every later claim
  // return nothing. Slots already claimed are the fillers' to finish.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  // Whether the claims have ended.
  // REQUIRES: mutex_ is held.
  bool Ended() const { return stop_ || claimed_ >= limit_; }

  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[kSlots];
  bool ready_[kSlots] = {};      // published and not yet given back
  uint64_t claimed_ = 0;         // slots claimed by the fillers
  uint64_t taken_ = 0;           // slots taken
  uint64_t released_ = 0;        // slots given back
  uint64_t limit_ = UINT64_MAX;  // claims end at this number
  bool stop_ = false;
};

}  // namespace la
