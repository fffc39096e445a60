// Shared by the fuzz targets of the formats' line readers: the input is a
// log, cut at its line feeds, that one reader reads line by line as the scan
// would hand it on, with Read and with ReadCommon. Each line lies alone in a
// buffer of its own with just the padding the readers may read after it, so
// that a read beyond shows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "formats/common_head.h"
#include "formats/log_format.h"
#include "formats/record_time.h"

namespace la::formats {

inline void FuzzLineReader(LogFormat format, const uint8_t* data, size_t size) {
  const std::unique_ptr<LineReader> reader = EntryOf(format).make_reader();
  // Reads the same lines with ReadCommon, which must agree with Read.
  const std::unique_ptr<LineReader> common_reader =
      EntryOf(format).make_reader();
  // Find the prefix in each line, alone and followed by more of the log.
  const std::unique_ptr<LineReader> alone_reader =
      EntryOf(format).make_reader();
  const std::unique_ptr<LineReader> followed_reader =
      EntryOf(format).make_reader();
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(at, end - at);
    // The line as the scan finds the prefix in it: followed by its line feed
    // and the log's next bytes.
    const size_t raw_size = line.size();
    const std::string_view line_on = log.substr(at, raw_size + 256);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.size() > kMaxLineBytes) continue;
    const std::unique_ptr<char[]> copy(new char[line.size() + kLinePadding]);
    std::memcpy(copy.get(), line.data(), line.size());
    std::memset(copy.get() + line.size(), '"', kLinePadding);
    const std::string_view padded(copy.get(), line.size());
    LineRecord record;
    const LineKind kind = reader->Read(padded, record);
    std::string_view common;
    LineRecord common_record;
    const LineKind common_kind =
        common_reader->ReadCommon(padded, common, common_record);
    if (common.empty()) {
      if (common_kind != kind) std::abort();
    } else if (common_kind != LineKind::kRecord ||
               (kind != LineKind::kRecord && kind != LineKind::kNotInFormat) ||
               common.data() < padded.data() ||
               common.data() + common.size() != padded.data() + padded.size() ||
               !HasCommonHead(common)) {
      std::abort();
    }
    if (EntryOf(format).wraps_common_lines) {
      // Where the prefix ends in the line alone is where ReadCommon's common
      // line begins; in the line followed by more, it is there too, unless
      // it lies beyond the line's last byte.
      const size_t alone = alone_reader->CommonStart(padded);
      if (!common.empty() &&
          alone != static_cast<size_t>(common.data() - padded.data())) {
        std::abort();
      }
      std::string on(line_on);
      if (on.size() == raw_size) on += '\n';
      const size_t on_size = on.size();
      on.append(kLinePadding, '"');
      const size_t followed =
          followed_reader->CommonStart(std::string_view(on.data(), on_size));
      if (followed < raw_size && followed != alone) std::abort();
    }
    if (kind != LineKind::kRecord) continue;
    // Every field is readable, and a time made by a reader (one that lies
    // outside the line) has its form, a zone's offset included.
    volatile size_t sum = 0;
    for (std::string_view field : {record.token, record.time, record.path}) {
      for (char c : field) sum = sum + static_cast<unsigned char>(c);
    }
    const bool time_in_line =
        std::less_equal<>()(padded.data(), record.time.data()) &&
        std::less_equal<>()(record.time.data() + record.time.size(),
                            padded.data() + padded.size());
    if (!time_in_line && (record.time.size() != kCommonTimeBytes ||
                          !calendar::ReadLogTime(record.time) ||
                          !calendar::ReadLogTime(record.time)->whole)) {
      std::abort();
    }
  }
}

}  // namespace la::formats
