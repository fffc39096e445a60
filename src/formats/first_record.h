// The time of a log's first record, as the reader of the log's format gives
// it: what a log set orders its members by.
#pragma once

#include <optional>
#include <string>

#include "formats/log_format.h"
#include "formats/recognise.h"

namespace la::formats {

// The time of the first record among the lines of `head`, read as a log in
// `format`: for the native format, the first line that has a common head and
// a "]" after its "["; for the others, the first line their reader takes as a
// record. The time is as records carry it, "DD/Mon/YYYY:HH:MM:SS +HHMM" (the
// text between the brackets, for the native format). Nothing when the head
// holds no record. A line longer than kMaxLineBytes is read from its first
// kMaxLineBytes, as the scan reads it.
std::optional<std::string> FirstRecordTime(const LogHead& head,
                                           LogFormat format);

}  // namespace la::formats
