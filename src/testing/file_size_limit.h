// Limits the size of the files this process writes while the object lives,
// so that writes past the limit fail with EFBIG: a stand-in for a full disk
// that also works for root. SIGXFSZ keeps whatever disposition the process
// has: the file layer itself ignores it, as the program does.
#pragma once

#include <sys/resource.h>

#include <stdexcept>

namespace la {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
      throw std::runtime_error("getrlimit failed");
    }
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      throw std::runtime_error("setrlimit failed");
    }
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_;
};

}  // namespace la
