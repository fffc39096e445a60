// convert_log TARGET [--w3c-restart-after N] [--without-referrer]
//             [--without-agent] < LOG > CONVERTED
// Writes the well-formed lines of a common/combined log in another
// server's format (see log_convert.h); TARGET is reference, vhost, syslog,
// syslog-pri, syslog5424, rsyslog, w3c, caddy, alb, elb, s3,
// nginx-iso8601, squid or cloudstorage. The last two options write the
// reference without the referrer, or the user agent, as the records of a
// format that does not write them are.
#include <cstdlib>
#include <iostream>
#include <string>

#include "convert/log_convert.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::optional<la::convert::Target> target =
      argc >= 2 ? la::convert::TargetNamed(argv[1]) : std::nullopt;
  la::convert::Options options;
  bool usable = target.has_value();
  for (int i = 2; i < argc && usable; ++i) {
    const std::string option = argv[i];
    if (option == "--w3c-restart-after" && i + 1 < argc) {
      options.w3c_restart_after = std::atoll(argv[++i]);
    } else if (option == "--without-referrer") {
      options.without_referrer = true;
    } else if (option == "--without-agent") {
      options.without_agent = true;
    } else {
      usable = false;
    }
  }
  if (!usable) {
    std::cerr << "usage: convert_log reference|vhost|syslog|syslog-pri|"
                 "syslog5424|rsyslog|w3c|caddy|alb|elb|s3|nginx-iso8601|"
                 "squid|cloudstorage|nginx-string|apache-string "
                 "[--w3c-restart-after N] "
                 "[--without-referrer] [--without-agent] < LOG > CONVERTED\n";
    return 2;
  }
  std::cerr << la::convert::ConvertLog(std::cin, std::cout, *target, options)
            << " records written\n";
  return 0;
}
