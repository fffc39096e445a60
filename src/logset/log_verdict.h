// The verdict on the logs a user names: which names are no usable log and
// why, and what the others are: their files in reading order, each with its
// format, the time of its first record and whether it shows the marks of
// its format, and the name the log shows. Each file is opened once and its
// head read once; the verdict says nothing itself, so that the console's
// "file" command and the batch outputs each put it in their own words.
#pragma once

#include <string>
#include <vector>

#include "logset/log_set.h"

namespace la {

// What is said of a log without the marks of its format (a member that is
// not format_marked): the "file" command's status line, and the page's
// warning.
inline constexpr char kInvalidFormatWarning[] =
    "Warning File has an Invalid Format";

// Why a name is no usable log.
enum class Refusal {
  kNone,
  kNoName,      // empty, or a pattern ("*", "?") rather than a name
  kCannotOpen,  // no readable regular file by that name
  kUnreadable,  // its first bytes cannot be read
  kEmpty,       // it holds no byte (also once decompressed)
};

// What one name turned out to be.
struct NamedLog {
  std::string name;
  Refusal refusal = Refusal::kNone;
  // Why it could not be opened (kCannotOpen), as the file layer says it.
  std::string error;
  // Its file, when it is not refused.
  LogMember member;
};

// The verdict on a list of names.
struct LogVerdict {
  // Every name, in the order given.
  std::vector<NamedLog> names;
  // When no name is refused: their files in reading order, each once (also
  // when named twice or through a link). Empty otherwise.
  std::vector<LogMember> members;
  // When no name is refused: the name the log shows, the one file's name or
  // the set's (LogSetName).
  std::string shown_name;
  // The names of the members without the marks of their format, in
  // reading order.
  std::vector<std::string> unmarked;

  // The first name refused, or null when none is.
  const NamedLog* FirstRefused() const;
};

// Judges the log `name`: opens it once and reads its head once. With
// `forced`, the format every log is read in, as DescribeMember says.
NamedLog JudgeLogName(const std::string& name,
                      const logformat::GivenFormat* forced = nullptr);

// Judges the log open as `file` (a stream too, whose head is then kept for
// the scan) as JudgeLogName judges the file it opens, under its name.
NamedLog JudgeOpenedLog(InputFile& file,
                        const logformat::GivenFormat* forced = nullptr);

// Judges the logs `names` as one log: a set of several files, or one file.
// REQUIRES: `names` is not empty.
LogVerdict JudgeLogs(const std::vector<std::string>& names,
                     const logformat::GivenFormat* forced = nullptr);

}  // namespace la
