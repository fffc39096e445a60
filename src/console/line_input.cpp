/*
 * Turns key presses into a line of text and picks the first field out of such a line. The line
 * buffer and the screen change together, one byte to one cell, so that Backspace can undo both.
 */
#include "console/line_input.h"

namespace la {

std::string ReadPromptLine(Console& console) {
  console.ShowCursor();
  std::string line;
  while (true) {
    Key key = console.ReadKey();
    switch (key.kind) {
      case Key::kEnter:
        console.EndLine();
        return line;
      case Key::kBackspace:
        if (!line.empty()) {
          line.pop_back();
          // CursorBack only moves, so a space blanks the cell; that advances the cursor again,
          // hence the second step back.
          console.CursorBack();
          console.Write(" ");
          console.CursorBack();
        }
        break;
      case Key::kCharacter:
        if (line.size() < kMaxLineBytes) {
          char c = static_cast<char>(key.code);
          line.push_back(c);
          console.Write(std::string_view(&c, 1));
        }
        break;
      case Key::kControl:
      case Key::kSpecial:
        break;
    }
  }
}

void EchoTypedLine(Console& console, std::string_view line) {
  console.ShowCursor();
  console.Write(line);
  console.EndLine();
}

std::string FirstField(std::string_view line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  line.remove_prefix(start);
  if (line[0] == '"') {
    line.remove_prefix(1);
    // Without a closing quote find gives npos, and substr then takes all that is left.
    return std::string(line.substr(0, line.find('"')));
  }
  std::string_view field = line.substr(0, line.find(','));
  size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? ""
                                       : std::string(field.substr(0, end + 1));
}

}  // namespace la
