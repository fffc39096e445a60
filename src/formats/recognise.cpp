#include "formats/recognise.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/common_line.h"
#include "formats/log_shape.h"

namespace la::formats {
namespace {

// The first non-empty lines of `head`, without their line ends.
std::vector<std::string_view> FirstLines(std::string_view head, bool whole) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < head.size() &&
         lines.size() < static_cast<size_t>(kRecognitionLines)) {
    size_t end = head.find('\n', at);
    if (end == std::string_view::npos) {
      if (!whole) break;
      end = head.size();
    }
    std::string_view line = head.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// How many of `lines` fit `entry`'s format.
int FittingLines(const FormatEntry& entry,
                 const std::vector<std::string_view>& lines) {
  int fitting = 0;
  if (entry.make_reader == nullptr) {
    for (std::string_view line : lines) fitting += HasCommonHead(line);
    return fitting;
  }
  if (entry.format == LogFormat::kW3c) {
    bool fields_first = false;
    for (std::string_view line : lines) {
      if (!line.starts_with('#')) break;
      fields_first |= line.starts_with("#Fields:");
    }
    if (!fields_first) return 0;
  }
  const std::unique_ptr<LineReader> reader = entry.make_reader();
  LineRecord record;
  for (std::string_view line : lines) {
    const LineKind kind = reader->Read(line, record);
    fitting += kind == LineKind::kRecord ||
               (entry.format == LogFormat::kW3c && line.starts_with('#'));
  }
  return fitting;
}

}  // namespace

std::optional<LogFormat> RecogniseFormat(std::string_view head, bool whole) {
  // The readers may read kLinePadding bytes past a line.
  std::string padded(head);
  padded.append(kLinePadding, '\0');
  const std::vector<std::string_view> lines =
      FirstLines(std::string_view(padded).substr(0, head.size()), whole);
  std::optional<LogFormat> best;
  int best_fitting = 0;
  for (const FormatEntry& entry : Formats()) {
    const int fitting = FittingLines(entry, lines);
    if (fitting > best_fitting) {
      best = entry.format;
      best_fitting = fitting;
    }
  }
  return best;
}

std::optional<LogFormat> RecogniseLog(InputFile& file, bool* log_shaped) {
  // Read in growing steps, so that a log whose lines are short costs one
  // small read.
  std::string head;
  size_t got = 0;
  bool whole = false;
  const bool plain = file.PlainDescriptor() >= 0;
  for (size_t want = kFirstRecognitionRead;; want *= 4) {
    want = std::min(want, kRecognitionBytes);
    head.resize(want);
    size_t now;
    if (plain) {
      // Read where it lies, without moving the file's position.
      int error = 0;
      now = file.ReadAt(head.data() + got, want - got,
                        static_cast<int64_t>(got), &error);
      whole = got + now < want && error == 0;
    } else {
      now = file.ReadFully(head.data() + got, want - got);
      whole = got + now < want && !file.Failed();
    }
    got += now;
    if (got < want || want == kRecognitionBytes ||
        FirstLines(std::string_view(head.data(), got), false).size() ==
            static_cast<size_t>(kRecognitionLines)) {
      break;
    }
  }
  if (!plain) file.Rewind();
  head.resize(got);
  if (log_shaped != nullptr) *log_shaped = HeadHasLogShape(head, whole);
  return RecogniseFormat(head, whole);
}

std::optional<LogFormat> RecogniseLogFile(const std::string& name,
                                          bool* log_shaped) {
  if (log_shaped != nullptr) *log_shaped = false;
  InputFile file;
  std::string error;
  if (!file.Open(name, &error)) return std::nullopt;
  return RecogniseLog(file, log_shaped);
}

}  // namespace la::formats
