// Writes the records of a common/combined log in the formats of other
// servers, for the tests and the benchmarks: the same requests, so that a
// command run on each written log can be compared with the same command run
// on the common-format one.
//
// Only well-formed lines are taken: a first token that does not begin with
// "anon-", then exactly two more tokens and the time in brackets, which
// parses; a request of a method, a path that begins with one "/" and has no
// space, and a protocol. The reference is those lines with their times in
// UTC (+0000), otherwise as they were.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace la::convert {

enum class Target {
  kReference,     // the well-formed lines, their times in UTC
  kVhost,         // "www.example.net:443 " before the reference line
  kSyslog,        // "Mar  1 00:00:00 web1 nginx[812]: " before it (RFC 3164)
  kSyslogPri,     // "<190>Mar  1 00:00:00 web1 nginx: " before it
  kSyslog5424,    // "<190>1 2024-03-01T00:00:00.000000+00:00 web1 nginx ..."
  kRsyslog,       // "2024-03-01T00:00:00.000000+00:00 web1 nginx: " before it
  kW3c,           // IIS's default columns, with its header lines
  kCaddy,         // Caddy's JSON access log
  kAlb,           // AWS Application Load Balancer
  kElb,           // AWS classic Elastic Load Balancer
  kS3,            // AWS S3 server access log
  kNginxIso,      // combined, with nginx's $time_iso8601 in the brackets
  kSquid,         // Squid's native access log
  kCloudStorage,  // Google Cloud Storage usage log, with its header
  // Lines that format strings describe (see FormatStringOf), read with
  // --log-format:
  kNginxString,   // nginx: an ISO 8601 time, the request's parts, the
                  // forwarded addresses and $request_time after the rest
  kApacheString,  // Apache: a split time with milliseconds, %D at the end
};

// The --log-format string of a target that format strings describe; empty
// for the others.
std::string_view FormatStringOf(Target target);

// The target called `name` (reference, vhost, syslog, syslog-pri,
// syslog5424, rsyslog, w3c, caddy, alb, elb, s3, nginx-iso8601, squid,
// cloudstorage, nginx-string, apache-string).
std::optional<Target> TargetNamed(std::string_view name);

struct Options {
  // For kW3c: after this many records, a restart writes the header again
  // with the columns in another order (0: never).
  long long w3c_restart_after = 0;
  // For kReference: the referrer, or the referrer and the user agent, left
  // out ("-"), as a format that does not write them gives the records.
  bool without_referrer = false;
  bool without_agent = false;
};

// Writes the well-formed lines of the log `in` to `out` in `target`. Returns
// the number of records written.
long long ConvertLog(std::istream& in, std::ostream& out, Target target,
                     const Options& options = {});

// The same for a log held in a string.
std::string ConvertText(std::string_view log, Target target,
                        const Options& options = {});

}  // namespace la::convert
