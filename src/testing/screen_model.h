// A console for tests: a grid of cells with colours, a cursor that wraps at
// the right edge and a screen that scrolls at the bottom, a queue of scripted
// keys, and pauses recorded instead of slept.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace la {

class ScreenModel : public Console {
 public:
  struct Cell {
    unsigned char ch = ' ';
    int foreground = 7;
    int background = 0;
  };

  explicit ScreenModel(int width = 80, int height = 25);

  // Console operations.
  void Write(std::string_view bytes) override;
  void EndLine() override;
  int CursorColumn() const override { return column_; }
  void SetColours(int foreground, int background) override;
  void Clear() override;
  void CursorBack() override;
  void ShowCursor() override { cursor_visible_ = true; }
  // Takes the next scripted key; with none left the keyboard is gone and
  // the program ends with status 0, as at the end of real input.
  Key ReadKey() override;
  // Takes the next scripted key if there is one.
  std::optional<Key> PollKey() override;
  void Sleep(int milliseconds) override { pauses_.push_back(milliseconds); }

  // Scripting keys.
  void Type(
      std::string_view text);  // characters; '\n' is Enter, '\b' Backspace
  void TypeLine(std::string_view text) {
    Type(text);
    Type("\n");
  }
  void PressKey(Key key) { keys_.push_back(key); }
  size_t KeysLeft() const { return keys_.size(); }

  // Inspection.
  int Width() const { return width_; }
  int Height() const { return height_; }
  int CursorRow() const { return row_; }
  bool CursorVisible() const { return cursor_visible_; }
  const Cell& At(int row, int column) const { return cells_[row][column]; }
  // Row `row` (0-based) as text, trailing spaces removed.
  std::string Row(int row) const;
  // Every row, joined with '\n', trailing spaces and empty rows at the end
  // removed.
  std::string Text() const;
  // Everything written since the start or the last Clear(), with '\n' for
  // every line end (not for wraps): survives scrolling.
  const std::string& Transcript() const { return transcript_; }
  // Pauses in milliseconds, in order.
  const std::vector<int>& Pauses() const { return pauses_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  int Clears() const { return clears_; }

 private:
  void NextRow();

  int width_;
  int height_;
  int row_ = 0;
  int column_ = 0;
  int foreground_ = 7;
  int background_ = 0;
  bool cursor_visible_ = true;
  int clears_ = 0;
  std::vector<std::vector<Cell>> cells_;
  std::deque<Key> keys_;
  std::vector<int> pauses_;
  std::string transcript_;
};

// A screen model whose keyboard is never pressed during a scan: PollKey
// finds nothing, so that every scripted key reaches the prompts and key
// waits.
class KeysAtPromptsScreen : public ScreenModel {
 public:
  using ScreenModel::ScreenModel;
  std::optional<Key> PollKey() override { return std::nullopt; }
};

// A KeysAtPromptsScreen that keeps everything shown on every screen, so that
// whole runs of the command loop can be compared.
class RecordingConsole : public KeysAtPromptsScreen {
 public:
  void Clear() override {
    shown_ += Transcript() + "\n<clear>\n";
    KeysAtPromptsScreen::Clear();
  }
  // All text shown so far, then the pauses.
  std::string Record() const {
    std::string record = shown_ + Transcript() + "\n<pauses>";
    for (int pause : Pauses()) record += " " + std::to_string(pause);
    return record;
  }

 private:
  std::string shown_;
};

}  // namespace la
