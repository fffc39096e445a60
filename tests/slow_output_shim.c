/* Preloaded into the program under test by end-to-end tests that need to
 * catch it in the middle of writing an output file, or to run it as on a
 * file system without files that have no name.
 *
 * LA_SLOW_OUTPUT_BYTES_PER_SECOND=N: every write to a regular file other
 * than standard input, output and error first waits as long as its bytes
 * take at N bytes a second, and writes at most 64 KiB at a time.
 * LA_NO_NAMELESS_FILES=1: opening with O_TMPFILE fails with EOPNOTSUPP. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kMaxBytesPerCall = 64 * 1024 };

static long long BytesPerSecond(void) {
  static long long rate = -1;
  if (rate < 0) {
    const char* text = getenv("LA_SLOW_OUTPUT_BYTES_PER_SECOND");
    rate = text ? atoll(text) : 0;
  }
  return rate;
}

/* Waits for `bytes` to a slowed file and returns how many to write now. */
static size_t Throttle(int fd, size_t bytes) {
  struct stat info;
  long long rate = BytesPerSecond();
  if (rate <= 0 || fd <= 2 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return bytes;
  if (bytes > kMaxBytesPerCall) bytes = kMaxBytesPerCall;
  long long nanoseconds = (long long)bytes * 1000000000LL / rate;
  struct timespec wait = {nanoseconds / 1000000000LL,
                          nanoseconds % 1000000000LL};
  /* The sleep functions may be the no-sleep shim's: ask the kernel. */
  while (syscall(SYS_nanosleep, &wait, &wait) != 0 && errno == EINTR) {
  }
  return bytes;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* data, size_t bytes) {
  return REAL(write)(fd, data, Throttle(fd, bytes));
}

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t offset) {
  return REAL(pwrite)(fd, data, Throttle(fd, bytes), offset);
}

ssize_t pwrite64(int fd, const void* data, size_t bytes, off64_t offset) {
  return REAL(pwrite64)(fd, data, Throttle(fd, bytes), offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += pieces[i].iov_len;
  Throttle(fd, bytes);
  return REAL(writev)(fd, pieces, count);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out,
                        off64_t* out_offset, size_t bytes, unsigned flags) {
  return REAL(copy_file_range)(in, in_offset, out, out_offset,
                               Throttle(out, bytes), flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t bytes) {
  return REAL(sendfile)(out, in, offset, Throttle(out, bytes));
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t bytes) {
  return REAL(sendfile64)(out, in, offset, Throttle(out, bytes));
}

ssize_t splice(int in, off64_t* in_offset, int out, off64_t* out_offset,
               size_t bytes, unsigned flags) {
  return REAL(splice)(in, in_offset, out, out_offset, Throttle(out, bytes),
                      flags);
}

static int Nameless(int flags) {
  const char* refuse = getenv("LA_NO_NAMELESS_FILES");
  return (flags & O_TMPFILE) == O_TMPFILE && refuse && *refuse == '1';
}

/* The mode argument exists only with O_CREAT or O_TMPFILE. */
static mode_t ModeOf(int flags, va_list arguments) {
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
    return va_arg(arguments, mode_t);
  return 0;
}

#define OPEN_SHIM(name, ...)                     \
  {                                              \
    va_list arguments;                           \
    va_start(arguments, flags);                  \
    mode_t mode = ModeOf(flags, arguments);      \
    va_end(arguments);                           \
    if (Nameless(flags)) {                       \
      errno = EOPNOTSUPP;                        \
      return -1;                                 \
    }                                            \
    return REAL(name)(__VA_ARGS__, flags, mode); \
  }

int open(const char* path, int flags, ...)
    OPEN_SHIM(open, path) int open64(const char* path, int flags, ...)
        OPEN_SHIM(open64, path) int openat(int folder, const char* path,
                                           int flags, ...)
            OPEN_SHIM(openat, folder, path) int openat64(int folder,
                                                         const char* path,
                                                         int flags, ...)
                OPEN_SHIM(openat64, folder, path)
