/*
 * Simulates a console in memory. Output fills the grid at the cursor and is also appended to a
 * transcript; Type queues keys that ReadKey and PollKey take from the front. Write and EndLine
 * both move down through NextRow, which scrolls at the bottom.
 */
#include "testing/screen_model.h"

namespace la {

ScreenModel::ScreenModel(int width, int height)
    : width_(width),
      height_(height),
      cells_(height, std::vector<Cell>(width)) {}

void ScreenModel::Write(std::string_view bytes) {
  for (char c : bytes) {
    // Every byte takes one cell, control bytes included; a '\n' here does not end the row.
    cells_[row_][column_] = {static_cast<unsigned char>(c), foreground_,
                             background_};
    transcript_ += c;
    // The wrap happens as soon as the last column is filled: at width 80, the 80th byte puts the
    // cursor at column 0 of the next row, and an EndLine right after it leaves that row blank.
    if (++column_ == width_) NextRow();
  }
}

void ScreenModel::EndLine() {
  transcript_ += '\n';
  NextRow();
}

void ScreenModel::NextRow() {
  column_ = 0;
  if (row_ + 1 < height_) {
    ++row_;
    return;
  }
  // The cursor stays on the bottom row while the top row is dropped, so the grid keeps its height.
  cells_.erase(cells_.begin());
  cells_.push_back(
      std::vector<Cell>(width_, Cell{' ', foreground_, background_}));
}

void ScreenModel::SetColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void ScreenModel::Clear() {
  for (auto& row : cells_) {
    for (auto& cell : row) cell = {' ', foreground_, background_};
  }
  row_ = column_ = 0;
  transcript_.clear();
  ++clears_;
}

void ScreenModel::CursorBack() {
  if (column_ > 0) {
    --column_;
  } else if (row_ > 0) {
    --row_;
    column_ = width_ - 1;
  }
}

Key ScreenModel::ReadKey() {
  // EndProgram must not return, since front() on an empty deque is undefined.
  if (keys_.empty()) EndProgram(0);
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<Key> ScreenModel::PollKey() {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScreenModel::Type(std::string_view text) {
  for (char c : text) {
    unsigned char code = static_cast<unsigned char>(c);
    // Enter and Backspace are tested first because their codes also lie below 32.
    if (c == '\n' || c == '\r') {
      keys_.push_back({Key::kEnter, 13});
    } else if (c == '\b') {
      keys_.push_back({Key::kBackspace, 8});
    } else if (code < 32 || code == 127) {
      keys_.push_back({Key::kControl, code});
    } else {
      keys_.push_back({Key::kCharacter, code});
    }
  }
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row]) text += static_cast<char>(cell.ch);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string ScreenModel::Text() const {
  std::string text;
  for (int r = 0; r < height_; ++r) {
    text += Row(r);
    text += '\n';
  }
  // Only line feeds at the end go; empty rows between filled ones stay.
  size_t end = text.find_last_not_of('\n');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace la
