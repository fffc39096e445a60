/*
 * Tells streams from other names by file type, and waits on a descriptor with poll.
 */
#include "stream/stream_name.h"

#include <poll.h>
#include <sys/stat.h>

namespace la {

bool IsStreamName(const std::string& name) {
  if (name == kStandardInputName) return true;
  struct stat info;
  if (name.empty() || ::stat(name.c_str(), &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
         S_ISCHR(info.st_mode);
}

bool WaitReadable(int fd, int timeout_ms) {
  struct pollfd one = {fd, POLLIN, 0};
  // A hang-up counts as an event too, so a pipe's end gives true; a timeout (0) and a failure (-1)
  // both give false.
  return ::poll(&one, 1, timeout_ms) > 0;
}

}  // namespace la
