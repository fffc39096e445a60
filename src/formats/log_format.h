// The formats of access logs the program reads, in one table. The native
// format is the common/combined log format (plain or anonymised), which the
// scanner's record parser reads byte by byte. Every other format has a line
// reader here that turns each of its lines into the record fields the parser
// would take from the equivalent common-format line: the first token (the
// client's address or host name), the time as "DD/Mon/YYYY:HH:MM:SS +HHMM"
// and the requested path. Adding a format is one entry in the table (see
// log_format.cpp), its reader's factory in line_readers.h, its reader and
// its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace la::formats {

enum class LogFormat {
  kNative,         // common/combined, plain or anonymised
  kVhostCombined,  // "HOST:PORT " before a common or combined line
  kSyslog,         // a common or combined line after a syslog prefix
  kW3c,            // W3C extended, with "#Fields:" lines
  kCaddy,          // JSON objects, one a line
  kNginxIso,       // combined, its brackets holding an ISO 8601 time
  kAlb,            // AWS Application Load Balancer
  kElb,            // AWS classic Elastic Load Balancer
  kS3,             // AWS S3 server access log
  kCloudStorage,   // Google Cloud Storage usage log (CSV)
  kSquid,          // Squid's native access log
};

// What a line is to the reader of its format.
enum class LineKind {
  kRecord,       // a request: the record fields are set
  kOwn,          // a line the format writes besides its records
  kNotInFormat,  // not a line of the format
};

// The record fields of one line. They point into the line or into the
// reader, and stay valid until the reader reads the next line. The path is
// the target as requested, its query included.
struct LineRecord {
  std::string_view token;
  std::string_view time;
  std::string_view path;
  // The other fields, set only by a reader told to read them
  // (LineReader::ReadDetails); empty or 0 where the line has none. The
  // referrer and the agent are decoded from the format's escapes; the
  // virtual host is in lower case, without its port.
  std::string_view method;
  std::string_view protocol;
  int status = 0;
  int64_t size = 0;
  std::string_view referrer;
  std::string_view agent;
  std::string_view vhost;
};

// Bytes that must be readable after every line handed to a reader: the JSON
// parser reads ahead in blocks.
inline constexpr size_t kLinePadding = 64;

// The longest line a reader is handed; the scan cuts longer lines to this.
// Every field a record takes lies far within it, except in a JSON object
// that long, which then reads as cut short.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

// Reads the lines of one log, in order: the columns named by a W3C "#Fields:"
// line hold for the lines after it.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // Whether Read and ReadCommon set the record's other fields besides the
  // client, time and path; they do not until told, which costs nothing.
  void ReadDetails(bool on) { details_ = on; }
  // Reads one line and, for a record, sets `record`.
  // REQUIRES: `line` holds no line feed and no final carriage return, is at
  // most kMaxLineBytes long, and kLinePadding bytes after it are readable.
  virtual LineKind Read(std::string_view line, LineRecord& record) = 0;
  // Reads one line as Read does, except a line that wraps a common-format
  // line (one that HasCommonHead): for it, returns kRecord and sets `common`
  // to that line, leaving `record` as it is. Its record is then the one the
  // record parser reads from `common` and a line feed after it, when that
  // record ends at that line feed; otherwise the line is read with Read.
  // Sets `common` empty for every other line.
  // REQUIRES: as Read.
  virtual LineKind ReadCommon(std::string_view line, std::string_view& common,
                              LineRecord& record) {
    common = {};
    return Read(line, record);
  }
  // For a format that wraps common-format lines: where the wrapped line
  // begins, when `text` begins with the prefix, or npos; always npos for
  // the other formats. `text` begins a line and may run on past its end;
  // the result is npos when a line feed comes before it. ReadCommon's `common`,
  // where it is set, begins there. The reader may remember what it found for
  // the next call, whatever the line Read and ReadCommon read meanwhile.
  // REQUIRES: kLinePadding bytes readable after `text`.
  virtual size_t CommonStart(std::string_view /*text*/) {
    return std::string_view::npos;
  }
  // The bytes that begin an escape where the format's lines may write a
  // record's client otherwise than Read gives it (JSON's backslash): a
  // line without any of them holds the client as Read gives it. Empty for
  // a format that writes every client as it is.
  virtual std::string_view ClientEscapes() const { return {}; }

 protected:
  bool details_ = false;  // see ReadDetails
};

struct FormatEntry {
  LogFormat format;
  // As the count of lines skipped names it: "W3C extended".
  std::string_view name;
  // As the selection names it: "W3C extended (IIS, CloudFront)".
  std::string_view description;
  // A reader for one log; null for the native format, which the record
  // parser reads.
  std::unique_ptr<LineReader> (*make_reader)();
  // What the lines begin with that set how a reader reads the lines after
  // them (W3C's "#Fields:"); empty when every line reads the same whatever
  // lines came before it. A reader that has read the last such line before
  // a line, or this text alone when there is none, reads the line as one
  // that has read all the lines before it. So readers of their own may read
  // parts of one log side by side.
  std::string_view state_lines;
  // What the format's directives begin with (W3C's "#"): lines of the format
  // that are no records, which recognition counts as fitting it. When the
  // format has state_lines, a head fits it only when one of them comes
  // among the directives it begins with. Empty for a format without them.
  std::string_view directive_lines;
  // Whether the format wraps a common-format line in a prefix, which its
  // readers' CommonStart finds.
  bool wraps_common_lines;
  // The name --log-format gives the format by ("vhost_combined", "w3c"), so
  // that a log is read in it without recognition.
  std::string_view option_name;
};

// Every format, the native one first.
std::span<const FormatEntry> Formats();

// The entry of `format`.
const FormatEntry& EntryOf(LogFormat format);

}  // namespace la::formats
