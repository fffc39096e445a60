#include "scanner/fast_feeder.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "scanner/run_parser.h"
#include "scanner/scanner.h"

namespace la::scanner_internal {

const char* NameOf(ScanInstructions instructions) {
  switch (instructions) {
    case ScanInstructions::kPortable:
      return "portable";
    case ScanInstructions::kSse2:
      return "sse2";
    case ScanInstructions::kAvx512:
      return "avx512";
    case ScanInstructions::kBest:
      break;
  }
  return "best";
}

FastFeeder::FastFeeder(ProgramState& state, int64_t offset,
                       ScanInstructions instructions)
    : state_(state),
      offset_(offset),
      instructions_(instructions == ScanInstructions::kBest
                        ? AvailableScanInstructions().back()
                        : instructions) {}

void FastFeeder::Feed(std::string_view bytes) {
  if (!held_.empty()) {
    // A block started in the held bytes: complete its first five bytes so
    // that it can be tested, then feed them before the rest.
    const size_t take =
        std::min(kAnonMarker.size() - held_.size(), bytes.size());
    held_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (held_.size() < kAnonMarker.size()) return;
    const std::string held = std::move(held_);
    held_.clear();
    FeedTested(held);
  }
  FeedTested(bytes);
}

void FastFeeder::Finish() {
  // The log ended less than five bytes after a block start: that block is
  // too short to begin with "anon-", so its bytes are parsed as they are.
  if (held_.empty()) return;
  const std::string held = std::move(held_);
  held_.clear();
  Parse(held.data(), held.data() + held.size());
  offset_ += static_cast<int64_t>(held.size());
}

void FastFeeder::FeedPlain(std::string_view bytes) {
  Parse(bytes.data(), bytes.data() + bytes.size());
  offset_ += static_cast<int64_t>(bytes.size());
}

void FastFeeder::Parse(const char* p, const char* end) {
  int64_t at = offset_;
  if (skip_ > 0) {
    const int64_t n = std::min<int64_t>(skip_, end - p);
    skip_ -= n;
    p += n;
    at += n;
  }
  ParseRuns(p, end, at);
}

void FastFeeder::FeedTested(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // The flag only ever goes from 0 to 1, so once it is set the block
    // starts need no more tests.
    if (state_.AnonymisedFormat) {
      Parse(p, end);
      offset_ += end - p;
      return;
    }
    // Parse up to the first block start that sets the flag, or that cannot
    // be tested yet because its five bytes are not all here.
    const char* stop = end;
    bool sets_flag = false;
    const int64_t first_block =
        (offset_ + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    for (int64_t block = first_block; block - offset_ < end - p;
         block += kBlockBytes) {
      const char* start = p + (block - offset_);
      if (end - start < static_cast<std::ptrdiff_t>(kAnonMarker.size())) {
        stop = start;
        break;
      }
      if (Run(start, start + kAnonMarker.size()) == kAnonMarker) {
        stop = start;
        sets_flag = true;
        break;
      }
    }
    Parse(p, stop);
    offset_ += stop - p;
    p = stop;
    if (sets_flag) {
      state_.AnonymisedFormat = 1;
    } else if (p < end) {
      held_.assign(p, end);
      return;
    }
  }
}

void FastFeeder::ParseRuns(const char* p, const char* end, int64_t at) {
  if (instructions_ != ScanInstructions::kPortable) {
    ParseRunsSimd(p, end, at);
  } else if (state_.FullRecords) {
    ParseRunsWith<PortableSearch, true>(p, end, at);
  } else {
    ParseRunsWith<PortableSearch>(p, end, at);
  }
}

}  // namespace la::scanner_internal
