// Memory for tables that grow to many megabytes one small block at a time:
// a pool of blocks whose chunks come in huge pages where the system grants
// them. The first touch of each small page costs a fault, which on some
// machines takes longer than filling the page; a huge page takes one fault
// for 512 small ones.
#pragma once

#include <cstddef>
#include <deque>
#include <memory_resource>
#include <optional>

namespace la {

// `bytes` rounded up to whole huge pages, aligned to a huge page and advised
// to use huge pages where the system grants them on request. Throws
// std::bad_alloc when there is no memory; free with std::free.
void* AllocateHugePages(size_t bytes);

// Allocations of kHugePageBytes and more are aligned to a huge page and
// advised to use huge pages; smaller ones come from operator new.
class HugePageResource : public std::pmr::memory_resource {
 public:
  static constexpr size_t kHugePageBytes = size_t{2} << 20;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(
      const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

// A pool whose chunks grow to huge pages: blocks given back are reused by
// the next allocations, and Release gives all its memory back at once.
class HugePagePool {
 public:
  HugePagePool() : pool_(&upstream_) {}
  HugePagePool(const HugePagePool&) = delete;
  HugePagePool& operator=(const HugePagePool&) = delete;

  std::pmr::memory_resource* Resource() { return &pool_; }
  // REQUIRES: nothing allocated from the pool is in use.
  void Release() { pool_.release(); }

 private:
  HugePageResource upstream_;
  std::pmr::unsynchronized_pool_resource pool_;
};

// A deque whose blocks come from a pool of its own, which Release gives back
// whole. The deque stays at the same place, so references to it stay valid.
template <class T>
class PooledDeque {
 public:
  PooledDeque() { deque_.emplace(pool_.Resource()); }

  std::pmr::deque<T>& Deque() { return *deque_; }
  // Empties the deque and gives all its memory back.
  void Release() {
    deque_.reset();
    pool_.Release();
    deque_.emplace(pool_.Resource());
  }

 private:
  HugePagePool pool_;
  std::optional<std::pmr::deque<T>> deque_;
};

}  // namespace la
