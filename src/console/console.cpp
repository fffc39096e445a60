/*
 * Prints a framed status line or a run of coloured lines through a Console, leaving the colour
 * last set in force.
 */
#include "console/console.h"

#include <string>

namespace la {

void ShowStatusLine(Console& console, std::string_view text, int pause_ms) {
  // Leaves a blank row only if the cursor was at column 0.
  console.EndLine();
  std::string line = "--- ";
  line += text;
  line += " ---";
  console.Write(line);
  console.EndLine();
  console.Sleep(pause_ms);
}

void ShowColouredLines(Console& console, Colour colour,
                       const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  console.SetColour(colour);
  for (const std::string& line : lines) {
    console.Write(line);
    console.EndLine();
  }
}

}  // namespace la
