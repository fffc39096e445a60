// Fuzz target: the caddy line reader reads any log, line by line, without a
// crash or a read beyond a line and its padding (see format_lines.h). The
// JSON parser looks at the byte after a line whose object is cut short, and
// in the scan that byte may be any (the rest of a line cut to
// kMaxLineBytes): each line is read again with padding of one of JSON's
// structural characters, picked by the log's last byte, and must read as it
// does with the padding of quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "format_lines.h"
#include "formats/line_readers.h"

namespace la::formats {
namespace {

// Reads each line of `log` with `reader`, each line alone in a buffer with
// kLinePadding bytes `pad` after it, and another reader with quotes after
// it; aborts when the two read it differently.
void ReadWithPadding(std::string_view log, char pad) {
  const std::unique_ptr<LineReader> reader = MakeCaddyReader();
  const std::unique_ptr<LineReader> quoted_reader = MakeCaddyReader();
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.size() > kMaxLineBytes) continue;
    const std::unique_ptr<char[]> copy(new char[line.size() + kLinePadding]);
    const std::unique_ptr<char[]> quoted(new char[line.size() + kLinePadding]);
    std::memcpy(copy.get(), line.data(), line.size());
    std::memcpy(quoted.get(), line.data(), line.size());
    std::memset(copy.get() + line.size(), pad, kLinePadding);
    std::memset(quoted.get() + line.size(), '"', kLinePadding);
    LineRecord record, quoted_record;
    const LineKind kind =
        reader->Read(std::string_view(copy.get(), line.size()), record);
    const LineKind quoted_kind = quoted_reader->Read(
        std::string_view(quoted.get(), line.size()), quoted_record);
    if (kind != quoted_kind ||
        (kind == LineKind::kRecord && (record.token != quoted_record.token ||
                                       record.time != quoted_record.time ||
                                       record.path != quoted_record.path))) {
      std::abort();
    }
  }
}

}  // namespace
}  // namespace la::formats

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  la::formats::FuzzLineReader(la::formats::LogFormat::kCaddy, data, size);
  if (size > 0) {
    static constexpr char kPads[] = {'}', ']', ',', ':', '{', '['};
    la::formats::ReadWithPadding(
        std::string_view(reinterpret_cast<const char*>(data), size),
        kPads[data[size - 1] % sizeof kPads]);
  }
  return 0;
}
