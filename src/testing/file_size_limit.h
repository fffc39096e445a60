// Limits the size of the files this process writes while the object lives,
// so that writes past the limit fail with EFBIG: a stand-in for a full disk
// that also works for root. SIGXFSZ is ignored meanwhile, so the failing
// write returns an error instead of ending the test program.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace la {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
      throw std::runtime_error("getrlimit failed");
    }
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::signal(SIGXFSZ, saved_handler_);
      throw std::runtime_error("setrlimit failed");
    }
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_;
  void (*saved_handler_)(int);
};

}  // namespace la
