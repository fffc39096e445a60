// Internal to the scanner: the scan of a plain log on two threads, which
// ScanLogFile takes for a log large enough to gain from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scanner/fast_feeder.h"
#include "scanner/scanner.h"
#include "state/program_state.h"

namespace la::scanner_internal {

// Bytes of a chunk of the scan on two threads: a whole number of blocks, so
// that no block start's "anon-" test straddles two chunks.
inline constexpr size_t kChunkBytes = 1000 * static_cast<size_t>(kBlockBytes);
static_assert(kChunkBytes % kBlockBytes == 0);

// Reads the first `length` bytes of LogFile(state), in chunks of
// `chunk_bytes`, on this thread and others, and feeds them to `feeder`
// in file order, exactly as feeding them all through `feeder` on this thread
// would; calls `between_reads` (when given) after each chunk fed or parsed
// ahead here while more is to come. The bytes are read in place through the
// log's mapping where LogFile(state) allows it (MapReader), else with reads.
// Feeds fewer bytes when reading fails or the log shrinks (the log is then
// marked failed). An exception from a record action or from `between_reads`
// stops and joins the other threads before it leaves, so that the caller may
// close the log.
// REQUIRES: LogFile(state) is a plain file open at its first byte, at least
// `length` bytes long when opened; `feeder` is at offset 0; `chunk_bytes` is
// a positive multiple of kBlockBytes.
void ScanOnTwoThreads(ProgramState& state, FastFeeder& feeder, int64_t length,
                      ReadAction between_reads,
                      size_t chunk_bytes = kChunkBytes);

}  // namespace la::scanner_internal
