// What a request's path is searched for, in one place: the extensions and
// the text "robots", each of which sets one of a record's four flags
// wherever it occurs in the path (case-sensitively), and the rule that a
// path ending in '/' names a folder's index page. The plain classifier
// below, the fast feeder's hash of the extensions and the item search's
// media words are all made from these tables; the properties the fast paths
// rely on are checked here at compile time.
#pragma once

#include <string_view>

namespace la {

// The four classification flags of a path, as bits.
inline constexpr unsigned kHtmBit = 1;
inline constexpr unsigned kTxtBit = 2;
inline constexpr unsigned kMediaBit = 4;
inline constexpr unsigned kRobotsBit = 8;

struct SearchedExtension {
  std::string_view text;  // a '.' and three bytes
  unsigned bit;           // the flag it sets
};

// The searched extensions; to search for another, add a line. The item
// search names the media kinds by these texts without their '.'.
inline constexpr SearchedExtension kSearchedExtensions[] = {
    {".htm", kHtmBit},   {".txt", kTxtBit},   {".zip", kMediaBit},
    {".avi", kMediaBit}, {".wmv", kMediaBit}, {".mp3", kMediaBit},
    {".pdf", kMediaBit},
};

// Sets kRobotsBit wherever it occurs.
inline constexpr std::string_view kRobotsText = "robots";

// What a path that ends in '/' stands for: the path with this appended.
inline constexpr std::string_view kFolderIndex = "index.html";

// Whether `path` names a folder, and so gets kFolderIndex appended.
constexpr bool NamesFolder(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

// The bits of the searched texts that `rest` begins with.
constexpr unsigned SearchedTextsAtStart(std::string_view rest) {
  unsigned bits = 0;
  for (const SearchedExtension& extension : kSearchedExtensions) {
    if (rest.starts_with(extension.text)) bits |= extension.bit;
  }
  if (rest.starts_with(kRobotsText)) bits |= kRobotsBit;
  return bits;
}

// The bits of the searched texts anywhere in `path`, as it stands (a
// folder's path without kFolderIndex). Every searched text begins with '.'
// or 'r' (checked below), so only those bytes need a closer look.
constexpr unsigned SearchedTextBits(std::string_view path) {
  unsigned bits = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '.' || path[i] == 'r') {
      bits |= SearchedTextsAtStart(path.substr(i));
    }
  }
  return bits;
}

// The bits kFolderIndex brings to any path it is appended to. No searched
// text holds a '/' (checked below), so none runs from the folder's path
// into kFolderIndex: a folder's bits are those of its path and these.
inline constexpr unsigned kFolderIndexBits = SearchedTextBits(kFolderIndex);

namespace path_rules_checks {

// Whether every searched text is of the shape the fast paths look for:
// extensions of a '.' and three bytes; all texts without a '/' or a space
// (so that none runs into kFolderIndex, or past the space that ends a path),
// and "robots" beginning with 'r' and 'o'.
constexpr bool TextsHaveTheirShape() {
  for (const SearchedExtension& extension : kSearchedExtensions) {
    const std::string_view text = extension.text;
    if (text.size() != 4 || text[0] != '.') return false;
    if (text.find_first_of("/ ") != std::string_view::npos) return false;
    if (extension.bit == 0 ||
        (extension.bit & ~(kHtmBit | kTxtBit | kMediaBit)) != 0) {
      return false;
    }
  }
  return kRobotsText.starts_with("ro") &&
         kRobotsText.find_first_of("/ ") == std::string_view::npos;
}
static_assert(TextsHaveTheirShape(),
              "a searched text of a shape the fast paths cannot find");

}  // namespace path_rules_checks

}  // namespace la
