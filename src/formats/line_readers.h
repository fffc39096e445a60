// Internal to the formats: the line readers the format table makes, one
// factory for each format other than the native one, each defined in its
// reader's own file, and what the table takes from a reader besides.
#pragma once

#include <memory>
#include <string_view>

#include "formats/log_format.h"

namespace la::formats {

// Apache's vhost_combined: "HOST:PORT " before a common or combined line.
std::unique_ptr<LineReader> MakeVhostReader();
// A common or combined line after a syslog prefix.
std::unique_ptr<LineReader> MakeSyslogReader();
// W3C extended, its columns named by a kW3cFieldsDirective line.
std::unique_ptr<LineReader> MakeW3cReader();
// Caddy's JSON access log, one object a line.
std::unique_ptr<LineReader> MakeCaddyReader();
// AWS's Application Load Balancer (ALB) and classic load balancer (ELB).
std::unique_ptr<LineReader> MakeAlbReader();
std::unique_ptr<LineReader> MakeElbReader();
// nginx's combined layout with an ISO 8601 time in the brackets.
std::unique_ptr<LineReader> MakeNginxIsoReader();
// Whether `line` begins as a common-format line (HasCommonHead) whose
// brackets begin with an ISO 8601 date ("[2023-"): a line of that layout,
// which the common format does not read.
bool HasIsoTimeBracket(std::string_view line);
// AWS S3 server access logs.
std::unique_ptr<LineReader> MakeS3Reader();
// Google Cloud Storage usage logs (CSV after a kCloudStorageHeader line).
std::unique_ptr<LineReader> MakeCloudStorageReader();
// Squid's native access log.
std::unique_ptr<LineReader> MakeSquidReader();

// The W3C directive that names the columns of the lines after it.
inline constexpr std::string_view kW3cFieldsDirective = "#Fields:";

// What the header line of a Google Cloud Storage usage log begins with.
inline constexpr std::string_view kCloudStorageHeader = "\"time_micros\"";

}  // namespace la::formats
