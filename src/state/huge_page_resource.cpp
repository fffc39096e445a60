/*
 * Serves blocks under 2 MiB from operator new and larger ones from aligned_alloc, choosing by size
 * alone in both directions.
 */
#include "state/huge_page_resource.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace la {

void* AllocateHugePages(size_t bytes) {
  constexpr size_t kPage = HugePageResource::kHugePageBytes;
  // aligned_alloc wants a multiple of the alignment: 2097153 bytes become 4194304.
  const size_t rounded = (bytes + kPage - 1) / kPage * kPage;
  void* p = std::aligned_alloc(kPage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void* HugePageResource::do_allocate(size_t bytes, size_t alignment) {
  if (bytes < kHugePageBytes) {
    return ::operator new(bytes, std::align_val_t(alignment));
  }
  return AllocateHugePages(bytes);
}

void HugePageResource::do_deallocate(void* p, size_t bytes, size_t alignment) {
  // `bytes` must be the size allocated, or the wrong deallocator gets the block.
  if (bytes < kHugePageBytes) {
    // Unsized: clang declares the sized forms only with
    // -fsized-deallocation.
    ::operator delete(p, std::align_val_t(alignment));
  } else {
    std::free(p);
  }
}

}  // namespace la
