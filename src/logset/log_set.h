// Several logs read as one: a week of rotated logs (access.log.3.gz,
// access.log.2.gz, access.log.1, access.log) is one log set. Its members are
// read one after the other, oldest first, each as if it were the whole log.
//
// The reading order is a total order: first the members whose first record
// has a time that can be read, by that time as a moment (its zone offset
// applied); then the members without one. Each member's format is recognised
// from its head, and its first record is the first its format's reader takes
// as one there, with the time that reader gives it. Equal times, and the
// members without a time, go by the names as logrotate gives them (a larger
// rotation number is older, a dated name such as access.log-20261201.gz or
// access.log-2026120113.gz is as old as its date and hour, the name without
// either is the newest), then by the names' bytes.
// The same file named twice, also through a link, is one member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_file.h"
#include "formats/log_format.h"
#include "formats/recognise.h"

namespace la {
namespace logformat {
struct GivenFormat;
}

// One file of the log being read.
struct LogMember {
  std::string name;
  // The file the name denoted when its first bytes were read.
  FileIdentity identity;
  // Its stamp then: while the name's stamp stays the same, so does its head.
  FileStamp stamp;
  // The moment of its first record, in seconds since 1970-01-01 00:00 UTC;
  // none when its first record's time cannot be read.
  std::optional<int64_t> first_moment;
  // What recognition made of its head when its first bytes were read;
  // whether it was recognised at all (a log opened by name only is
  // recognised by the scan, which then fills in the format).
  formats::Recognition recognition;
  bool recognised = false;
  // Whether it shows the marks of the format it is read in: another
  // server's format, or the native one with the access-log marker (" - - ")
  // in its first kFormatMarkerBytes bytes and a line recognition could judge
  // (a log whose first lines are all too long for it may be in any format).
  bool format_marked = false;
  // Its length when its first bytes were read, for a plain file (a command
  // reads no more of it); InputFile::kUnknownLength for a compressed one.
  int64_t start_length = InputFile::kUnknownLength;
  // The bytes a command's scan read of it (decompressed bytes for a
  // compressed file).
  int64_t scanned_length = 0;
  // Whether that scan found it compressed.
  bool compressed = false;
  // Whether that scan passed over it unread: its times lay outside the
  // range of times the command's records were chosen from.
  bool passed_over = false;
};

// The moment of a log time such as "10/Oct/2026:13:55:36 -0700", in seconds
// since 1970-01-01 00:00 UTC; a time without a zone offset is taken as UTC,
// a second of 60 as the last second of its minute. None when the text is no
// such time.
std::optional<int64_t> LogTimeMoment(std::string_view time);

// The moment of the first record in `head`, the first bytes of a log in
// `format` (none: the native format, as the scan reads such a log).
std::optional<int64_t> FirstRecordMoment(
    const formats::LogHead& head, std::optional<formats::LogFormat> format);

// Whether member `a` is read before member `b`.
bool ReadBefore(const LogMember& a, const LogMember& b);

// How far into a log the access-log marker is looked for.
inline constexpr size_t kFormatMarkerBytes = 80;

// Fills `member` from the open file `file`, whose head is `head`. With
// `forced`, the format every log is read in (--log-format), the member is
// in that format, with its marks, and its first record is the first that
// format's reader takes; recognition is not asked.
void DescribeMember(const InputFile& file, const formats::LogHead& head,
                    LogMember* member,
                    const logformat::GivenFormat* forced = nullptr);

// Opens `name`, reads its head as recognition does (decompressed for a
// compressed file) and fills `member` from it. Returns false with `error`
// set when the file cannot be opened; a failure while reading leaves what
// was read before it.
bool ReadMemberHead(const std::string& name, LogMember* member,
                    std::string* error,
                    const logformat::GivenFormat* forced = nullptr);

// Keeps the first of the members that are the same file.
void DropRepeatedFiles(std::vector<LogMember>& members);

// Sorts the members into their reading order.
void OrderMembers(std::vector<LogMember>& members);

// Opens the files `names` and returns them as members in reading order, each
// file once. Returns false with `failure` set to "Cannot open NAME: why"
// when one cannot be opened.
bool ReadLogSet(const std::vector<std::string>& names,
                std::vector<LogMember>* members, std::string* failure,
                const logformat::GivenFormat* forced = nullptr);

// Brings `members`, the files of `names` as they were read before, up to
// date as ReadLogSet would read them: a member whose name still has the
// stamp it had is kept without opening it again, any other name's file is
// read anew. Returns false with `failure` set as ReadLogSet does.
bool RefreshLogSet(const std::vector<std::string>& names,
                   std::vector<LogMember>* members, std::string* failure,
                   const logformat::GivenFormat* forced = nullptr);

// The name a set shows: the newest member's name and the number of the
// others, "access.log (+3 older)". REQUIRES: `ordered` holds at least two
// members, in reading order.
std::string LogSetName(const std::vector<LogMember>& ordered);

}  // namespace la
