// The banner and the help box.
#include <string>

#include "console/console.h"
#include "shell/shell.h"

namespace la {
namespace {

// The edge sets the banner's width of 37 columns; the other rows must come to the same width for
// their right-hand asterisks to line up.
constexpr char kBannerEdge[] = "*************************************";
constexpr char kBannerTitle[] = "*       Vantel Log Analyser         *";
constexpr char kAuthorship[] = "A console analyser of access logs";

// A nullptr marks a line that ShowHelp fills from kFramedHelpText, taken in order. The number of
// nullptr entries here must equal the number of texts there, six now, or the index runs past the
// array or leaves texts unshown.
constexpr const char* kHelpLines[] = {
    "     *******************************************************",
    "     * This is a Log Analysis program for Vantel log files *",
    nullptr,  // authorship, framed
    "     *                                                     *",
    "     * For help please read the QUORIX.PDF user manual or  *",
    nullptr,  // contact, framed
    nullptr,  // contact address, framed and centred
    "     *                                                     *",
    nullptr,  // terms, three framed lines
    nullptr,
    nullptr,
    "     *******************************************************",
};
// Each text may have at most 51 characters, since Padded cuts the rest without notice; the second
// one fills that width exactly.
constexpr const char* kFramedHelpText[] = {
    kAuthorship,
    "ask the support desk of this program at the address",
    "",  // the address, centred below
    "This program may be used and copied freely for the",
    "analysis of your own logs. It comes without any",
    "warranty; you use it at your own risk.",
};
constexpr char kContactAddress[] = "log-analyser-help@vantel.example";

// `text` padded with spaces to `width` (cut when longer).
std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A help box line: 5 spaces, "* ", 51 characters of text, " *".
std::string FramedHelpLine(std::string_view text) {
  return "     * " + Padded(text, 51) + " *";
}

}  // namespace

void ShowBanner(ProgramState& state) {
  Console& console = *state.console;
  // Set before the clear, so that the emptied screen is yellow on black as well as the text.
  console.SetColours(kYellow, kBlack);
  console.Clear();
  const std::string rows[] = {
      kBannerEdge,
      kBannerTitle,
      "*              v" + state.VersionText + "                 *",
      "* " + Padded(kAuthorship, 34) + "*",
      kBannerEdge,
  };
  for (const std::string& row : rows) {
    console.Write(row);
    console.EndLine();
  }
  console.EndLine();
}

void ShowHelp(ProgramState& state) {
  Console& console = *state.console;
  console.SetColours(kLightRed, kBlack);
  // Adds a blank row between the prompt's output position and the box.
  console.EndLine();
  size_t framed = 0;
  for (const char* line : kHelpLines) {
    if (line != nullptr) {
      console.Write(line);
    } else if (framed == 2) {
      std::string_view address = kContactAddress;
      // Half of the free width goes to the left: 32 characters leave 19, so 9 spaces stand before
      // the address and Padded adds 10 behind it. The address must not exceed 51 characters,
      // because the unsigned subtraction would wrap.
      size_t left = (51 - address.size()) / 2;
      console.Write(FramedHelpLine(std::string(left, ' ') + kContactAddress));
      ++framed;
    } else {
      console.Write(FramedHelpLine(kFramedHelpText[framed++]));
    }
    console.EndLine();
  }
  console.ReadKey();
}

}  // namespace la
