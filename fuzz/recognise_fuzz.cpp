// Fuzz target: recognition takes any first bytes of a log, whole or cut
// short, and names a format only when some line fits it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/recognise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const auto whole = la::formats::RecogniseFormat(head, true);
  const auto cut = la::formats::RecogniseFormat(head, false);
  // Without a line feed no line is complete in a head cut short.
  if (head.find('\n') == std::string_view::npos && cut.has_value()) {
    std::abort();
  }
  if (size == 0 && whole.has_value()) std::abort();
  return 0;
}
