#include "formats/log_format.h"

#include "formats/line_readers.h"

namespace la::formats {
namespace {

// To read another format: add its entry here, in the order in which a tie
// of the recognition goes (after the native format, which wins every tie),
// and its reader's factory to line_readers.h.
constexpr FormatEntry kFormats[] = {
    {LogFormat::kNative, "common log", "common log", nullptr, "", "", false,
     "combined"},
    {LogFormat::kVhostCombined, "vhost_combined",
     "vhost_combined (Apache virtual hosts)", MakeVhostReader, "", "", true,
     "vhost_combined"},
    {LogFormat::kSyslog, "syslog-wrapped",
     "syslog-wrapped (web server through syslog)", MakeSyslogReader, "", "",
     true, "syslog"},
    {LogFormat::kW3c, "W3C extended", "W3C extended (IIS, CloudFront)",
     MakeW3cReader, kW3cFieldsDirective, "#", false, "w3c"},
    {LogFormat::kCaddy, "Caddy JSON", "Caddy JSON (access log)",
     MakeCaddyReader, "", "", false, "caddy"},
    {LogFormat::kNginxIso, "nginx ISO 8601",
     "nginx ISO 8601 (combined, $time_iso8601)", MakeNginxIsoReader, "", "",
     false, "nginx-iso8601"},
    {LogFormat::kAlb, "AWS ALB", "AWS ALB (Application Load Balancer)",
     MakeAlbReader, "", "", false, "alb"},
    {LogFormat::kElb, "AWS ELB", "AWS ELB (classic load balancer)",
     MakeElbReader, "", "", false, "elb"},
    {LogFormat::kS3, "AWS S3", "AWS S3 (server access log)", MakeS3Reader, "",
     "", false, "s3"},
    {LogFormat::kCloudStorage, "Google Cloud Storage",
     "Google Cloud Storage (usage log)", MakeCloudStorageReader, "",
     kCloudStorageHeader, false, "cloudstorage"},
    {LogFormat::kSquid, "Squid", "Squid (native access log)", MakeSquidReader,
     "", "", false, "squid"},
};

}  // namespace

std::span<const FormatEntry> Formats() { return kFormats; }

const FormatEntry& EntryOf(LogFormat format) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == format) return entry;
  }
  return kFormats[0];
}

}  // namespace la::formats
