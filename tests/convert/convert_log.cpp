// convert_log TARGET [--w3c-restart-after N] < LOG > CONVERTED
// Writes the well-formed lines of a common/combined log in another
// server's format (see log_convert.h); TARGET is reference, vhost, syslog,
// syslog-pri, syslog5424, rsyslog, w3c, caddy, alb, elb, s3,
// nginx-iso8601, squid or cloudstorage.
#include <cstdlib>
#include <iostream>
#include <string>

#include "convert/log_convert.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::optional<la::convert::Target> target =
      argc >= 2 ? la::convert::TargetNamed(argv[1]) : std::nullopt;
  la::convert::Options options;
  if (argc == 4 && std::string(argv[2]) == "--w3c-restart-after") {
    options.w3c_restart_after = std::atoll(argv[3]);
  }
  if (!target || (argc != 2 && argc != 4)) {
    std::cerr << "usage: convert_log reference|vhost|syslog|syslog-pri|"
                 "syslog5424|rsyslog|w3c|caddy|alb|elb|s3|nginx-iso8601|"
                 "squid|cloudstorage "
                 "[--w3c-restart-after N] "
                 "< LOG > CONVERTED\n";
    return 2;
  }
  std::cerr << la::convert::ConvertLog(std::cin, std::cout, *target, options)
            << " records written\n";
  return 0;
}
