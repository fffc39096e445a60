// Which format a log is in, from its first lines. A line is native when it
// begins as a common-format line (HasCommonHead); it fits another format
// when that format's reader takes it as a record, and the lines that begin
// with "#" fit the W3C format as well, provided a "#Fields:" line comes
// before the first line that does not begin with "#". The format that most
// of the first kRecognitionLines non-empty lines fit wins; the native format
// wins a tie, and so does the format earlier in the table among the others.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/input_file.h"
#include "formats/log_format.h"

namespace la::formats {

// The non-empty lines recognition looks at, at most.
inline constexpr int kRecognitionLines = 20;
// How far into a log recognition reads: lines that end beyond are not
// looked at. It reads kFirstRecognitionRead bytes first, and more only when
// the lines it looks at do not all end within them.
inline constexpr size_t kRecognitionBytes = size_t{256} << 10;
inline constexpr size_t kFirstRecognitionRead = 4096;

// The format of a log that begins with `head`; `whole` when `head` is all of
// it, so that a last line without a line feed counts too. Nothing when no
// line fits any format.
std::optional<LogFormat> RecogniseFormat(std::string_view head, bool whole);

// The format of the open log `file`, from its first kRecognitionBytes (as it
// reads: decompressed). Leaves the file at its first byte. With `log_shaped`,
// sets it to whether any line of the bytes read has the shape of a log line
// (HeadHasLogShape, formats/log_shape.h).
// REQUIRES: `file` is open at its first byte.
std::optional<LogFormat> RecogniseLog(InputFile& file,
                                      bool* log_shaped = nullptr);

// The format of the log `name`; nothing when it cannot be read either. With
// `log_shaped`, as RecogniseLog; false when the log cannot be read.
std::optional<LogFormat> RecogniseLogFile(const std::string& name,
                                          bool* log_shaped = nullptr);

}  // namespace la::formats
