// A small terminal emulator for tests: it takes the bytes the terminal
// console sends and keeps the grid a terminal would show (characters,
// colours, cursor, pending wrap at the right edge, scrolling), so tests can
// check what the user would see. It understands only the sequences the
// console is meant to send; anything else is kept in Unexpected() so that a
// test can insist that no stray control function reached the terminal.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace la {

class VtScreen {
 public:
  struct Cell {
    std::string ch = " ";  // one UTF-8 character
    int foreground = -1;   // ANSI colour 0-15, -1 for the default
    int background = -1;
  };

  VtScreen(int width = 80, int height = 25)
      : width_(width),
        height_(height),
        cells_(height, std::vector<Cell>(width)) {}

  void Feed(std::string_view bytes) {
    for (char c : bytes) FeedByte(static_cast<unsigned char>(c));
  }

  // A new size; the content stays where it fits, as in xterm without
  // reflow.
  void Resize(int width, int height) {
    for (auto& row : cells_) row.resize(width);
    cells_.resize(height, std::vector<Cell>(width));
    width_ = width;
    height_ = height;
    row_ = std::min(row_, height - 1);
    column_ = std::min(column_, width - 1);
    pending_wrap_ = false;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  const Cell& At(int row, int column) const { return cells_[row][column]; }
  // Row `row` (0-based) as UTF-8 text, trailing spaces removed.
  std::string RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row]) text += cell.ch;
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
  }
  // Every row, joined with '\n'.
  std::string Text() const {
    std::string text;
    for (int r = 0; r < height_; ++r) text += RowText(r) + "\n";
    return text;
  }
  // The text of the screen before each clear, oldest first: what was shown
  // between two clears even when it went by fast.
  const std::vector<std::string>& ClearedScreens() const {
    return cleared_screens_;
  }
  // Sequences and control bytes it does not expect from the console.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }

 private:
  enum class State { kText, kEscape, kCsi, kString };

  void FeedByte(unsigned char c) {
    switch (state_) {
      case State::kText:
        return TextByte(c);
      case State::kEscape:
        sequence_ += static_cast<char>(c);
        if (c == '[') {
          state_ = State::kCsi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
          state_ = State::kString;  // OSC, DCS, APC, PM: up to BEL or ST
        } else {
          Unexpect();
        }
        return;
      case State::kCsi:
        sequence_ += static_cast<char>(c);
        if (c >= 0x40 && c <= 0x7E) Csi();
        return;
      case State::kString:
        sequence_ += static_cast<char>(c);
        if (c == 0x07 || (c == '\\' && sequence_.size() >= 2 &&
                          sequence_[sequence_.size() - 2] == '\x1b')) {
          Unexpect();
        }
        return;
    }
  }

  void TextByte(unsigned char c) {
    if (utf8_left_ > 0) {
      if ((c & 0xC0) == 0x80) {
        utf8_ += static_cast<char>(c);
        if (--utf8_left_ == 0) Put(utf8_);
        return;
      }
      unexpected_.push_back("broken UTF-8");
      utf8_left_ = 0;
    }
    if (c == 0x1B) {
      state_ = State::kEscape;
      sequence_ = "\x1b";
    } else if (c == '\r') {
      column_ = 0;
      pending_wrap_ = false;
    } else if (c == '\n') {
      LineFeed();
    } else if (c == '\b') {
      if (column_ > 0 && !pending_wrap_) --column_;
      pending_wrap_ = false;
    } else if (c < 0x20 || c == 0x7F) {
      unexpected_.push_back(std::string(1, static_cast<char>(c)));
    } else if (c < 0x80) {
      Put(std::string(1, static_cast<char>(c)));
    } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
      utf8_ = std::string(1, static_cast<char>(c));
      utf8_left_ = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    } else {
      unexpected_.push_back("broken UTF-8");
    }
  }

  // A character at the cursor; like xterm, the cursor stays on the last
  // column with a wrap pending until the next character.
  void Put(const std::string& ch) {
    if (pending_wrap_) {
      pending_wrap_ = false;
      column_ = 0;
      LineFeed();
    }
    cells_[row_][column_] = {ch, foreground_, background_};
    if (column_ + 1 < width_) {
      ++column_;
    } else {
      pending_wrap_ = true;
    }
  }

  void LineFeed() {
    pending_wrap_ = false;
    if (row_ + 1 < height_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.push_back(std::vector<Cell>(width_, Cell{" ", -1, background_}));
  }

  std::vector<int> Parameters(std::string_view body) const {
    std::vector<int> numbers(1, 0);
    for (char c : body) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  void Csi() {
    state_ = State::kText;
    char final = sequence_.back();
    std::string_view body(sequence_);
    body = body.substr(2, body.size() - 3);
    if (body == "?25") {
      if (final != 'h' && final != 'l') return Unexpect();
      cursor_visible_ = final == 'h';
      return;
    }
    for (char c : body) {
      if (!(c == ';' || (c >= '0' && c <= '9'))) return Unexpect();
    }
    std::vector<int> p = Parameters(body);
    int n = p[0] == 0 ? 1 : p[0];
    pending_wrap_ = false;
    switch (final) {
      case 'm':
        for (int code : p) Sgr(code);
        return;
      case 'J':
        if (p[0] != 2) return Unexpect();
        cleared_screens_.push_back(Text());
        for (auto& row : cells_) {
          for (Cell& cell : row) cell = {" ", -1, background_};
        }
        return;
      case 'H':
        row_ = std::min(std::max(p[0], 1), height_) - 1;
        column_ = std::min(std::max(p.size() > 1 ? p[1] : 1, 1), width_) - 1;
        return;
      case 'A':
        row_ = std::max(row_ - n, 0);
        return;
      case 'D':
        column_ = std::max(column_ - n, 0);
        return;
      case 'G':
        column_ = std::min(n, width_) - 1;
        return;
      default:
        return Unexpect();
    }
  }

  void Sgr(int code) {
    if (code == 0) {
      foreground_ = background_ = -1;
    } else if (code >= 30 && code <= 37) {
      foreground_ = code - 30;
    } else if (code >= 90 && code <= 97) {
      foreground_ = code - 90 + 8;
    } else if (code >= 40 && code <= 47) {
      background_ = code - 40;
    } else if (code >= 100 && code <= 107) {
      background_ = code - 100 + 8;
    } else {
      unexpected_.push_back("SGR " + std::to_string(code));
    }
  }

  void Unexpect() {
    unexpected_.push_back(sequence_);
    state_ = State::kText;
  }

  int width_;
  int height_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0;
  int column_ = 0;
  bool pending_wrap_ = false;
  bool cursor_visible_ = true;
  int foreground_ = -1;
  int background_ = -1;
  State state_ = State::kText;
  std::string sequence_;
  std::string utf8_;
  int utf8_left_ = 0;
  std::vector<std::string> unexpected_;
  std::vector<std::string> cleared_screens_;
};

}  // namespace la
