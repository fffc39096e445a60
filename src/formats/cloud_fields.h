// Internal to the formats: the pieces the readers of the load balancers',
// storage services' and proxies' fixed formats share. Their lines are fields
// separated by spaces, some in double quotes; their times are ISO 8601 texts
// or numbers of seconds since 1970; their requests name a full URL, whose
// path and query are the record's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "formats/column_split.h"
#include "formats/record_time.h"

namespace la::formats {

// Walks the fields of a line from its start: words separated by one space,
// or by runs of them where the format pads its columns.
class FieldWalk {
 public:
  explicit FieldWalk(std::string_view line) : line_(line) {}
  // A walk from the byte `at` of `line` on.
  FieldWalk(std::string_view line, size_t at) : line_(line), at_(at) {}

  // Sets `field` to the next word, up to the next space or the line's end;
  // false at the line's end or, when the walk is not padded, at an empty
  // word (two spaces in a row).
  bool Word(std::string_view& field) {
    if (padded_) {
      while (at_ < line_.size() && line_[at_] == ' ') ++at_;
    }
    if (at_ >= line_.size() || line_[at_] == ' ') return false;
    size_t end = line_.find(' ', at_);
    if (end == std::string_view::npos) end = line_.size();
    field = line_.substr(at_, end - at_);
    at_ = end + (end < line_.size());
    return true;
  }
  // Passes over `count` words; false as Word.
  bool Skip(int count) {
    std::string_view field;
    for (int i = 0; i < count; ++i) {
      if (!Word(field)) return false;
    }
    return true;
  }
  // Sets `field` to the text of the next field in double quotes, its
  // backslash escapes left in it; false when the next field does not begin
  // with a quote, or its closing quote (one not escaped by a backslash) is
  // missing or followed by another byte than a space.
  bool Quoted(std::string_view& field);
  // Sets `field` to the text of the next field in square brackets; false
  // when the next field does not begin with '[', or its ']' is missing or
  // followed by another byte than a space.
  bool Bracketed(std::string_view& field);
  // Whether the walk has reached the line's end.
  bool AtEnd() const { return at_ >= line_.size(); }
  // Makes runs of spaces separate words, from here on.
  void Padded() { padded_ = true; }

 private:
  std::string_view line_;
  size_t at_ = 0;
  bool padded_ = false;
};

// The layout SplitColumns (column_split.h) takes for the first columns of
// a line, separated by single spaces: `columns` of them, and for each
// value i, values_column[i] the column whose text goes to values[i].
class FirstColumns {
 public:
  FirstColumns(size_t columns, std::initializer_list<size_t> values_column);
  // The layout points into it.
  FirstColumns(const FirstColumns&) = delete;
  FirstColumns& operator=(const FirstColumns&) = delete;
  const ColumnLayout& Layout() const { return layout_; }

 private:
  std::vector<uint8_t> wanted_;
  ColumnLayout layout_;
};

// A request line, "GET http://example.com/a?b HTTP/1.1", taken apart: the
// method up to the first space, the protocol after the last, the target
// between them. A request of the form "- - - " (a load balancer's request
// it could not read) has none of them.
struct RequestParts {
  std::string_view method, target, protocol;
};
RequestParts SplitRequest(std::string_view request);

// The path and query of `target`: from the first "/" after the host of a
// full URL ("http://host:port/a?b" gives "/a?b"), nothing when the URL has
// none, `target` itself otherwise ("/a?b"); nothing for "-" and for a
// target that names only a host and port ("example.com:443", as proxies
// write the target of CONNECT).
std::string_view PathOfTarget(std::string_view target);

// The host and port of `target`: those of a full URL, or of a target that
// names only a host and port; nothing for a path.
std::string_view HostOfTarget(std::string_view target);

// `text` as a whole number from 0 up when it is one that fits; else 0 ("-"
// included).
int64_t WholeNumber(std::string_view text);

// The time of ISO 8601 texts ("2023-10-10T13:55:36.123456Z", or with an
// offset "+02:00" or "+0200") as records carry it: the date and time as
// written, the offset after them ("Z" as +0000). Lines in a row mostly
// share their date and zone: the text of both is made once, and then only
// the time of day is written into it.
class IsoTimeText {
 public:
  // Sets the time to that of `text`; false (the time left unspecified) when
  // `text` is no such time. A second of 60 is the last of its minute.
  bool Set(std::string_view text);
  std::string_view View() const { return time_.View(); }

 private:
  CommonTime time_ = {};
  // The text of the date and zone time_ holds, when it holds one.
  char date_[10] = {};
  char zone_[6] = {};
  size_t zone_size_ = 0;
  bool has_date_ = false;
};

// The UTC time of numbers of seconds since 1970 as records carry it. Lines
// rarely share their second but nearly always their day: the day's text is
// made once, and only the time of day after it.
class EpochTimeText {
 public:
  // Sets the time to that of `seconds`; false outside the years 0 to 9999.
  bool Set(int64_t seconds);
  // Sets the time to that of `text`, the digits of the seconds, then,
  // when `fraction_digits` is not 0, "." and exactly that many digits (Squid's
  // "1286536308.779"); false for any other text.
  bool SetText(std::string_view text, size_t fraction_digits);
  std::string_view View() const { return time_.View(); }

 private:
  CommonTime time_ = {};
  int64_t day_start_ = 0;
  bool has_day_ = false;
};

}  // namespace la::formats
