// Which format a log is in, from its first lines. A line is native when it
// begins as a common-format line (HasCommonHead) whose brackets do not begin
// with an ISO 8601 date (that is nginx's $time_iso8601); it fits another format
// when that format's reader takes it as a record, and the lines that begin
// with "#" fit the W3C format as well, provided a "#Fields:" line comes
// before the first line that does not begin with "#". The format that most
// of the first kRecognitionLines non-empty lines fit wins; the native format
// wins a tie, and so does the format earlier in the table among the others.
// Lines longer than kMaxLineBytes are passed over: the scan reads only their
// start, which says little of the format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_file.h"
#include "formats/log_format.h"

namespace la::formats {

// The non-empty lines recognition looks at, at most.
inline constexpr int kRecognitionLines = 20;
// How far into a log recognition reads: lines that end beyond are not
// looked at. It reads kFirstRecognitionRead bytes first, and four times as
// many at each step after, only while the lines it looks at do not all end
// within what it read.
inline constexpr size_t kRecognitionBytes = size_t{16} << 20;
inline constexpr size_t kFirstRecognitionRead = 4096;

// The first bytes of a log as recognition reads them, and the lines it
// looks at among them.
class LogHead {
 public:
  // The head of a log that begins with `bytes`; `whole` when they are all of
  // it, so that a last line without a line feed counts too.
  LogHead(std::string_view bytes, bool whole);
  // Reads the head of the open log `file` (as it reads: decompressed), at
  // most kRecognitionBytes, and leaves the file at its first byte.
  // REQUIRES: `file` is open at its first byte.
  explicit LogHead(InputFile& file);
  LogHead(const LogHead&) = delete;
  LogHead& operator=(const LogHead&) = delete;

  // The bytes read; kLinePadding bytes are readable after them.
  std::string_view Text() const { return {bytes_.data(), size_}; }
  // Whether the bytes are all of the log.
  bool Whole() const { return whole_; }
  // Whether reading the file failed after the bytes read (damaged
  // compressed data included).
  bool ReadFailed() const { return read_failed_; }

  // Sets `line` to the line that begins at `at` of Text(), without its line
  // end (a line feed, perhaps after a carriage return), and moves `at` to the
  // next one. Returns false when no line that begins there ends within the
  // head: the last line of a whole log ends at its end.
  bool NextLine(size_t& at, std::string_view& line) const;

  // The lines recognition judges: the first kRecognitionLines non-empty
  // lines of the head that are at most kMaxLineBytes long.
  const std::vector<std::string_view>& JudgedLines() const { return judged_; }

 private:
  // Finds the judged lines in the bytes read so far.
  void FindJudgedLines();

  // The head, then kLinePadding zero bytes.
  std::string bytes_;
  size_t size_ = 0;
  bool whole_ = false;
  bool read_failed_ = false;
  std::vector<std::string_view> judged_;
};

// The format of a log whose head is `head`. Nothing when no line fits any
// format, so also when the head holds no line to judge.
std::optional<LogFormat> RecogniseFormat(const LogHead& head);

// The format of a log that begins with `head`; `whole` when `head` is all of
// it.
std::optional<LogFormat> RecogniseFormat(std::string_view head, bool whole);

// The format of the open log `file`, from its head. Leaves the file at its
// first byte.
// REQUIRES: `file` is open at its first byte.
std::optional<LogFormat> RecogniseLog(InputFile& file);

// What recognition makes of a log.
struct Recognition {
  // As RecogniseFormat gives it.
  std::optional<LogFormat> format;
  // Whether the head held a line to judge at all. A log without one is read
  // in the native format, though nothing shows that it is in it.
  bool judged_lines = false;
  // Whether any line of the head has the shape of a log line
  // (HeadHasLogShape, formats/log_shape.h).
  bool log_shaped = false;
};

// What recognition makes of the log `name`; no format, no judged lines and
// no shaped line when it cannot be read.
Recognition RecogniseLogFile(const std::string& name);

}  // namespace la::formats
