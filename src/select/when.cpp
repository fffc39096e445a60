#include "select/when.h"

#include <charconv>

#include "calendar/calendar.h"

namespace la::select {
namespace {

// The number of `size` digits at `at` of `text`, or -1 when they are not
// all digits.
int Digits(std::string_view text, size_t at, size_t size) {
  if (at + size > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + size; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A span back from now: digits, then d, h or m.
std::optional<When> ReadSpan(std::string_view text, int64_t now) {
  if (text.size() < 2) return std::nullopt;
  int64_t unit = 0;
  switch (text.back()) {
    case 'd':
      unit = 86400;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'm':
      unit = 60;
      break;
    default:
      return std::nullopt;
  }
  const std::string_view number = text.substr(0, text.size() - 1);
  int64_t count = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), count);
  // At most some ten thousand years back.
  if (error != std::errc() || end != number.data() + number.size() ||
      count < 0 || count > 4'000'000) {
    return std::nullopt;
  }
  return When{now - count * unit, true};
}

}  // namespace

std::optional<When> ReadWhen(std::string_view text, int64_t now) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
    return ReadSpan(text, now);
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string_view rest = text.substr(10);
  if (!rest.empty()) {
    // "THH:MM", then ":SS" or not.
    if (rest.size() < 6 || rest[0] != 'T' || rest[3] != ':') {
      return std::nullopt;
    }
    hour = Digits(rest, 1, 2);
    minute = Digits(rest, 4, 2);
    rest.remove_prefix(6);
    if (!rest.empty() && rest[0] == ':') {
      second = Digits(rest, 1, 2);
      rest.remove_prefix(3);
    }
    // A leap second reads as 59 as in the logs.
    if (hour < 0 || minute < 0 || second < 0 || second > 60) {
      return std::nullopt;
    }
  }
  const std::optional<int64_t> seconds =
      calendar::SecondsOf(Digits(text, 0, 4), Digits(text, 5, 2),
                          Digits(text, 8, 2), hour, minute, second);
  if (!seconds) return std::nullopt;
  if (rest.empty()) return When{*seconds, false};
  if (rest == "Z") return When{*seconds, true};
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') ||
      rest[3] != ':') {
    return std::nullopt;
  }
  const int zone_hours = Digits(rest, 1, 2);
  const int zone_minutes = Digits(rest, 4, 2);
  if (zone_hours < 0 || zone_hours > 23 || zone_minutes < 0 ||
      zone_minutes > 59) {
    return std::nullopt;
  }
  const int64_t offset =
      (zone_hours * 3600 + zone_minutes * 60) * (rest[0] == '-' ? -1 : 1);
  return When{*seconds - offset, true};
}

}  // namespace la::select
