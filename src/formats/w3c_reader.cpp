// The W3C extended log format, as IIS and CloudFront write it. A "#Fields:"
// line names the columns of the lines after it, separated by spaces or tabs;
// it comes again after a restart, perhaps with other columns. Lines that
// begin with "#" are the format's directives.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/column_split.h"
#include "formats/digits.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"
#include "formats/record_time.h"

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
    if (!SplitColumns(line, {&wanted_, columns_, last_needed_}, values)) {
      return LineKind::kNotInFormat;
    }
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
    if (details_ && detail_named_) ReadDetailColumns(line, record);
    return LineKind::kRecord;
  }

 private:
  enum Needed { kDate, kTime, kClient, kStem, kQuery, kNeeded };
  // The columns of a record's other fields, split apart from the ones every
  // record needs, when the reader is told to read them.
  enum Detail {
    kMethod,
    kVersion,
    kStatus,
    kBytes,
    kReferrer,
    kAgent,
    kHost,
    kDetails
  };

  // Sets the record's other fields from their columns: "-" is none; the
  // referrer and the agent are URL-decoded, the host lowered.
  void ReadDetailColumns(std::string_view line, LineRecord& record) {
    std::string_view values[kDetails];
    if (!SplitColumns(line, {&detail_wanted_, columns_, detail_last_needed_},
                      values)) {
      return;
    }
    const auto value = [&](Detail detail) {
      const std::string_view text = values[detail];
      return text == "-" ? std::string_view() : text;
    };
    record.method = value(kMethod);
    record.protocol = value(kVersion);
    record.status = NumberOf<int>(value(kStatus));
    record.size = NumberOf<int64_t>(value(kBytes));
    texts_.clear();
    AppendUrlDecoded(value(kReferrer), texts_);
    const size_t referrer_size = texts_.size();
    AppendUrlDecoded(value(kAgent), texts_);
    record.referrer = std::string_view(texts_).substr(0, referrer_size);
    record.agent = std::string_view(texts_).substr(referrer_size);
    vhost_.clear();
    AppendLowerHost(value(kHost), vhost_);
    record.vhost = vhost_;
  }

  // `text` as a number when it is all digits and fits; otherwise 0.
  template <class Number>
  static Number NumberOf(std::string_view text) {
    Number number = 0;
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return number;
  }
  static constexpr size_t kAbsent = static_cast<size_t>(-1);

  // The columns of a "#Fields:" line, from here on.
  void TakeFields(std::string_view names) {
    static constexpr std::string_view kNames[kNeeded] = {
        "date", "time", "c-ip", "cs-uri-stem", "cs-uri-query"};
    static constexpr std::string_view kDetailNames[kDetails] = {
        "cs-method",   "cs-version",     "sc-status", "sc-bytes",
        "cs(Referer)", "cs(User-Agent)", "cs-host"};
    // CloudFront's names of two of them: its protocol version, and the
    // Host header the client sent (the site's name) before cs(Host), the
    // distribution's own domain, whichever comes first.
    static constexpr struct {
      Detail detail;
      std::string_view name;
      int rank;  // the lower wins
    } kOtherNames[] = {{kVersion, "cs-protocol-version", 0},
                       {kHost, "x-host-header", 0},
                       {kHost, "cs(Host)", 1}};
    int host_rank = 2;
    size_t host_column = kAbsent;
    for (size_t& column : column_of_) column = kAbsent;
    columns_ = 0;
    wanted_.clear();
    detail_wanted_.clear();
    detail_named_ = false;
    detail_last_needed_ = 0;
    uint8_t detail_bits = 0;  // the details named so far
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
      detail_wanted_.push_back(0);
      for (int i = 0; i < kDetails; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        if (!(detail_bits & bit) && SameName(name, kDetailNames[i])) {
          detail_bits |= bit;
          detail_wanted_.back() |= bit;
          detail_named_ = true;
          detail_last_needed_ = columns_;
          if (i == kHost) host_rank = -1;
        }
      }
      for (const auto& other : kOtherNames) {
        const uint8_t bit = static_cast<uint8_t>(1u << other.detail);
        if (!SameName(name, other.name)) continue;
        if (other.detail == kHost) {
          if (other.rank >= host_rank) continue;
          if (host_column != kAbsent)
            detail_wanted_[host_column] &= static_cast<uint8_t>(~bit);
          host_rank = other.rank;
          host_column = columns_;
        } else if (detail_bits & bit) {
          continue;
        }
        detail_bits |= bit;
        detail_wanted_.back() |= bit;
        detail_named_ = true;
        detail_last_needed_ = columns_;
      }
      ++columns_;
      at = end;
    }
    last_needed_ = 0;
    for (const size_t column : column_of_) {
      if (column != kAbsent) last_needed_ = std::max(last_needed_, column);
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
  // For each column, the bits (1 << Detail) of the other fields it holds;
  // whether any column holds one, and the last that does.
  std::vector<uint8_t> detail_wanted_;
  bool detail_named_ = false;
  size_t detail_last_needed_ = 0;
  std::string texts_;  // the decoded referrer and agent
  std::string vhost_;
};

}  // namespace

std::unique_ptr<LineReader> MakeW3cReader() {
  return std::make_unique<W3cReader>();
}

}  // namespace la::formats
