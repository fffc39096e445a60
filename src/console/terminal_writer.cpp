#include "console/terminal_writer.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/glyphs.h"

namespace la {

int AnsiColourOf(int palette_colour) {
  // Console order: black, blue, green, cyan, red, magenta, brown, grey.
  static constexpr int kAnsiOfConsole[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfConsole[palette_colour & 7] | (palette_colour & 8);
}

std::string ColourSequence(int foreground, int background) {
  int fg = AnsiColourOf(foreground);
  int bg = AnsiColourOf(background);
  std::string sequence = "\x1b[0;";
  sequence += std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
  sequence += ';';
  sequence += std::to_string(bg < 8 ? 40 + bg : 100 + bg - 8);
  sequence += 'm';
  return sequence;
}

TerminalWriter::TerminalWriter(int fd, bool terminal, int width, int height)
    : fd_(fd), terminal_(terminal), width_(width), height_(height) {
  out_.reserve(kFlushBytes + 4096);
}

void TerminalWriter::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (terminal_) SendColours();
  while (!bytes.empty()) {
    size_t room = static_cast<size_t>(width_ - column_);
    std::string_view cells = bytes.substr(0, room);
    AppendGlyphs(out_, cells);
    column_ += static_cast<int>(cells.size());
    bytes.remove_prefix(cells.size());
    if (column_ == width_) {
      // The console moves on to the next row at once.
      if (terminal_) {
        LineEnd();
      } else {
        column_ = 0;
      }
    }
  }
  FlushIfDue();
}

void TerminalWriter::EndLine() {
  if (terminal_) {
    // A scroll fills the new row with the background colour.
    SendColours();
    LineEnd();
  } else {
    out_ += '\n';
    column_ = 0;
  }
  FlushIfDue();
}

void TerminalWriter::LineEnd() {
  out_ += "\r\n";
  column_ = 0;
  if (row_ >= 0 && row_ + 1 < height_) ++row_;
}

void TerminalWriter::SetColours(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 15;
}

void TerminalWriter::SendColours() {
  if (foreground_ == sent_foreground_ && background_ == sent_background_) {
    return;
  }
  out_ += ColourSequence(foreground_, background_);
  sent_foreground_ = foreground_;
  sent_background_ = background_;
}

void TerminalWriter::Clear() {
  if (terminal_) {
    SendColours();
    out_ += "\x1b[2J\x1b[H";
  } else if (column_ != 0) {
    // The next screen starts on a line of its own.
    out_ += '\n';
  }
  column_ = 0;
  row_ = 0;
}

void TerminalWriter::CursorBack() {
  if (column_ > 0) {
    out_ += '\b';
    --column_;
    return;
  }
  if (row_ == 0) return;
  column_ = width_ - 1;
  if (row_ > 0) --row_;
  if (terminal_) {
    out_ += "\x1b[A\x1b[";
    out_ += std::to_string(width_);
    out_ += 'G';
  }
}

void TerminalWriter::ShowCursor() {
  if (!terminal_ || cursor_shown_) return;
  out_ += "\x1b[?25h";
  cursor_shown_ = true;
}

void TerminalWriter::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  column_ = std::min(column_, width_ - 1);
  if (row_ >= height_) row_ = height_ - 1;
}

void TerminalWriter::FlushIfDue() {
  if (out_.size() >= kFlushBytes) {
    Flush();
    return;
  }
  if (out_.empty()) return;
  // The coarse clock costs a few nanoseconds and is exact to a few
  // milliseconds, plenty for this.
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t now_ms = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  if (pending_since_ms_ < 0) {
    pending_since_ms_ = now_ms;
  } else if (now_ms - pending_since_ms_ >= kFlushIntervalMs) {
    Flush();
  }
}

void TerminalWriter::Flush() {
  pending_since_ms_ = -1;
  if (write_error_ != 0) out_.clear();
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the descriptor non-blocking: wait until it takes more.
      pollfd ready = {fd_, POLLOUT, 0};
      if (::poll(&ready, 1, 1000) <= 0 && errno != EINTR) break;
    } else {
      // The reader or the terminal is gone, or the file cannot grow.
      if (n < 0) write_error_ = errno;
      break;
    }
  }
  out_.clear();
}

}  // namespace la
