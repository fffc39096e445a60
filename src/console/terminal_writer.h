// The output half of the terminal console: turns console operations into the
// bytes a terminal (or a pipe) receives, and keeps track of where the cursor
// is. It works on any file descriptor, so tests run it on a pipe.
//
// On a terminal the cursor follows the console's rules: writing the last cell
// of a row moves it to column 0 of the next row. A terminal would instead
// hold the cursor in the last column until the next byte ("pending wrap"),
// so a line end is sent right after that cell to keep both in step.
//
// Not on a terminal (a pipe or a file) only the text goes out: glyphs for the
// bytes, "\n" for every line end, "\b" to step back over a typed character,
// and no colours, screen clearing or cursor sequences. The column is still
// counted as on a terminal of the given width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace la {

// The ANSI colour number (0-7, +8 for the bright half) of a palette colour.
// The console palette numbers red and blue the other way round from ANSI.
int AnsiColourOf(int palette_colour);

// The SGR sequence that selects `foreground` on `background` (palette
// colours 0 to 15), after resetting every other attribute.
std::string ColourSequence(int foreground, int background);

class TerminalWriter {
 public:
  // `terminal`: `fd` is a terminal of `width` x `height` cells.
  // REQUIRES: width > 0 and height > 0.
  TerminalWriter(int fd, bool terminal, int width, int height);
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;
  ~TerminalWriter() { Flush(); }

  // Writes `bytes`, one cell each (see glyphs.h), wrapping at the right edge.
  void Write(std::string_view bytes);
  // Moves to column 0 of the next row.
  void EndLine();
  int Column() const { return column_; }
  // Takes the colours for the following output; the sequence goes out only
  // when text is written while they differ from those the terminal has.
  void SetColours(int foreground, int background);
  // Clears the screen to the current colours and homes the cursor.
  void Clear();
  // One cell back; from column 0 to the last cell of the row above (not
  // above the top row).
  void CursorBack();
  void ShowCursor();
  // The terminal changed its size. The cursor stays in the last column when
  // it was beyond it.
  void Resize(int width, int height);

  // Sends everything buffered. A write that fails is remembered (see
  // WriteError) and the buffered output dropped; nothing is sent after it.
  void Flush();
  // The error number of the write that failed: EPIPE when nobody reads the
  // output any more, EFBIG, ENOSPC or EIO when it cannot be stored; 0 while
  // every write has succeeded.
  int WriteError() const { return write_error_; }

 private:
  void SendColours();
  void LineEnd();
  // Sends the buffer when it is full, or when its oldest byte has waited
  // kFlushIntervalMs: during long work the screen shows what is written as it
  // is written, while a screenful written at once still goes out in one piece.
  void FlushIfDue();

  static constexpr size_t kFlushBytes = 64 * 1024;
  static constexpr int64_t kFlushIntervalMs = 50;

  int fd_;
  bool terminal_;
  int width_;
  int height_;
  int column_ = 0;
  int row_ = -1;  // unknown until the first Clear()
  int foreground_ = 7;
  int background_ = 0;
  // The colours the terminal has; -1 before the first colour sequence.
  int sent_foreground_ = -1;
  int sent_background_ = -1;
  bool cursor_shown_ = false;
  int write_error_ = 0;
  std::string out_;
  // When the first byte now in out_ was written; -1 while none is known.
  int64_t pending_since_ms_ = -1;
};

}  // namespace la
