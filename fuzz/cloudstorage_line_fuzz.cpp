// Fuzz target: the Google Cloud Storage line reader reads any log, line by
// line, without a crash or a read beyond a line and its padding (see
// format_lines.h).
#include <cstddef>
#include <cstdint>

#include "format_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  la::formats::FuzzLineReader(la::formats::LogFormat::kCloudStorage, data,
                              size);
  return 0;
}
