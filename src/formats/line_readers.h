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
// AWS S3 server access logs.
std::unique_ptr<LineReader> MakeS3Reader();

// The W3C directive that names the columns of the lines after it.
inline constexpr std::string_view kW3cFieldsDirective = "#Fields:";

}  // namespace la::formats
