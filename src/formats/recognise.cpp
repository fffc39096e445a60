/*
 * Counts, for each entry of the format table, how many of a log's first lines fit it, and takes
 * the entry with the highest count. A LogHead comes first: it keeps the bytes with their padding
 * and picks the lines to judge, which are views into those bytes. RecogniseFormat passes these
 * lines to FittingLines once per entry; RecogniseLog and RecogniseLogFile only get the head from a
 * file.
 */
#include "formats/recognise.h"

#include <algorithm>
#include <memory>

#include "formats/common_head.h"
#include "formats/line_readers.h"
#include "formats/log_shape.h"

namespace la::formats {
namespace {

// How many of `lines` fit `entry`'s format.
int FittingLines(const FormatEntry& entry,
                 const std::vector<std::string_view>& lines) {
  int fitting = 0;
  if (entry.make_reader == nullptr) {
    // A line whose brackets hold an ISO 8601 time has the common head but
    // not the common time.
    for (std::string_view line : lines) {
      fitting += HasCommonHead(line) && !HasIsoTimeBracket(line);
    }
    return fitting;
  }
  const bool has_directives = !entry.directive_lines.empty();
  if (has_directives && !entry.state_lines.empty()) {
    // A log of such a format says how its lines read before its first one.
    bool state_first = false;
    // Stops at the first line that is no directive, so a log that begins with a data line scores 0
    // here whatever follows.
    for (std::string_view line : lines) {
      if (!line.starts_with(entry.directive_lines)) break;
      state_first |= line.starts_with(entry.state_lines);
    }
    if (!state_first) return 0;
  }
  // One reader takes all lines in their order, since a header line can decide how later ones read.
  const std::unique_ptr<LineReader> reader = entry.make_reader();
  LineRecord record;
  for (std::string_view line : lines) {
    const LineKind kind = reader->Read(line, record);
    // A line counts once even when both sides hold. Two directive lines alone score 2, so a log
    // with only its header is recognised.
    fitting += kind == LineKind::kRecord ||
               (has_directives && line.starts_with(entry.directive_lines));
  }
  return fitting;
}

}  // namespace

LogHead::LogHead(std::string_view bytes, bool whole)
    : size_(bytes.size()), whole_(whole) {
  bytes_.reserve(bytes.size() + kLinePadding);
  bytes_.append(bytes).append(kLinePadding, '\0');
  FindJudgedLines();
}

LogHead::LogHead(InputFile& file) {
  // Read in growing steps, so that a log whose lines are short costs one
  // small read.
  const bool plain = file.PlainDescriptor() >= 0;
  // The steps are 4096, 16384, 65536 and so on; the seventh is exactly 16 MiB, so the test for the
  // limit below is met.
  for (size_t want = kFirstRecognitionRead;; want *= 4) {
    want = std::min(want, kRecognitionBytes);
    bytes_.reserve(want + kLinePadding);
    bytes_.resize(want);
    size_t now;
    if (plain) {
      // Read where it lies, without moving the file's position.
      int error = 0;
      // Only the new part is read, over the old padding: the second step asks for 12288 bytes at
      // offset 4096.
      now = file.ReadAt(bytes_.data() + size_, want - size_,
                        static_cast<int64_t>(size_), &error);
      whole_ = size_ + now < want && error == 0;
      read_failed_ = error != 0;
    } else {
      now = file.ReadFully(bytes_.data() + size_, want - size_);
      whole_ = size_ + now < want && !file.Failed();
      read_failed_ = file.Failed();
    }
    size_ += now;
    bytes_.resize(size_);
    bytes_.append(kLinePadding, '\0');
    // Found anew at each step, because growing `bytes_` may move the bytes that the earlier views
    // point into.
    FindJudgedLines();
    if (size_ < want || want == kRecognitionBytes ||
        judged_.size() == static_cast<size_t>(kRecognitionLines)) {
      break;
    }
  }
  if (!plain) file.Rewind();
}

bool LogHead::NextLine(size_t& at, std::string_view& line) const {
  const std::string_view text = Text();
  if (at >= text.size()) return false;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) {
    if (!whole_) return false;
    end = text.size();
  }
  line = text.substr(at, end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // After a last line without a line feed this is one past the size, which the check at the top
  // takes as the end.
  at = end + 1;
  return true;
}

void LogHead::FindJudgedLines() {
  judged_.clear();
  size_t at = 0;
  std::string_view line;
  while (judged_.size() < static_cast<size_t>(kRecognitionLines) &&
         NextLine(at, line)) {
    if (!line.empty() && line.size() <= kMaxLineBytes) judged_.push_back(line);
  }
}

std::optional<LogFormat> RecogniseFormat(const LogHead& head) {
  std::optional<LogFormat> best;
  int best_fitting = 0;
  for (const FormatEntry& entry : Formats()) {
    const int fitting = FittingLines(entry, head.JudgedLines());
    // Strictly greater, so the earlier entry keeps a tie and a count of 0 never wins.
    if (fitting > best_fitting) {
      best = entry.format;
      best_fitting = fitting;
    }
  }
  return best;
}

std::optional<LogFormat> RecogniseFormat(std::string_view head, bool whole) {
  return RecogniseFormat(LogHead(head, whole));
}

std::optional<LogFormat> RecogniseLog(InputFile& file) {
  return RecogniseFormat(LogHead(file));
}

Recognition RecogniseLogFile(const std::string& name) {
  InputFile file;
  std::string error;
  if (!file.Open(name, &error)) return {};
  const LogHead head(file);
  return {RecogniseFormat(head), !head.JudgedLines().empty(),
          HeadHasLogShape(head.Text(), head.Whole())};
}

}  // namespace la::formats
