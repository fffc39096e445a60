// The line reader of a compiled format string: matches each line against
// the format's steps, left to right, without going back.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "formats/field_text.h"
#include "logformat/format_string.h"

namespace la::logformat {
namespace {

using formats::LineKind;
using formats::LineRecord;
constexpr size_t npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either case, or -1, so that one call both tests and
// converts.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `code`, a Unicode code point, in UTF-8.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80, six bits to each byte after the first.
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The four hexadecimal digits at `at` of `text` as a number, or -1.
int32_t Hex4(std::string_view text, size_t at) {
  // Fewer than four characters left is a failure too, so callers need not check the length.
  if (at + 4 > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Appends `text` with the server's escapes undone; an escape this does not
// know is kept as it stands.
void AppendUnescapedField(std::string_view text, Escaping escaping,
                          std::string& out) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t slash = text.find('\\', at);
    // A backslash that ends the text escapes nothing and is kept.
    if (slash == npos || slash + 1 == text.size()) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, slash - at));
    const char next = text[slash + 1];
    // Past the backslash and the character after it; the longer escapes below move `at` further.
    at = slash + 2;
    if (next == '"' || next == '\\') {
      out.push_back(next);
    } else if (next == 'x' && escaping != Escaping::kJson &&
               slash + 3 < text.size() && HexValue(text[slash + 2]) >= 0 &&
               HexValue(text[slash + 3]) >= 0) {
      // The pair gives one raw byte: \x22 is 2 * 16 + 2 = 34, a '"'. A UTF-8 character written as
      // \xC3\xA9 comes together from two rounds of the loop.
      out.push_back(static_cast<char>(HexValue(text[slash + 2]) * 16 +
                                      HexValue(text[slash + 3])));
      at = slash + 4;
    } else if (escaping != Escaping::kNginx &&
               std::string_view("ntrbfv/").find(next) != npos &&
               !(next == 'v' && escaping == Escaping::kJson) &&
               !(next == '/' && escaping == Escaping::kApache)) {
      static constexpr std::string_view kFrom = "ntrbfv/";
      static constexpr std::string_view kTo = "\n\t\r\b\f\v/";
      // The two tables go by the same index, so a letter added to one needs its character at the
      // same place in the other. The conditions above leave 'v' out for JSON, '/' out for Apache,
      // and the whole set out for nginx.
      out.push_back(kTo[kFrom.find(next)]);
    } else if (next == 'u' && escaping == Escaping::kJson &&
               Hex4(text, slash + 2) >= 0) {
      uint32_t code = static_cast<uint32_t>(Hex4(text, slash + 2));
      at = slash + 6;
      if (code >= 0xD800 && code < 0xDC00 && text.substr(at, 2) == "\\u") {
        const int32_t low = Hex4(text, at + 2);
        if (low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) +
                 (static_cast<uint32_t>(low) - 0xDC00);
          at += 6;
        }
      }
      AppendUtf8(code, out);
    } else {
      // Only the two characters are copied; for "\xZZ" the "ZZ" follows as plain text in the next
      // round.
      out.append(text.substr(slash, 2));
    }
  }
}

// `text` as a number when it is all digits and fits; otherwise 0.
template <class Number>
Number NumberOf(std::string_view text) {
  Number number = 0;
  // from_chars would take a leading '-' for a signed type, so the first character must be a digit.
  // A "-" for a missing size thus gives 0.
  if (text.empty() || !IsDigit(text[0])) return 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  // Both checks are needed: the first catches a number too large for the type, the second text
  // after the digits, as in "200x".
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

// nginx writes an empty value as "-".
std::string_view Given(std::string_view value) {
  return value == "-" ? std::string_view() : value;
}

// The parts of a time as a line's fields give them; -1 where none did.
struct TimeParts {
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  int pm = -1;  // %p: 0 for AM, 1 for PM
  std::optional<int> offset_minutes;
  std::optional<int64_t> epoch;
};

// Reads 1 to `most` digits at `p`; returns the value, or -1.
int ReadNumber(std::string_view line, size_t& p, size_t most) {
  // Stopping at `most` lets numbers stand without a separator: "20261010" read with 4, 2 and 2
  // gives 2026, 10 and 10. `p` moves only on success.
  size_t end = p;
  int value = 0;
  while (end < line.size() && end - p < most && IsDigit(line[end])) {
    value = value * 10 + (line[end] - '0');
    ++end;
  }
  if (end == p) return -1;
  p = end;
  return value;
}

// Reads an offset at `p`: "+HHMM" or "+HH:MM" (or "-").
bool ReadOffset(std::string_view line, size_t& p, TimeParts& parts) {
  if (p >= line.size() || (line[p] != '+' && line[p] != '-')) return false;
  const int sign = line[p] == '-' ? -1 : 1;
  size_t q = p + 1;
  size_t hours_at = q;
  const int hours = ReadNumber(line, q, 2);
  // ReadNumber also accepts a single digit, so the width is checked here; hours and minutes need
  // exactly two.
  if (hours < 0 || q - hours_at != 2) return false;
  if (q < line.size() && line[q] == ':') ++q;
  size_t minutes_at = q;
  const int minutes = ReadNumber(line, q, 2);
  if (minutes < 0 || q - minutes_at != 2) return false;
  // The sign covers hours and minutes alike: "-05:30" is -(5 * 60 + 30) = -330. `parts` and `p`
  // change only here, once the whole offset has been read.
  parts.offset_minutes = sign * (hours * 60 + minutes);
  p = q;
  return true;
}

// Reads a run of letters at `p`; returns it.
std::string_view ReadLetters(std::string_view line, size_t& p) {
  const size_t from = p;
  // Setting bit 0x20 folds capitals onto small letters, so one range test covers both cases.
  while (p < line.size() &&
         ((line[p] | 0x20) >= 'a' && (line[p] | 0x20) <= 'z')) {
    ++p;
  }
  return line.substr(from, p - from);
}

// Reads seconds since 1970 at `p`: digits, then with `dotted` a '.' and
// digits; `digits` of them stand for parts of a second.
bool ReadEpoch(std::string_view line, size_t& p, int digits, bool dotted,
               std::optional<int64_t>* epoch) {
  size_t end = p;
  int64_t value = 0;
  // Eighteen digits are the most taken, which keeps the value within an int64_t.
  while (end < line.size() && IsDigit(line[end]) && end - p < 18) {
    value = value * 10 + (line[end] - '0');
    ++end;
  }
  if (end == p) return false;
  if (dotted) {
    if (end < line.size() && line[end] == '.') {
      // The fraction is read over and dropped; records carry whole seconds.
      ++end;
      while (end < line.size() && IsDigit(line[end])) ++end;
    }
  } else {
    // Drops the parts of a second: with 3 digits, 1700000000999 becomes 1700000000.
    for (int i = 0; i < digits; ++i) value /= 10;
  }
  // A null `epoch` means the field is only read over: `p` still moves, but no value is kept.
  if (epoch != nullptr) *epoch = value;
  p = end;
  return true;
}

// Reads the time at `p` as the strftime form `form` writes it.
bool ReadForm(std::string_view form, std::string_view line, size_t& p,
              TimeParts& parts) {
  static constexpr std::string_view kFullMonths[] = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // On failure `p` and `parts` may already have changed partway through the form. Callers
  // therefore pass a copy of their position, and give up the line when this returns false.
  for (size_t i = 0; i < form.size(); ++i) {
    // Any character outside a conversion, a '%' at the very end of the form included, must stand
    // in the line as it is.
    if (form[i] != '%' || i + 1 == form.size()) {
      if (p >= line.size() || line[p] != form[i]) return false;
      ++p;
      continue;
    }
    const char conversion = form[++i];
    // Conversions that read a number leave it here, and the check after the switch refuses -1,
    // meaning no digits. The others leave 0 and return false themselves when they fail, except %B,
    // which sets -1 first.
    int value = 0;
    switch (conversion) {
      case 'e':
        // %e pads a one-digit day with a space, as in " 5".
        if (p < line.size() && line[p] == ' ') ++p;
        [[fallthrough]];
      case 'd':
        value = parts.day = ReadNumber(line, p, 2);
        break;
      case 'm':
        value = parts.month = ReadNumber(line, p, 2);
        break;
      case 'b':
      case 'h':
        // substr throws for a start beyond the end; `p` moves only over bytes found in the line,
        // so it is at most the line's size.
        parts.month = calendar::MonthOfName(line.substr(p, 3));
        if (parts.month == 0) return false;
        p += 3;
        break;
      case 'B': {
        value = -1;
        for (int m = 0; m < 12; ++m) {
          if (line.substr(p).starts_with(kFullMonths[m])) {
            parts.month = m + 1;
            p += kFullMonths[m].size();
            value = 0;
            break;
          }
        }
        break;
      }
      case 'Y':
        value = parts.year = ReadNumber(line, p, 4);
        break;
      case 'y':
        value = ReadNumber(line, p, 2);
        // Two-digit years turn at 69: 68 is 2068 and 69 is 1969. A missing number also lands here,
        // but the check after the switch refuses it.
        parts.year = value < 69 ? 2000 + value : 1900 + value;
        break;
      case 'H':
      case 'I':
        // A 12-hour value is stored as read; CommonTimeOf corrects it, since %p may come before or
        // after the hour.
        value = parts.hour = ReadNumber(line, p, 2);
        break;
      case 'M':
        value = parts.minute = ReadNumber(line, p, 2);
        break;
      case 'S':
        value = parts.second = ReadNumber(line, p, 2);
        break;
      case 'j':
        // The day of the year must be there but is not kept; the date comes from the other parts.
        value = ReadNumber(line, p, 3);
        break;
      case 'T':
        // Combined conversions are read as the longer form they stand for, into the same `parts`.
        if (!ReadForm("%H:%M:%S", line, p, parts)) return false;
        break;
      case 'D':
        if (!ReadForm("%m/%d/%y", line, p, parts)) return false;
        break;
      case 'F':
        if (!ReadForm("%Y-%m-%d", line, p, parts)) return false;
        break;
      case 'R':
        if (!ReadForm("%H:%M", line, p, parts)) return false;
        break;
      case 'z':
        if (!ReadOffset(line, p, parts)) return false;
        break;
      case 'Z': {
        const std::string_view zone = ReadLetters(line, p);
        if (zone.empty()) return false;
        // Only these names set an offset. Other zone names are read over and leave the offset as
        // it was.
        if (zone == "UTC" || zone == "GMT" || zone == "Z") {
          parts.offset_minutes = 0;
        }
        break;
      }
      case 'a':
      case 'A':
        if (ReadLetters(line, p).empty()) return false;
        break;
      case 'p': {
        const std::string_view half = ReadLetters(line, p);
        if (half == "AM" || half == "am") {
          parts.pm = 0;
        } else if (half == "PM" || half == "pm") {
          parts.pm = 1;
        } else {
          return false;
        }
        break;
      }
      case 's':
        if (!ReadEpoch(line, p, 0, false, &parts.epoch)) return false;
        break;
      // Blanks are optional here: none at all matches too.
      case 'n':
      case 't':
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        break;
      default:  // '%'
        if (p >= line.size() || line[p] != '%') return false;
        ++p;
        break;
    }
    if (value < 0) return false;
  }
  return true;
}

// Writes two digits.
char* TwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// The time of `parts` as records carry it; nothing when it is no time.
std::optional<calendar::CommonTime> CommonTimeOf(const TimeParts& parts) {
  // An epoch gives date, time and zone by itself, so the other parts are not looked at.
  if (parts.epoch) return calendar::UtcTimeOf(*parts.epoch);
  int hour = parts.hour < 0 ? 0 : parts.hour;
  // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13; the remainder takes out the 12 before the
  // half day is added.
  if (parts.pm >= 0) hour = hour % 12 + 12 * parts.pm;
  const int minute = parts.minute < 0 ? 0 : parts.minute;
  const int second = parts.second < 0 ? 0 : parts.second;
  // SecondsOf serves only as a check of the date and time; its result is dropped. The month's name
  // is looked up by index further down, so this has to come first.
  if (parts.year > 9999 ||
      !calendar::SecondsOf(parts.year, parts.month, parts.day, hour, minute,
                           second)) {
    return std::nullopt;
  }
  calendar::CommonTime time;
  char* out = time.text;
  out = TwoDigits(out, parts.day);
  *out++ = '/';
  const std::string_view month = calendar::kMonthNames[parts.month - 1];
  out = std::copy(month.begin(), month.end(), out);
  *out++ = '/';
  out = TwoDigits(out, parts.year / 100);
  out = TwoDigits(out, parts.year % 100);
  *out++ = ':';
  out = TwoDigits(out, hour);
  *out++ = ':';
  out = TwoDigits(out, minute);
  *out++ = ':';
  out = TwoDigits(out, second);
  *out++ = ' ';
  // A time without a zone counts as UTC and is written "+0000".
  const int offset = parts.offset_minutes.value_or(0);
  *out++ = offset < 0 ? '-' : '+';
  // The sign is already written, so the digits come from the magnitude: -330 gives 330, then "05"
  // and "30".
  const int magnitude = offset < 0 ? -offset : offset;
  // The hours have two digits in the text. "+9999" is 99 * 60 + 99 = 6039 minutes, which is 100
  // hours and does not fit.
  if (magnitude / 60 > 99) return std::nullopt;
  out = TwoDigits(out, magnitude / 60);
  TwoDigits(out, magnitude % 60);
  return time;
}

// Whether `text` has the shape of a common time, "10/Oct/2026:13:55:36
// +0200", in its first calendar::kCommonTimeBytes bytes.
bool HasCommonTimeShape(const char* text) {
  // Looks at the separators and some of the digits, not at the month's letters or at ranges. It
  // reads up to text[21], so callers check first that kCommonTimeBytes bytes are there.
  return IsDigit(text[0]) && IsDigit(text[1]) && text[2] == '/' &&
         text[6] == '/' && IsDigit(text[7]) && IsDigit(text[10]) &&
         text[11] == ':' && text[14] == ':' && text[17] == ':' &&
         text[20] == ' ' && (text[21] == '+' || text[21] == '-');
}

// Whether a field ends where its own shape ends (a time), not at the text
// after it.
bool IsShaped(Field field) {
  return field == Field::kCommonTime || field == Field::kBracketedTime ||
         field == Field::kIsoTime || field == Field::kEpochTime ||
         field == Field::kTimePart || field == Field::kFracPart;
}

// Where `c` first comes in `line` from `from`, or npos. Fields are short:
// their first bytes are looked at eight at a time in a word (the padding
// after the line is readable), the rest with memchr.
inline size_t FindByte(std::string_view line, size_t from, char c) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // The byte repeated eight times; after the XOR below, a byte of the word is zero exactly where
  // `c` stands.
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const size_t near_end = std::min(line.size(), from + 32);
  for (size_t i = from; i < near_end; i += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      // Makes the first byte in memory the lowest one, as on little-endian machines, so that
      // counting from the low end finds the first match.
      word = __builtin_bswap64(word);
    }
    const uint64_t x = word ^ pattern;
    // The lowest byte of x that is zero sets the lowest bit found.
    const uint64_t found = (x - kOnes) & ~x & kHighs;
    if (found != 0) {
      // A match sets the top bit of its byte: in the third byte that is bit 23, and 23 / 8 = 2 is
      // its place in the word.
      const size_t at = i + static_cast<size_t>(std::countr_zero(found) / 8);
      // The last word may reach into the padding. A first match there means that the line itself
      // holds none.
      return at < line.size() ? at : npos;
    }
  }
  if (near_end == line.size()) return npos;
  const void* found =
      std::memchr(line.data() + near_end, c, line.size() - near_end);
  return found == nullptr ? npos
                          : static_cast<size_t>(
                                static_cast<const char*>(found) - line.data());
}

// Whether `line` holds `text` at `at`. REQUIRES: at + text.size() is within
// the line.
inline bool HoldsAt(std::string_view line, size_t at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (line[at + i] != text[i]) return false;
  }
  return true;
}

// Reads one line at a time into members that Finish turns into a record. The record's views point
// into the line or into this reader's buffers, so they hold only until the next Read and while the
// line's bytes live.
class StringReader : public formats::LineReader {
 public:
  explicit StringReader(std::shared_ptr<const CompiledFormat> format)
      : format_(std::move(format)) {}

  LineKind Read(std::string_view line, LineRecord& record) override {
    const std::vector<Step>& steps = format_->steps;
    Clear();
    size_t p = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      // Only after the step that gives the path may a line stop early and still be a record.
      const bool past_path = format_->has_path && i > format_->path_step;
      const std::string_view literal = step.literal;
      // The length test comes first because HoldsAt does not check bounds. A line ending in
      // `HTTP/1.0"` stops inside the literal `" ` before the status; what is left is the start of
      // that literal, so the line is accepted.
      if (p + literal.size() > line.size() || !HoldsAt(line, p, literal)) {
        // A line may end after the request, its other fields missing.
        if (past_path && literal.starts_with(line.substr(p))) break;
        return LineKind::kNotInFormat;
      }
      p += literal.size();
      if (!step.has_field) continue;
      if (past_path && p == line.size()) break;
      const size_t end = FieldEnd(line, i, p);
      // In a combined line cut after "404 7", the size would end at a space. None follows, so "7"
      // is taken as the size and the referrer and agent stay empty.
      if (end == npos) {
        // The line may end with the field, the fields after it missing,
        // when the field holds nothing of the text that would follow it.
        if (!past_path || step.quoted || IsShaped(step.field) ||
            i + 1 == steps.size() || steps[i + 1].literal.empty() ||
            line.find(steps[i + 1].literal[0], p) != npos) {
          return LineKind::kNotInFormat;
        }
        if (step.used) Take(step, line.substr(p));
        break;
      }
      if (step.used) Take(step, line.substr(p, end - p));
      p = end;
    }
    return Finish(record);
  }

 private:
  // Without this, a field missing from a short line would keep a view into the line before. The
  // string buffers need no clearing here, since Finish refills them before it uses them.
  void Clear() {
    parts_ = TimeParts{};
    token_ = time_ = request_ = method_ = target_ = url_path_ = query_ =
        protocol_ = status_ = size_ = referrer_ = agent_ = host_ = {};
    has_request_ = has_target_ = false;
  }

  // Where the field of step `i`, which begins at `p`, ends; npos when the
  // line holds no such end.
  size_t FieldEnd(std::string_view line, size_t i, size_t p) {
    // Times end by their own shape, quoted fields at the closing quote, and other fields at the
    // literal of the next step. The time fields read into parts are also stored here, since Take
    // gets only their text.
    const Step& step = format_->steps[i];
    switch (step.field) {
      case Field::kCommonTime:
        if (p + calendar::kCommonTimeBytes > line.size() ||
            !HasCommonTimeShape(line.data() + p)) {
          return npos;
        }
        return p + calendar::kCommonTimeBytes;
      case Field::kBracketedTime: {
        // The two extra bytes are the brackets.
        const size_t end = p + calendar::kCommonTimeBytes + 2;
        if (end > line.size() || line[p] != '[' || line[end - 1] != ']' ||
            !HasCommonTimeShape(line.data() + p + 1)) {
          return npos;
        }
        return end;
      }
      case Field::kIsoTime: {
        TimeParts parts;
        size_t q = p;
        if (!ReadForm("%Y-%m-%dT%H:%M:%S", line, q, parts)) return npos;
        if (q < line.size() && line[q] == 'Z') {
          parts.offset_minutes = 0;
          ++q;
        } else if (!ReadOffset(line, q, parts)) {
          return npos;
        }
        // Stored only when the whole time was read; it replaces any parts that earlier steps gave.
        if (step.used) parts_ = parts;
        return q;
      }
      case Field::kEpochTime: {
        size_t q = p;
        if (!ReadEpoch(line, q, step.epoch_digits, step.epoch_dotted,
                       step.used ? &parts_.epoch : nullptr)) {
          return npos;
        }
        return q;
      }
      case Field::kFracPart: {
        size_t q = p;
        while (q < line.size() && IsDigit(line[q])) ++q;
        return q == p ? npos : q;
      }
      case Field::kTimePart: {
        TimeParts scratch;
        size_t q = p;
        // Several steps may each give a piece, such as the date and clock in one and the zone in
        // another, so used ones write straight into parts_. A step read over writes to `scratch`
        // and cannot disturb them.
        if (!ReadForm(step.time_form, line, q, step.used ? parts_ : scratch)) {
          return npos;
        }
        return q;
      }
      default:
        break;
    }
    if (step.quoted) {
      // The first '"' after an even number of backslashes.
      size_t q = p;
      for (;;) {
        q = FindByte(line, q, '"');
        if (q == npos) return npos;
        // Counts the backslashes right before the quote, no further back than the field's start.
        // An odd number escapes the quote, as in \"; with an even number, as in \\", they escape
        // each other and the quote closes the field.
        size_t slashes = 0;
        while (q - slashes > p && line[q - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return q;
        ++q;
      }
    }
    const std::vector<Step>& steps = format_->steps;
    // The last field has no text after it and takes the rest of the line.
    if (i + 1 == steps.size()) return line.size();
    const std::string_view next = steps[i + 1].literal;
    if (next.empty()) {
      // A field right before another ends at a space.
      const size_t space = line.find(' ', p);
      return space == npos ? line.size() : space;
    }
    size_t q = p;
    while (q + next.size() <= line.size()) {
      q = FindByte(line, q, next[0]);
      if (q == npos || q + next.size() > line.size()) return npos;
      if (HoldsAt(line, q, next)) return q;
      ++q;
    }
    return npos;
  }

  // Keeps the value of a used field, for Finish.
  void Take(const Step& step, std::string_view value) {
    switch (step.field) {
      case Field::kClient:
        token_ = value;
        break;
      case Field::kForwardedFor: {
        // Its first address.
        const size_t comma = value.find(',');
        // Without a comma the count is npos, and the whole value stays.
        value = value.substr(0, comma);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        token_ = value;
        break;
      }
      case Field::kCommonTime:
        time_ = value;
        break;
      case Field::kBracketedTime:
        time_ = value.substr(1, calendar::kCommonTimeBytes);
        break;
      case Field::kRequest:
        request_ = value;
        // Tells an empty request from a format or line that gave none, which Finish treats
        // differently.
        has_request_ = true;
        break;
      case Field::kMethod:
        method_ = Given(value);
        break;
      case Field::kTarget:
        target_ = value;
        has_target_ = true;
        break;
      case Field::kUrlPath:
        url_path_ = value;
        break;
      case Field::kQuery:
        query_ = Given(value);
        break;
      case Field::kProtocol:
        protocol_ = Given(value);
        break;
      case Field::kStatus:
        // A "-" can stay here and in the size, as NumberOf makes it 0.
        status_ = value;
        break;
      case Field::kSize:
        size_ = value;
        break;
      case Field::kReferrer:
        referrer_ = Given(value);
        break;
      case Field::kAgent:
        agent_ = Given(value);
        break;
      case Field::kHost:
        host_ = Given(value);
        break;
      // The ISO, epoch and split times were already stored by FieldEnd.
      default:
        break;
    }
  }

  // Sets the record from the fields kept.
  LineKind Finish(LineRecord& record) {
    // A time given as text goes before one put together from parts, so $msec beside $time_local is
    // not used.
    if (time_.empty()) {
      const std::optional<calendar::CommonTime> time = CommonTimeOf(parts_);
      if (!time) return LineKind::kNotInFormat;
      // Kept in a member because record.time is a view of it and must outlast this call.
      made_time_ = *time;
      time_ = made_time_.View();
    }
    record.token = token_;
    record.time = time_;
    // The path comes from the first of these that was given: the whole request line, the target,
    // or the path with its query.
    if (has_request_) {
      // "GET /path HTTP/1.1": the method, the target, the protocol.
      std::string_view request = request_;
      const size_t space = request.find(' ');
      // A request without a space, such as "-", has no target: the line is still a record, with an
      // empty path.
      if (space == npos) {
        record.path = {};
        method_ = {};
      } else {
        method_ = request.substr(0, space);
        request.remove_prefix(space + 1);
        const size_t second = request.find(' ');
        record.path = request.substr(0, second);
        // Replaces a protocol read from a field of its own; "GET /a" leaves it empty.
        protocol_ =
            second == npos ? std::string_view() : request.substr(second + 1);
      }
    } else if (has_target_) {
      record.path = target_;
    } else if (query_.empty() || query_ == "?") {
      // With "%U%q" on "/x?y" the path field runs up to the space and the query is empty, so the
      // path already holds both.
      record.path = url_path_;
    } else {
      path_.assign(url_path_);
      // "/p" and "x=1" become "/p?x=1"; a query that brings its own '?' gets no second one.
      if (query_[0] != '?') path_.push_back('?');
      path_.append(query_);
      record.path = path_;
    }
    // Without details only the token, the time and the path are set; the record's other fields
    // keep what they held.
    if (!details_) return LineKind::kRecord;
    record.method = method_;
    record.protocol = protocol_;
    record.status = NumberOf<int>(status_);
    record.size = NumberOf<int64_t>(size_);
    texts_.clear();
    AppendUnescapedField(referrer_, format_->escaping, texts_);
    const size_t referrer_size = texts_.size();
    AppendUnescapedField(agent_, format_->escaping, texts_);
    // Both texts share one buffer, and the views are taken only after the second append, which may
    // move the buffer. The size noted between the appends is where the referrer ends and the agent
    // begins.
    record.referrer = std::string_view(texts_).substr(0, referrer_size);
    record.agent = std::string_view(texts_).substr(referrer_size);
    vhost_.clear();
    formats::AppendLowerHost(host_, vhost_);
    record.vhost = vhost_;
    return LineKind::kRecord;
  }

  std::shared_ptr<const CompiledFormat> format_;
  // The line being read: its fields' values and its time's parts.
  TimeParts parts_;
  // Views into the line being read, except that time_ may point to made_time_.
  std::string_view token_, time_, request_, method_, target_, url_path_, query_,
      protocol_, status_, size_, referrer_, agent_, host_;
  bool has_request_ = false;
  bool has_target_ = false;
  calendar::CommonTime made_time_{};
  // Buffers behind the record's views, reused from line to line so that their memory is not
  // allocated anew each time.
  std::string path_;
  std::string texts_;
  std::string vhost_;
};

}  // namespace

// REQUIRES: `format` is not null. Readers made from one format share it, while each has its own
// state for the line it reads.
std::unique_ptr<formats::LineReader> MakeStringReader(
    std::shared_ptr<const CompiledFormat> format) {
  return std::make_unique<StringReader>(std::move(format));
}

}  // namespace la::logformat
