#include "formats/log_format.h"

#include "formats/common_line.h"

namespace la::formats {
namespace {

// To read another format: add its entry here, in the order in which a tie
// of the recognition goes (after the native format, which wins every tie).
constexpr FormatEntry kFormats[] = {
    {LogFormat::kNative, "common log", "common log", nullptr, "", nullptr},
    {LogFormat::kVhostCombined, "vhost_combined",
     "vhost_combined (Apache virtual hosts)", MakeVhostReader, "",
     AfterHostPort},
    {LogFormat::kSyslog, "syslog-wrapped",
     "syslog-wrapped (web server through syslog)", MakeSyslogReader, "",
     AfterSyslogHeader},
    {LogFormat::kW3c, "W3C extended", "W3C extended (IIS, CloudFront)",
     MakeW3cReader, kW3cFieldsDirective, nullptr},
    {LogFormat::kCaddy, "Caddy JSON", "Caddy JSON (access log)",
     MakeCaddyReader, "", nullptr},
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
