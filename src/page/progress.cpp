/*
 * Turns byte counts and elapsed time into one line of text and redraws that line in place on a
 * terminal. Update passes the time since construction to ProgressText, so the speed is an average
 * over the whole run; sizes and speed both go through Bytes. Update and Clear share shown_, which
 * is true while a line stands on the terminal.
 */
#include "page/progress.h"

#include <algorithm>
#include <cmath>

namespace la {
namespace {

// "812 kB", "310 MB", "1.0 GB": decimal units, two or three figures.
std::string Bytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  // The limit is 999.5 because %.0f would round up to 1000 from there: 999999929 comes down to
  // 999.999929 MB, then goes one unit further and prints as 1.0 GB.
  while (bytes >= 999.5 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text,
                bytes < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes,
                kUnits[unit]);
  return text;
}

}  // namespace

std::string ProgressText(int64_t done, int64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text;
  if (total > 0) {
    const int64_t percent = std::min<int64_t>(100, done * 100 / total);
    text =
        std::to_string(percent) + "% of " + Bytes(static_cast<double>(total));
  } else {
    text = Bytes(static_cast<double>(done)) + " read";
  }
  if (rate > 0) {
    text += ", " + Bytes(rate) + "/s";
    if (total > 0 && done < total) {
      const double left = static_cast<double>(total - done) / rate;
      text += ", " + std::to_string(static_cast<int64_t>(std::ceil(left))) +
              " s left";
    }
  }
  return text;
}

ProgressMeter::ProgressMeter(std::FILE* out, int64_t total)
    : out_(out), total_(total), start_(Clock::now()) {}

ProgressMeter::~ProgressMeter() { Clear(); }

void ProgressMeter::Update(int64_t done) {
  const Clock::time_point now = Clock::now();
  // Testing shown_ lets the first update, and the first one after Clear, draw at once.
  if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the line's start, the text, then erase what an older, longer
  // line left.
  std::fprintf(out_, "\r%s\033[K", ProgressText(done, total_, seconds).c_str());
  std::fflush(out_);
}

void ProgressMeter::Clear() {
  if (!shown_) return;
  shown_ = false;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
}

}  // namespace la
