// The bounds of a date range as given on the command line (--since and
// --until): a date, a date and time with or without a zone, or a span back
// from the program's start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace la::select {

// A bound of a range. A zoned bound is a moment; a bound without a zone is a
// time as a clock shows it, compared with each record's time as the record
// writes it, in the record's own zone.
struct When {
  // Zoned: seconds since 1970-01-01 00:00 UTC. Without a zone: the seconds
  // from 1970-01-01 00:00 to the date and time as written.
  int64_t seconds = 0;
  bool zoned = false;
};

// Reads WHEN: "2026-12-01" (the start of that day), "2026-12-01T08:00" or
// "2026-12-01T08:00:30", either followed by "Z" or "+HH:MM" / "-HH:MM", or a
// span back from `now` (seconds since 1970 UTC): a number and "d", "h" or
// "m" ("7d", "12h", "30m"). Nothing when the text is none of these, or names
// no date of the years 0 to 9999.
std::optional<When> ReadWhen(std::string_view text, int64_t now);

}  // namespace la::select
