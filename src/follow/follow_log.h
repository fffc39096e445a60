// Following a growing log: after the page run has written its files once,
// the follow loop reads what is appended to the newest file of the log (or
// to a pipe, until it ends), hands each run of complete lines to the tally
// and has the files written again, at most every few seconds, when
// something was added. It follows the log's name through a rotation (the
// old file read to its end, then the new one from its start) and reads a
// log truncated in place (copytruncate) again from its start. SIGINT and
// SIGTERM end it once the files in hand are written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace la {

// Where following begins.
struct FollowStart {
  std::string name;  // the newest file's name, or the pipe's
  // The open descriptor of the file or pipe read, which the loop owns from
  // then on.
  int descriptor = -1;
  bool stream = false;  // a pipe: read until it ends, never reopened
  // A file: the bytes of it already read (its length when the scan began,
  // with a byte order mark); the loop goes on after its last complete line.
  int64_t read_bytes = 0;
  // A pipe: the line begun at the end of what was read.
  std::string tail;
  // What the lines begin with that set how the lines after them are read
  // (formats/log_format.h: FormatEntry::state_lines); empty when none do.
  std::string_view state_lines;
};

struct FollowActions {
  // Tallies `lines`, complete lines (the last state line before them first,
  // when the format has state lines); returns an empty text, or the line
  // that says why it failed.
  std::function<std::string(std::string lines)> tally;
  // Writes the files again; returns an empty text, or the line that says
  // why they could not be written.
  std::function<std::string()> write;
};

// Writes the files (actions.write), then follows the log from `start`,
// calling actions.write at most every `seconds` seconds after actions.tally
// was given something, and once more before it ends when something was
// tallied after the last write. Returns
// the exit status: 0 when a pipe ended or SIGINT or SIGTERM came (the files
// in hand complete), 1 after one line on `errors` when reading, tallying or
// writing failed, or the log became compressed. The signals are caught from
// the call on.
// REQUIRES: seconds > 0.
int FollowLog(FollowStart start, int seconds, const FollowActions& actions,
              std::FILE* errors);

}  // namespace la
