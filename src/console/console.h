// The console: a screen of cells written at a cursor in palette colours, and
// a keyboard. The shell and the commands see only this interface; the real
// terminal (terminal_console.h) and the tests' screen model implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace la {

// Palette colours (the classic 16-colour console numbering).
enum Colour : int {
  kBlack = 0,
  kLightGreen = 10,
  kLightRed = 12,
  kYellow = 14,
  kBrightWhite = 15,
};

// One key press.
struct Key {
  enum Kind {
    kCharacter,  // a character, code 32 to 255
    kEnter,
    kBackspace,
    kControl,  // any other control code (Tab, Escape, Ctrl+C, ...), in code
    kSpecial,  // a key without a character: cursor, function, editing keys
  };
  Kind kind = kCharacter;
  unsigned char code = 0;

  bool IsCharacter(unsigned char c) const {
    return kind == kCharacter && code == c;
  }
};

// Thrown to end the program with an exit status. It unwinds the running
// command, so every file it holds is closed on the way out; main() catches
// it, restores the terminal and returns the status.
struct ProgramEnd {
  int status = 0;
  // The error number of a write to standard output that failed, which main()
  // names on standard error once the terminal is restored; 0 for none.
  int output_error = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // Writes bytes at the cursor in the current colours. Every byte takes
  // exactly one cell and none is interpreted: control bytes show as glyphs.
  // The cursor wraps at the right edge and the screen scrolls at the bottom.
  virtual void Write(std::string_view bytes) = 0;
  // Moves the cursor to the start of the next row, scrolling at the bottom.
  virtual void EndLine() = 0;
  // The cursor's column, counted from 0.
  virtual int CursorColumn() const = 0;
  virtual void SetColours(int foreground, int background) = 0;
  // Clears the screen to the current colours and homes the cursor.
  virtual void Clear() = 0;
  // Moves the cursor one cell back; from column 0 to the last cell of the row
  // above.
  virtual void CursorBack() = 0;
  virtual void ShowCursor() = 0;
  // Waits for the next key press, without echo. When the keyboard is gone
  // (end of input) the program ends with status 0.
  virtual Key ReadKey() = 0;
  // Takes a key if one is waiting; never waits.
  virtual std::optional<Key> PollKey() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // Ends the program with `status` (throws ProgramEnd).
  [[noreturn]] virtual void EndProgram(int status) { throw ProgramEnd{status}; }

  // Convenience: the foreground on black.
  void SetColour(int foreground) { SetColours(foreground, kBlack); }
};

// Shows a shell status line: an empty line, "--- " + text + " ---", a line
// end, then a pause of `pause_ms`.
void ShowStatusLine(Console& console, std::string_view text, int pause_ms);

// Writes each of `lines` on a line of its own in `colour`; sets no colour
// when there are none.
void ShowColouredLines(Console& console, Colour colour,
                       const std::vector<std::string>& lines);

}  // namespace la
