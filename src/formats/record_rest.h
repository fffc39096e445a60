// The fields of a common or combined line beyond its client, time and path,
// as the record parser meets them: the bytes it passes over between the time
// and the path, which hold the method, and the rest of the line after the
// path, which holds the protocol, the status, the size and, in the combined
// format, the referrer and the user agent:
//   HTTP/1.1" 200 2326 "http://ref/" "Mozilla/5.0 ..."
// Pure functions over the bytes; the texts they give point into them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace la::formats {

// What the rest of a line after its path holds. The referrer and the agent
// are the texts between their quotes, escapes still in them (see
// AppendUnescaped).
struct RecordRest {
  std::string_view protocol;  // empty when the line has none
  int status = 0;             // 0 when missing or not a number
  int64_t size = 0;           // 0 when missing or not a number
  std::string_view referrer;  // empty when missing or "-"
  std::string_view agent;     // empty when missing or "-"
};

// The method in the bytes between a record's time and its path: the word
// after their first '"', up to a space, a '"' or their end. Empty when they
// hold no '"' or no word follows it.
std::string_view MethodOf(std::string_view before_path);

// Reads the rest of a line after the space that ends its path, its line
// feed (and a carriage return before it) left out. The request line ends at
// the first '"' that does not open a quoted text (one not at the start or
// after a space); its last word is the protocol. Then come the status and
// the size, each a word, and two quoted texts, the referrer and the agent.
// A part that is missing or not in its place is empty (0 for a number).
RecordRest ReadRecordRest(std::string_view rest);

// ReadRecordRest for a rest that holds no backslash, given where its
// quotes are: `count` offsets in `rest`, ascending, of every '"' in it.
RecordRest ReadRecordRestWithQuotes(std::string_view rest,
                                    const uint32_t* quotes, size_t count);

// Appends the text of a quoted field as the server escaped it, `\"` and
// `\\` read as the byte they stand for; any other byte, a backslash before
// another byte included, is kept as it stands.
void AppendUnescaped(std::string_view quoted, std::string& out);

// The text of a quoted field as AppendUnescaped gives it: `quoted` itself
// when it holds no backslash, else `room` set to it.
inline std::string_view Unescaped(std::string_view quoted, std::string& room) {
  if (quoted.find('\\') == std::string_view::npos) return quoted;
  room.clear();
  AppendUnescaped(quoted, room);
  return room;
}

}  // namespace la::formats
