#include "formats/log_shape.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "formats/common_head.h"
#include "formats/log_format.h"

namespace la::formats {
namespace {

// The lines of `head` the shape is judged on, without their line ends, each
// at most kMaxLineBytes long.
std::vector<std::string_view> HeadLines(std::string_view head, bool whole) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == std::string_view::npos) {
      if (!whole) break;
      end = head.size();
    }
    std::string_view line = head.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line.substr(0, kMaxLineBytes));
    at = end + 1;
  }
  return lines;
}

// Whether `entry`'s reader, reading `lines` in order, takes one as a record,
// or one of them sets how the reader reads the lines after it.
// REQUIRES: kLinePadding bytes readable after each line.
bool AnyLineFits(const FormatEntry& entry,
                 const std::vector<std::string_view>& lines) {
  const std::unique_ptr<LineReader> reader = entry.make_reader();
  LineRecord record;
  for (std::string_view line : lines) {
    if (!entry.state_lines.empty() && line.starts_with(entry.state_lines)) {
      return true;
    }
    if (reader->Read(line, record) == LineKind::kRecord) return true;
  }
  return false;
}

}  // namespace

bool IsCommonTime(std::string_view text) {
  // "10/Oct/2023:13:55:36 +0000", its offset within a day.
  const std::optional<calendar::LogTime> time = calendar::ReadLogTime(text);
  return time && time->whole && time->offset && *time->offset > -24 * 3600 &&
         *time->offset < 24 * 3600;
}

bool HasCommonShape(std::string_view line) {
  if (!HasCommonHead(line)) return false;
  // HasCommonHead found " [" after the third token.
  size_t open = 0;
  for (int token = 0; token < 3; ++token) open = line.find(' ', open) + 1;
  return IsCommonTime(line.substr(open + 1, 26)) &&
         line.substr(open + 27, 1) == "]";
}

bool HeadHasLogShape(std::string_view head, bool whole) {
  // The readers may read kLinePadding bytes past a line.
  std::string padded(head);
  padded.append(kLinePadding, '\0');
  const std::vector<std::string_view> lines =
      HeadLines(std::string_view(padded).substr(0, head.size()), whole);
  for (std::string_view line : lines) {
    if (HasCommonShape(line)) return true;
  }
  for (const FormatEntry& entry : Formats()) {
    if (entry.make_reader != nullptr && AnyLineFits(entry, lines)) return true;
  }
  return false;
}

}  // namespace la::formats
