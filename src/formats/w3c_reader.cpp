// The W3C extended log format, as IIS and CloudFront write it. A "#Fields:"
// line names the columns of the lines after it, separated by spaces or tabs;
// it comes again after a restart, perhaps with other columns. Lines that
// begin with "#" are the format's directives.
#include <string>
#include <string_view>

#include "formats/common_line.h"

namespace la::formats {
namespace {

constexpr std::string_view kFieldsDirective = kW3cFieldsDirective;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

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
    size_t column = 0;
    size_t at = 0;
    while (true) {
      size_t end = at;
      while (end < line.size() && !IsSeparator(line[end])) ++end;
      for (int i = 0; i < kNeeded; ++i) {
        if (column_of_[i] == column) values[i] = line.substr(at, end - at);
      }
      ++column;
      if (end >= line.size() || column >= columns_) break;
      at = end + 1;
    }
    if (column < columns_) return LineKind::kNotInFormat;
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
    size_t at = 0;
    while (at < names.size()) {
      while (at < names.size() && IsSeparator(names[at])) ++at;
      if (at >= names.size()) break;
      size_t end = at;
      while (end < names.size() && !IsSeparator(names[end])) ++end;
      const std::string_view name = names.substr(at, end - at);
      for (int i = 0; i < kNeeded; ++i) {
        if (column_of_[i] == kAbsent && SameName(name, kNames[i])) {
          column_of_[i] = columns_;
        }
      }
      ++columns_;
      at = end;
    }
  }

  // Whether the columns named hold what a record needs.
  bool Usable() const {
    return column_of_[kDate] != kAbsent && column_of_[kTime] != kAbsent &&
           column_of_[kClient] != kAbsent && column_of_[kStem] != kAbsent;
  }

  // Takes the time of "2023-10-10" and "13:55:36" (a fraction of a second
  // may follow), in UTC.
  bool TakeTime(std::string_view date, std::string_view time) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        time.size() < 8 || time[2] != ':' || time[5] != ':' ||
        (time.size() > 8 && time[8] != '.')) {
      return false;
    }
    const std::optional<int64_t> seconds =
        SecondsOf(DigitsValue(date, 0, 4), DigitsValue(date, 5, 2),
                  DigitsValue(date, 8, 2), DigitsValue(time, 0, 2),
                  DigitsValue(time, 3, 2), DigitsValue(time, 6, 2));
    if (!seconds) return false;
    const std::optional<CommonTime> common = UtcTimeOf(*seconds);
    if (!common) return false;
    time_ = *common;
    return true;
  }

  size_t column_of_[kNeeded] = {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
  size_t columns_ = 0;
  CommonTime time_;
  std::string path_;
};

}  // namespace

std::unique_ptr<LineReader> MakeW3cReader() {
  return std::make_unique<W3cReader>();
}

}  // namespace la::formats
