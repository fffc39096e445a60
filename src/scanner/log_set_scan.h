// The selected log as the commands open and read it: the one file
// CurrentFile, or the members of a log set (see logset/log_set.h), read one
// after the other, oldest first, each as if it were the whole log.
#pragma once

#include <string>

#include "scanner/log_input.h"
#include "scanner/scanner.h"
#include "state/program_state.h"

namespace la {

// Opens the selected log for a command: fills LogMembers in reading order
// (a set's members are ordered afresh each time, so that a rotation between
// commands is followed: the members LogMembers holds from the set's choice
// or the command before are kept while their files' stamps stay the same,
// see RefreshLogSet) and opens the first as LogFile. When a file cannot be
// opened, returns false with LogFailure set to the status line for the
// command to show, "Cannot open NAME: why".
// REQUIRES: a log is selected.
bool OpenSelectedLog(ProgramState& state);

// Scans every file of LogMembers in order, as ScanLogFile scans one: the
// parse, the "anon-" flag and the block starts begin afresh at each file's
// first byte, and a file's last line without a line feed is dropped, never
// joined with the next file's first line. Each member's scanned_length is set
// to the bytes read of it, and each is read in the format recognition made of
// its head (kept in the member: one recognised when the log was chosen is
// not recognised again). Returns true when all were read whole. A file that
// fails, shrinks, is replaced or removed stops the scan (the records before
// stay handed on); LogFailure then says why, naming that file, and LogFile
// is that file. Otherwise LogFile is left open on the last file. A plain
// file that grows is read to its length when OpenSelectedLog read its first
// bytes.
// `between_reads` is also called between two files.
// Where state.Chooser asks for a range of times, a member of a set that
// cannot hold a record of it is passed over unread (its passed_over set, and
// counted in FilesPassedOver): one whose next member's first record is
// before the range's start, or whose own first record is at or after its
// end, by more than the largest zone change where the bound has no zone.
// REQUIRES: OpenSelectedLog succeeded; state.Action is set; ParseState and
// AnonymisedFormat are 0.
[[nodiscard]] bool ScanSelectedLog(ProgramState& state,
                                   ReadAction between_reads = nullptr);

// Opens `member` as `file` (closing the file open before) and checks it is
// still the file its first bytes were read from, no shorter than it was
// then; it is read to that length. Returns false with `failure` set when it
// cannot be opened, is another file now or has shrunk ("NAME changed while
// it was read").
bool OpenMember(const LogMember& member, InputFile& file, std::string* failure);

// Whether `name` denotes a file of LogMembers, by whatever name or link.
bool NamesSelectedLog(const ProgramState& state, const std::string& name);

}  // namespace la
