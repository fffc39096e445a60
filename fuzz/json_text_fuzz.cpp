// Fuzz target: log text written as a JSON string. Whatever the bytes, the
// string is one a JSON parser reads (valid UTF-8, every control character
// escaped), and valid UTF-8 reads back as the very bytes given, never cut.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "page/json_writer.h"

namespace {

// Ends the run with a fault when `condition` does not hold.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string json;
  la::AppendJsonString(json, bytes);
  for (const char c : json) Check(static_cast<unsigned char>(c) >= 0x20);

  simdjson::dom::parser parser;
  std::string_view read;
  Check(parser.parse(simdjson::padded_string(json)).get(read) ==
        simdjson::SUCCESS);
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) {
    Check(read == bytes);
  } else {
    Check(read.find("\xEF\xBF\xBD") != std::string_view::npos);
  }
  return 0;
}
