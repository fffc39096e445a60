// Whether a file looks like a log at all: whether any of its first lines has
// the shape of a line of a format the program reads. A file of no such line
// (a password file, a program) is no log, whichever format recognition would
// fall back to; a file of some such lines is a log, however many other lines
// it holds.
//
// A common-format line has that shape when it holds a whole record's head: a
// first token, two more, " [", a time "DD/Mon/YYYY:HH:MM:SS +HHMM" that is a
// real date and time, and "]". A line of another format has it when that
// format's reader takes it as a record, read in order with the lines before
// it (a W3C line after its "#Fields:"), and a W3C "#Fields:" line has it too:
// a W3C log may hold its directives alone.
#pragma once

#include <string_view>

namespace la::formats {

// Whether `text` is exactly a time as the common format writes it,
// "10/Oct/2023:13:55:36 +0000": a day of that month, the month's English
// abbreviation, a year of four digits, an hour below 24, a minute below 60, a
// second up to 60 (a leap second), a sign and a zone offset of hours below 24
// and minutes below 60.
bool IsCommonTime(std::string_view text);

// Whether `line` (without its line end) has the shape of a common-format
// line: a first token, exactly two more, " [", a time IsCommonTime, "]".
bool HasCommonShape(std::string_view line);

// Whether any line of `head`, the first bytes of a log, has the shape of a
// line of a format the program reads. A last line without a line feed counts
// only when `whole` (`head` is the whole log).
bool HeadHasLogShape(std::string_view head, bool whole);

}  // namespace la::formats
