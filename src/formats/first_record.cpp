/*
 * Walks the head's lines in order until one reads as a record and returns that record's time. One
 * reader serves all the lines, so what it learns from a directive line holds for later ones.
 */
#include "formats/first_record.h"

#include <memory>

#include "formats/common_head.h"

namespace la::formats {

std::optional<std::string> FirstRecordTime(const LogHead& head,
                                           LogFormat format) {
  const FormatEntry& entry = EntryOf(format);
  const std::unique_ptr<LineReader> reader =
      entry.make_reader == nullptr ? nullptr : entry.make_reader();
  LineRecord record;
  size_t at = 0;
  std::string_view line;
  while (head.NextLine(at, line)) {
    // The head's padding lies after every line, cut or not.
    line = line.substr(0, kMaxLineBytes);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool is_record =
        reader == nullptr ? HasCommonHead(line) && ReadCommonLine(line, record)
                          : reader->Read(line, record) == LineKind::kRecord;
    // Copied into a string, so the result depends on neither the reader nor the line.
    if (is_record) return std::string(record.time);
  }
  return std::nullopt;
}

}  // namespace la::formats
