// Fuzz target: a format string, compiled, reads a log. The input's first
// line is the format string (its first byte chooses nginx's escape=json when
// it is 'j'), the rest the log: the compiler either refuses the string with
// one line saying why or gives a reader that reads every line without a
// crash or a read beyond the line and its padding, and whose records carry
// a time of the common time's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "logformat/format_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace la;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t format_end = input.find('\n');
  if (format_end == std::string_view::npos) return 0;
  std::string_view format_text = input.substr(0, format_end);
  std::string_view escape;
  if (format_text.starts_with('j')) escape = "json";
  std::string error;
  const auto format =
      logformat::CompileFormatString(format_text, &error, escape);
  if (format == nullptr) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const std::unique_ptr<formats::LineReader> reader =
      logformat::MakeStringReader(format);
  reader->ReadDetails(format_text.size() % 2 == 0);
  size_t at = format_end + 1;
  while (at < input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const std::unique_ptr<char[]> copy(
        new char[line.size() + formats::kLinePadding]);
    std::memcpy(copy.get(), line.data(), line.size());
    std::memset(copy.get() + line.size(), '"', formats::kLinePadding);
    formats::LineRecord record;
    if (reader->Read(std::string_view(copy.get(), line.size()), record) ==
            formats::LineKind::kRecord &&
        record.time.size() != calendar::kCommonTimeBytes) {
      std::abort();
    }
  }
  return 0;
}
