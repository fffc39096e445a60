/*
 * Writes pieces of HTML by appending to a string that the caller owns; nothing is cleared first,
 * so the order of calls is the order of the markup. AppendCount does the digit grouping for the
 * other functions that print exact numbers. Texts passed in are appended as they stand, so they
 * must already be valid markup.
 */
#include "page/page_blocks.h"

#include <cstdio>
#include <string_view>

namespace la {

void AppendCount(std::string& out, int64_t n) {
  // The magnitude as unsigned, so that the lowest int64_t has one too.
  const uint64_t magnitude =
      n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  if (n < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits left are a multiple of three: in 12345 that is at i = 2,
    // with 345 to come. The test for i > 0 keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
}

void AppendShortCount(std::string& out, int64_t n) {
  if (n < 10000 && n > -10000) {
    AppendCount(out, n);
    return;
  }
  static constexpr struct {
    double size;
    const char* suffix;
  } kUnits[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
  const double value = static_cast<double>(n);
  const double magnitude = value < 0 ? -value : value;
  // The largest unit comes first, so the first that fits is the right one. Magnitudes below 10 000
  // have already returned, so "k" fits whatever is left.
  for (const auto& unit : kUnits) {
    if (magnitude >= unit.size) {
      char text[48];
      // The sign stays in the scaled value: 15 000 gives 15 and "15k", 99 949 gives "99.9k", and
      // from 100 units on the decimal is dropped, as in "999k".
      const double scaled = value / unit.size;
      // A whole number of units shows no decimal.
      if (scaled == static_cast<double>(static_cast<int64_t>(scaled)) ||
          magnitude >= 100 * unit.size) {
        std::snprintf(text, sizeof text, "%.0f%s", scaled, unit.suffix);
      } else {
        std::snprintf(text, sizeof text, "%.1f%s", scaled, unit.suffix);
      }
      out += text;
      return;
    }
  }
}

void AppendByteSize(std::string& out, int64_t bytes) {
  // Negative numbers also end here, so they are never scaled: -1234 is grouped and followed by "
  // B".
  if (bytes < 1000) {
    AppendCount(out, bytes);
    out += " B";
    return;
  }
  static constexpr std::string_view kUnits[] = {"kB", "MB", "GB",
                                                "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  // The index moves in step with the divisions of the value, which starts in kB. The largest
  // int64_t ends at 9.22 in the last unit.
  size_t unit = 0;
  // The unit is chosen after rounding, so that 999 960 bytes is "1.00 MB"
  // rather than "1000 kB".
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // The limits lie where rounding would add a digit: 9.999 would print as "10.00" with two
  // decimals, so it takes one and prints "10.0".
  if (value < 9.995) {
    std::snprintf(text, sizeof text, "%.2f ", value);
  } else if (value < 99.95) {
    std::snprintf(text, sizeof text, "%.1f ", value);
  } else {
    std::snprintf(text, sizeof text, "%.0f ", value);
  }
  out += text;
  out += kUnits[unit];
}

void AppendSectionStart(std::string& out, std::string_view id,
                        std::string_view title, std::string_view definition) {
  out += "<section id=\"";
  out += id;
  out += "\">\n<h2>";
  out += title;
  out += "</h2>\n<p class=\"note\">";
  out += definition;
  out += "</p>\n";
}

void AppendTotal(std::string& out, std::string_view name, int64_t count) {
  out += "<li><span>";
  AppendCount(out, count);
  out += "</span>";
  out += name;
  out += "</li>\n";
}

void AppendMore(std::string& out, int64_t more) {
  out += "<p class=\"more\">";
  // Zero and negative numbers both give "no more".
  if (more > 0) {
    out += "and ";
    AppendCount(out, more);
    out += " more";
  } else {
    out += "no more";
  }
  out += "</p>\n";
}

}  // namespace la
