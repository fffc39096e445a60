// The fast feeder where no SIMD searches are built (a processor other than
// x86-64, or a build with LA_PORTABLE): the portable searches alone.
#include "scanner/fast_feeder.h"
#include "scanner/plain_records.h"
#include "scanner/run_parser.h"

namespace la::scanner_internal {

std::span<const ScanInstructions> AvailableScanInstructions() {
  static constexpr ScanInstructions kPortableOnly[] = {
      ScanInstructions::kPortable};
  return kPortableOnly;
}

// The field-by-field searches are all there is.
LineHeadParser BestLineHeadParser() { return nullptr; }

// Not reached: the feeder's instructions are always kPortable here.
void FastFeeder::ParseRunsSimd(const char* p, const char* end, int64_t at) {
  if (state_.FullRecords) {
    ParseRunsWith<PortableSearch, true>(p, end, at);
  } else {
    ParseRunsWith<PortableSearch>(p, end, at);
  }
}

const char* KeepPlainRecords(ScanInstructions, const char* p, const char* end,
                             HandedRecords& out, PlainRecordTexts& texts) {
  return KeepPlainRecordsWith<PortableSearch>(p, end, out, texts);
}

}  // namespace la::scanner_internal
