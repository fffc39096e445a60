// The formats that wrap a common or combined line: Apache's vhost_combined,
// which writes the virtual host and port before it, and a web server writing
// through syslog, which puts the syslog header before it.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "formats/common_head.h"
#include "formats/digits.h"
#include "formats/field_text.h"
#include "formats/line_readers.h"
#include "formats/padded_search.h"

namespace la::formats {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` stands in `line` at `p`. The texts are a few bytes long:
// a loop costs less than a call of memcmp.
bool Has(std::string_view line, size_t p, std::string_view text) {
  if (p > line.size() || line.size() - p < text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (line[p + i] != text[i]) return false;
  }
  return true;
}

// `start`, a place in `text`, when no line feed comes before it; else npos.
// The prefixes are a few dozen bytes, where a call of memchr costs more than
// the search.
// REQUIRES: kLinePadding bytes readable after `text`.
size_t InItsLine(std::string_view text, size_t start) {
  if (start == npos || FindInPadded(text.substr(0, start), '\n', 0) != npos) {
    return npos;
  }
  return start;
}

// The record of the common line `line`, or kNotInFormat; with `details`, its
// other fields too (see ReadCommonLine).
LineKind ReadWrapped(std::string_view line, LineRecord& record,
                     std::string* details) {
  if (!HasCommonHead(line) || !ReadCommonLine(line, record, details)) {
    return LineKind::kNotInFormat;
  }
  return LineKind::kRecord;
}

// ReadCommon of the common line `message`: `not_common` when it is not one.
LineKind ReadWrappedCommon(std::string_view message, LineKind not_common,
                           std::string_view& common) {
  if (!HasCommonHeadPadded(message)) {
    common = {};
    return not_common;
  }
  common = message;
  return LineKind::kRecord;
}

// Where the common line after "HOST:PORT " begins in `line`, or npos.
size_t AfterHostPort(std::string_view line) {
  const size_t space = FindInPadded(line, ' ', 0);
  if (space == npos) return npos;
  const std::string_view host_port = line.substr(0, space);
  const size_t colon = host_port.rfind(':');
  const size_t port_digits = host_port.size() - colon - 1;
  if (colon == npos || colon == 0 || port_digits == 0 || port_digits > 5) {
    return npos;
  }
  for (size_t i = colon + 1; i < host_port.size(); ++i) {
    if (!IsDigit(host_port[i])) return npos;
  }
  return space + 1;
}

// "www.example.com:443 " and a common line.
class VhostReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    const size_t start = AfterHostPort(line);
    if (start == npos) return LineKind::kNotInFormat;
    const LineKind kind =
        ReadWrapped(line.substr(start), record, details_ ? &texts_ : nullptr);
    if (details_) SetVhost(line.substr(0, start - 1), record);
    return kind;
  }
  LineKind ReadCommon(std::string_view line, std::string_view& common,
                      LineRecord& record) override {
    const size_t start = AfterHostPort(line);
    if (start == npos) {
      common = {};
      return LineKind::kNotInFormat;
    }
    if (details_) SetVhost(line.substr(0, start - 1), record);
    return ReadWrappedCommon(line.substr(start), LineKind::kNotInFormat,
                             common);
  }
  size_t CommonStart(std::string_view text) override {
    return InItsLine(text, AfterHostPort(text));
  }

 private:
  // Sets the record's vhost from the line's "HOST:PORT".
  void SetVhost(std::string_view host_port, LineRecord& record) {
    vhost_.clear();
    AppendLowerHost(host_port, vhost_);
    record.vhost = vhost_;
  }

  std::string texts_;  // the decoded referrer and agent
  std::string vhost_;
};

// Where the token at `at` ends (its first space), or npos when it is empty or
// the line has no space after it.
size_t TokenEnd(std::string_view line, size_t at) {
  const size_t space = FindInPadded(line, ' ', at);
  return space == at ? npos : space;
}

// After the host of a syslog header: "TAG[PID]: " or "TAG: ". Returns where
// the message begins, or npos.
size_t AfterTag(std::string_view line, size_t at) {
  size_t tag_end = at;
  while (tag_end < line.size() && line[tag_end] != ' ' &&
         line[tag_end] != ':' && line[tag_end] != '[') {
    ++tag_end;
  }
  if (tag_end == line.size() || tag_end == at) return npos;
  size_t p = tag_end;
  if (line[p] == '[') {
    // The process id, up to "]", without a space.
    ++p;
    while (p < line.size() && line[p] != ']' && line[p] != ' ') ++p;
    if (p == line.size() || line[p] != ']') return npos;
    ++p;
  }
  if (!Has(line, p, ": ")) return npos;
  return p + 2;
}

// "HOST TAG[PID]: " or "HOST TAG: " at `p`: where the message begins, or
// npos.
size_t AfterHostAndTag(std::string_view line, size_t p) {
  const size_t host_end = TokenEnd(line, p);
  if (host_end == npos) return npos;
  return AfterTag(line, host_end + 1);
}

// "<PRI>" at the start of the line: returns where it ends, 0 when there is
// none, npos when it is malformed.
size_t AfterPriority(std::string_view line) {
  if (line.empty() || line[0] != '<') return 0;
  size_t p = 1;
  while (p < line.size() && p <= 3 && IsDigit(line[p])) ++p;
  if (p == 1 || p >= line.size() || line[p] != '>') return npos;
  return p + 1;
}

// Whether the name of a month, "Jan" to "Dec", stands at `p`.
bool IsMonth(std::string_view line, size_t p) {
  if (p > line.size() || line.size() - p < 3) return false;
  // The three bytes as one number, compared with each name's.
  const auto name = [](char a, char b, char c) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<unsigned char>(c);
  };
  const uint32_t month = name(line[p], line[p + 1], line[p + 2]);
  bool found = false;
  for (std::string_view m : calendar::kMonthNames) {
    found |= month == name(m[0], m[1], m[2]);
  }
  return found;
}

// RFC 3164: "Mmm dd hh:mm:ss HOST TAG: ", the day padded with a space.
// `after_host_and_tag` reads "HOST TAG: " as AfterHostAndTag does.
template <class HostAndTag>
size_t AfterBsdHeader(std::string_view line, size_t p,
                      HostAndTag& after_host_and_tag) {
  if (!IsMonth(line, p) || !Has(line, p + 3, " ")) return npos;
  p += 4;
  // "dd", " d" or "d", then a space.
  if (p < line.size() && line[p] == ' ') ++p;
  const size_t day_start = p;
  while (p < line.size() && p - day_start < 2 && IsDigit(line[p])) ++p;
  if (p == day_start || !Has(line, p, " ")) return npos;
  ++p;
  if (DigitsValue(line, p, 2) < 0 || !Has(line, p + 2, ":") ||
      DigitsValue(line, p + 3, 2) < 0 || !Has(line, p + 5, ":") ||
      DigitsValue(line, p + 6, 2) < 0 || !Has(line, p + 8, " ")) {
    return npos;
  }
  return after_host_and_tag(line, p + 9);
}

// rsyslog's high-precision default: "2023-10-10T13:55:36.123456+00:00 HOST
// TAG: ".
template <class HostAndTag>
size_t AfterRfc3339Header(std::string_view line,
                          HostAndTag& after_host_and_tag) {
  const size_t stamp_end = TokenEnd(line, 0);
  if (stamp_end == npos || stamp_end < 19 || DigitsValue(line, 0, 4) < 0 ||
      line[4] != '-' || line[7] != '-' || line[10] != 'T' || line[13] != ':' ||
      line[16] != ':') {
    return npos;
  }
  return after_host_and_tag(line, stamp_end + 1);
}

// Where the structured data of RFC 5424 at `p` ends: "-" or one or more
// "[...]" elements, in whose quoted values "\]" and "\"" stand for the bytes.
size_t AfterStructuredData(std::string_view line, size_t p) {
  if (Has(line, p, "-")) return p + 1;
  if (!Has(line, p, "[")) return npos;
  while (p < line.size() && line[p] == '[') {
    bool quoted = false;
    for (++p; p < line.size(); ++p) {
      const char c = line[p];
      if (quoted && c == '\\') {
        ++p;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == ']') {
        break;
      }
    }
    if (p >= line.size()) return npos;
    ++p;
  }
  return p;
}

// RFC 5424 after "<PRI>": "1 TIMESTAMP HOST APP PROCID MSGID SD ".
size_t AfterIetfHeader(std::string_view line, size_t p) {
  if (!Has(line, p, "1 ")) return npos;
  p += 2;
  for (int field = 0; field < 5; ++field) {
    const size_t end = TokenEnd(line, p);
    if (end == npos) return npos;
    p = end + 1;
  }
  p = AfterStructuredData(line, p);
  if (p == npos || !Has(line, p, " ")) return npos;
  p += 1;
  // The message may begin with a byte order mark, saying it is UTF-8.
  if (Has(line, p, "\xEF\xBB\xBF")) p += 3;
  return p;
}

// AfterSyslogHeader, with `after_host_and_tag` reading "HOST TAG: " as
// AfterHostAndTag does.
template <class HostAndTag>
size_t AfterSyslogHeaderWith(std::string_view line,
                             HostAndTag&& after_host_and_tag) {
  const size_t after_priority = AfterPriority(line);
  if (after_priority == npos) return npos;
  if (after_priority > 0 && Has(line, after_priority, "1 ")) {
    return AfterIetfHeader(line, after_priority);
  }
  if (after_priority == 0 && !line.empty() && IsDigit(line[0])) {
    return AfterRfc3339Header(line, after_host_and_tag);
  }
  return AfterBsdHeader(line, after_priority, after_host_and_tag);
}

// Where the message after the syslog header of `line` begins, or npos.
size_t AfterSyslogHeader(std::string_view line) {
  return AfterSyslogHeaderWith(line, AfterHostAndTag);
}

// A common line after a syslog header. A header before another message is
// a line of another program that logs through syslog.
class SyslogReader : public LineReader {
 public:
  LineKind Read(std::string_view line, LineRecord& record) override {
    const size_t start = AfterSyslogHeader(line);
    if (start == npos) return LineKind::kNotInFormat;
    const std::string_view message = line.substr(start);
    if (!HasCommonHead(message)) return LineKind::kOwn;
    return ReadWrapped(message, record, details_ ? &texts_ : nullptr);
  }
  LineKind ReadCommon(std::string_view line, std::string_view& common,
                      LineRecord&) override {
    const size_t start = AfterSyslogHeader(line);
    if (start == npos) {
      common = {};
      return LineKind::kNotInFormat;
    }
    return ReadWrappedCommon(line.substr(start), LineKind::kOwn, common);
  }
  size_t CommonStart(std::string_view text) override {
    return InItsLine(text, AfterSyslogHeaderWith(
                               text, [this](std::string_view line, size_t p) {
                                 return AfterKnownHostAndTag(line, p);
                               }));
  }

 private:
  // The most bytes of a host and tag remembered.
  static constexpr size_t kKnownBytes = 64;

  // AfterHostAndTag. The lines of one log mostly share their host and tag,
  // so the last ones read are remembered: where the same bytes stand, they
  // end at the same place, since reading them looks at no other bytes.
  size_t AfterKnownHostAndTag(std::string_view line, size_t p) {
    if (known_size_ > 0 && line.size() - p >= known_size_ &&
        SameBytes(line.data() + p, known_, known_size_)) {
      return p + known_size_;
    }
    const size_t end = AfterHostAndTag(line, p);
    if (end != npos && end - p <= kKnownBytes) {
      known_size_ = end - p;
      std::memcpy(known_, line.data() + p, known_size_);
    }
    return end;
  }

  // Whether the `n` bytes at `a` and at `b` are the same, eight at a time.
  // REQUIRES: n > 0; the eight-byte words that hold them readable at both.
  static bool SameBytes(const char* a, const char* b, size_t n) {
    size_t i = 0;
    for (; n - i > sizeof(uint64_t); i += sizeof(uint64_t)) {
      if (std::memcmp(a + i, b + i, sizeof(uint64_t)) != 0) return false;
    }
    uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const size_t left = n - i;  // 1 to 8
    if constexpr (std::endian::native == std::endian::big) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    const uint64_t mask = left == sizeof(uint64_t)
                              ? ~uint64_t{0}
                              : (uint64_t{1} << (8 * left)) - 1;
    return ((x ^ y) & mask) == 0;
  }

  // The last host and tag read, with room for the last word's reads.
  char known_[kKnownBytes + sizeof(uint64_t)] = {};
  size_t known_size_ = 0;
  std::string texts_;  // the decoded referrer and agent
};

}  // namespace

std::unique_ptr<LineReader> MakeVhostReader() {
  return std::make_unique<VhostReader>();
}

std::unique_ptr<LineReader> MakeSyslogReader() {
  return std::make_unique<SyslogReader>();
}

}  // namespace la::formats
