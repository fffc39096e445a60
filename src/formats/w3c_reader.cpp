// The W3C extended log format, as IIS and CloudFront write it. A "#Fields:"
// line names the columns of the lines after it, separated by spaces or tabs;
// it comes again after a restart, perhaps with other columns. Lines that
// begin with "#" are the format's directives.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/digits.h"
#include "formats/line_readers.h"
#include "formats/record_time.h"

namespace la::formats {
namespace {

constexpr std::string_view kFieldsDirective = kW3cFieldsDirective;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

#if defined(__SSE2__)
// Sixteen bytes at a time, as every x86-64 processor can.
constexpr size_t kSeparatorStep = 16;
using SeparatorMask = uint32_t;

// The separators among the kSeparatorStep bytes at `p`: bit i for byte i.
inline SeparatorMask SeparatorsAt(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i separators =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  return static_cast<SeparatorMask>(_mm_movemask_epi8(separators));
}
#else
constexpr size_t kSeparatorStep = 8;
using SeparatorMask = uint64_t;

inline SeparatorMask SeparatorsAt(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  // The high bit of each zero byte of `x`, exactly: no carry crosses bytes.
  const auto zero_bytes = [](uint64_t x) {
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  };
  const uint64_t highs =
      zero_bytes(word ^ (kOnes * ' ')) | zero_bytes(word ^ (kOnes * '\t'));
  // The eight high bits gathered into the lowest byte, byte i to bit i.
  return ((highs >> 7) * 0x0102040810204080) >> 56;
}
#endif

// The bits set in `mask`. std::popcount calls the library where the build
// may not take the processor's instruction for it.
inline size_t CountOf(uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555;
  mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<size_t>((mask * 0x0101010101010101) >> 56);
}

// Whether `a` and `b` are equal, ASCII letters in either case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

class W3cReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    if (!line.empty() && line[0] == '#') {
      if (line.starts_with(kFieldsDirective)) {
        TakeFields(line.substr(kFieldsDirective.size()));
      }
      return LineKind::kOwn;
    }
    if (!Usable()) return LineKind::kNotInFormat;
    std::string_view values[kNeeded];
    if (!SplitColumns(line, values)) return LineKind::kNotInFormat;
    if (!TakeTime(values[kDate], values[kTime])) return LineKind::kNotInFormat;
    record.token = values[kClient];
    record.time = time_.View();
    const std::string_view query = values[kQuery];
    if (column_of_[kQuery] == kAbsent || query == "-") {
      record.path = values[kStem];
    } else {
      path_.assign(values[kStem]).append(1, '?').append(query);
      record.path = path_;
    }
    return LineKind::kRecord;
  }

 private:
  enum Needed { kDate, kTime, kClient, kStem, kQuery, kNeeded };
  static constexpr size_t kAbsent = static_cast<size_t>(-1);

  // The columns of a "#Fields:" line, from here on.
  void TakeFields(std::string_view names) {
    static constexpr std::string_view kNames[kNeeded] = {
        "date", "time", "c-ip", "cs-uri-stem", "cs-uri-query"};
    for (size_t& column : column_of_) column = kAbsent;
    columns_ = 0;
    wanted_.clear();
    size_t at = 0;
    while (at < names.size()) {
      while (at < names.size() && IsSeparator(names[at])) ++at;
      if (at >= names.size()) break;
      size_t end = at;
      while (end < names.size() && !IsSeparator(names[end])) ++end;
      const std::string_view name = names.substr(at, end - at);
      wanted_.push_back(0);
      for (int i = 0; i < kNeeded; ++i) {
        if (column_of_[i] == kAbsent && SameName(name, kNames[i])) {
          column_of_[i] = columns_;
          wanted_.back() |= static_cast<uint8_t>(1u << i);
        }
      }
      ++columns_;
      at = end;
    }
    last_needed_ = 0;
    for (const size_t column : column_of_) {
      if (column != kAbsent) last_needed_ = std::max(last_needed_, column);
    }
  }

  // Sets `values` to the needed columns of `line`; returns false when the
  // line has fewer columns than the "#Fields:" line names. Columns are
  // separated by one space or tab each; the last one named ends at the next
  // separator, if any.
  // REQUIRES: Usable(); kLinePadding bytes readable after `line`.
  bool SplitColumns(std::string_view line, std::string_view* values) const {
    // The separators seen so far: the index of the column after the last.
    size_t column = 0;
    size_t column_start = 0;
    // Takes the column that ends at `end`.
    const auto take_column = [&](size_t end) {
      for (uint8_t wanted = wanted_[column]; wanted != 0;
           wanted &= wanted - 1) {
        values[std::countr_zero(wanted)] =
            line.substr(column_start, end - column_start);
      }
      column_start = end + 1;
    };
    for (size_t at = 0; at < line.size(); at += kSeparatorStep) {
      SeparatorMask separators = SeparatorsAt(line.data() + at);
      if (line.size() - at < kSeparatorStep) {
        separators &= (SeparatorMask{1} << (line.size() - at)) - 1;
      }
      // Up to the last column needed, separator by separator; after it, the
      // separators are only counted.
      for (; separators != 0 && column <= last_needed_;
           separators &= separators - 1) {
        take_column(at + std::countr_zero(separators));
        ++column;
      }
      column += CountOf(separators);
      if (column > last_needed_ && column + 1 >= columns_) return true;
    }
    // The column the line ends in.
    if (column <= last_needed_) take_column(line.size());
    return column + 1 >= columns_;
  }

  // Whether the columns named hold what a record needs.
  bool Usable() const {
    return column_of_[kDate] != kAbsent && column_of_[kTime] != kAbsent &&
           column_of_[kClient] != kAbsent && column_of_[kStem] != kAbsent;
  }

  // Takes the time of "2023-10-10" and "13:55:36" (a fraction of a second
  // may follow), in UTC.
  bool TakeTime(std::string_view date, std::string_view time) {
    if (date.size() != kDateBytes || date[4] != '-' || date[7] != '-' ||
        time.size() < 8 || time[2] != ':' || time[5] != ':' ||
        (time.size() > 8 && time[8] != '.')) {
      return false;
    }
    const int hour = DigitsValue(time, 0, 2);
    const int minute = DigitsValue(time, 3, 2);
    const int second = DigitsValue(time, 6, 2);
    // Lines in a row mostly share their date: its text is made once, and
    // then only the time of day is written after it. A second of 60 is
    // made the last second of its minute.
    if (has_date_ && date == std::string_view(date_, kDateBytes) && hour >= 0 &&
        hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
        second <= 59) {
      char* const clock = time_.text + kClockAt;
      clock[0] = time[0];
      clock[1] = time[1];
      clock[3] = time[3];
      clock[4] = time[4];
      clock[6] = time[6];
      clock[7] = time[7];
      return true;
    }
    has_date_ = false;
    const std::optional<int64_t> seconds =
        SecondsOf(DigitsValue(date, 0, 4), DigitsValue(date, 5, 2),
                  DigitsValue(date, 8, 2), hour, minute, second);
    if (!seconds) return false;
    const std::optional<CommonTime> common = UtcTimeOf(*seconds);
    if (!common) return false;
    time_ = *common;
    date.copy(date_, kDateBytes);
    has_date_ = true;
    return true;
  }

  // "DD/Mon/YYYY:" comes before the time of day in a record's time.
  static constexpr size_t kClockAt = 12;
  static constexpr size_t kDateBytes = 10;

  size_t column_of_[kNeeded] = {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
  size_t columns_ = 0;
  // For each column, the bits (1 << Needed) of the fields it holds.
  std::vector<uint8_t> wanted_;
  size_t last_needed_ = 0;  // the last column that holds one
  CommonTime time_;
  // When has_date_, time_ begins with the text of the date date_ holds, as
  // a line wrote it.
  bool has_date_ = false;
  char date_[kDateBytes] = {};
  std::string path_;
};

}  // namespace

std::unique_ptr<LineReader> MakeW3cReader() {
  return std::make_unique<W3cReader>();
}

}  // namespace la::formats
