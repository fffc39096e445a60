// Keyboard line input: the raw line editor used at every prompt, and the rule
// that takes the first field of a typed line.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace la {

// The longest line ReadPromptLine takes; further characters are ignored.
inline constexpr size_t kMaxLineBytes = 10000;

// Reads one line from the keyboard, echoing it at the cursor: characters
// (codes 32 to 255) are appended and echoed, Backspace erases the last one
// (across a row boundary), Enter ends the line and moves to the next row, and
// every other control code and key without a character is ignored.
std::string ReadPromptLine(Console& console);

// Shows `line` at the cursor as ReadPromptLine shows it when it is typed and
// ended with Enter.
void EchoTypedLine(Console& console, std::string_view line);

// The first field of a typed line: leading spaces skipped; a field opened by
// a double quote runs to the next double quote or the end of the line;
// otherwise it runs to the first comma, trailing spaces removed.
std::string FirstField(std::string_view line);

}  // namespace la
