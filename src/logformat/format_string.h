// Format strings as servers' configurations write them: nginx's log_format
// ("$remote_addr - $remote_user [$time_local] ...") and Apache's LogFormat
// ("%h %l %u %t \"%r\" %>s %b"). A string compiles into a flat list of steps,
// each a literal text and the field that follows it, which a line reader
// matches against each line with memchr and memcmp: a field ends where the
// literal text after it in the format first matches (a field inside double
// quotes, at the first '"' no backslash escapes; a time, where its own shape
// ends); a field at the end runs to the end of the line. A line that ends
// after the request field, its remaining fields missing, is a record with
// those fields empty; any other line whose literal text differs is no line
// of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/log_format.h"

namespace la::logformat {

enum class Syntax { kNginx, kApache };

// What a step's field gives the record.
enum class Field : uint8_t {
  kSkip,           // read over
  kClient,         // %h %a %{c}a $remote_addr $realip_remote_addr
  kForwardedFor,   // %{X-Forwarded-For}i $http_x_forwarded_for: its first
  kCommonTime,     // $time_local: "10/Oct/2026:13:55:36 +0200"
  kBracketedTime,  // %t: the same in brackets
  kIsoTime,        // $time_iso8601: "2026-10-10T13:55:36+02:00"
  kEpochTime,      // $msec, %{sec}t, %{msec}t, %{usec}t
  kTimePart,       // %{FORMAT}t: a strftime form, a part of one time
  kFracPart,       // %{msec_frac}t %{usec_frac}t: digits read over
  kRequest,        // %r $request: "GET /path HTTP/1.1"
  kMethod,         // %m $request_method
  kTarget,         // $request_uri: the path with its query
  kUrlPath,        // %U $uri: the path without its query
  kQuery,          // %q (with its "?") $args $query_string (without)
  kProtocol,       // %H $server_protocol
  kStatus,         // %>s %s $status
  kSize,           // %b %B %O $body_bytes_sent $bytes_sent
  kReferrer,       // %{Referer}i $http_referer
  kAgent,          // %{User-Agent}i $http_user_agent
  kHost,           // %v %V $host $server_name
};

// How the server escapes the bytes of a field.
enum class Escaping {
  kNginx,   // '"', '\' and bytes outside printable ASCII as \xHH
  kJson,    // nginx's escape=json
  kApache,  // \" \\ \xhh and \n \t ...
};

// One step: the literal text, then the field (none in the last step when
// the format ends with literal text).
struct Step {
  std::string literal;
  bool has_field = false;
  Field field = Field::kSkip;
  // Whether the field gives the record its value: a field that another one
  // wins over is read over, a time as its shape says.
  bool used = false;
  // The field lies between double quotes: it ends at the first '"' that no
  // backslash escapes.
  bool quoted = false;
  // For kTimePart: the strftime form; for kEpochTime: the unit's digits
  // after the seconds (0, 3 or 6; nginx's $msec writes "SECONDS.MMM").
  std::string time_form;
  int epoch_digits = 0;
  bool epoch_dotted = false;
};

// A compiled format string.
struct CompiledFormat {
  Syntax syntax = Syntax::kNginx;
  Escaping escaping = Escaping::kNginx;
  std::vector<Step> steps;
  // The step whose field completes the path (the request line, or the last
  // of its parts): a line that ends after it is a record.
  size_t path_step = 0;
  bool has_path = false;
  // The time is made of kTimePart and kEpochTime steps, not one field.
  bool split_time = false;
  // The format's name for the lines not in it: "nginx log_format".
  std::string name;
};

// Compiles `text`, an nginx log_format string when it holds a '$' before a
// variable name, otherwise an Apache LogFormat string. `escape` is nginx's
// escape= parameter ("default", "json" or "none"; empty for the default).
// Returns null with `*error` set to one line saying what is wrong and where
// ("unknown directive '%Z' at column 12") when the string is no format this
// program reads: an unknown Apache directive, an unclosed '{', no client or
// no time field.
std::shared_ptr<const CompiledFormat> CompileFormatString(
    std::string_view text, std::string* error, std::string_view escape = {});

// Whether `text` is a format string rather than a format's name: it holds
// a '$' or a '%'.
bool IsFormatString(std::string_view text);

// A reader of the lines of `format`.
std::unique_ptr<formats::LineReader> MakeStringReader(
    std::shared_ptr<const CompiledFormat> format);

}  // namespace la::logformat
