// The log a command reads, as the program's state holds it: the file open
// now and the files of the log in reading order. The state knows the type
// by name only and holds it through a pointer (ProgramState::Log); the
// accessors here make it, closed and empty, on first use, so that a state
// that never opened a log reads as one whose log is closed.
#pragma once

#include <memory>
#include <vector>

#include "files/input_file.h"
#include "logset/log_set.h"
#include "state/program_state.h"

namespace la {

struct LogInput {
  // The selected log while a command reads it.
  InputFile file;
  // While a command reads the log: its files in reading order (the one
  // file, or the set's members oldest first), `file` being the one read now.
  std::vector<LogMember> members;
};

// The log input of `state`, made on first use.
inline LogInput& LogInputOf(ProgramState& state) {
  if (!state.Log) state.Log = std::make_shared<LogInput>();
  return *state.Log;
}

// The file of the log being read (LogInput::file).
inline InputFile& LogFile(ProgramState& state) {
  return LogInputOf(state).file;
}

// The files of the log being read (LogInput::members).
inline std::vector<LogMember>& LogMembers(ProgramState& state) {
  return LogInputOf(state).members;
}

}  // namespace la
