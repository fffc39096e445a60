#include "console/console.h"

#include <string>

namespace la {

void ShowStatusLine(Console& console, std::string_view text, int pause_ms) {
  console.EndLine();
  std::string line = "--- ";
  line += text;
  line += " ---";
  console.Write(line);
  console.EndLine();
  console.Sleep(pause_ms);
}

}  // namespace la
