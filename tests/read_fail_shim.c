/* Preloaded into the program under test to make reading a log go wrong at a
 * chosen byte, as a failing disk or a rotating writer would. Reads of regular
 * files whose path contains LA_READ_FAIL_PATH (any regular file when it is
 * unset) are counted together, in bytes; the terminal and pipes are never
 * touched.
 *
 *   LA_READ_FAIL_AFTER=N      once N bytes were read, every further read of
 *                             such a file fails with EIO.
 *   LA_READ_TRUNCATE_AFTER=N  once N bytes were read, the file is truncated
 *   LA_READ_TRUNCATE_TO=M     to M bytes (once), as a copytruncate would.
 *
 * A read that would cross N returns the bytes up to N only, so that the
 * program sees the change at exactly that byte. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long fail_after = -1;
static long long truncate_after = -1;
static long long truncate_to = 0;
static const char* path_part = NULL;
static long long bytes_read = 0; /* updated with __atomic: readers may be
                                    threads */
static int truncated = 0;

static long long NumberFrom(const char* name, long long otherwise) {
  const char* text = getenv(name);
  return text && *text ? atoll(text) : otherwise;
}

__attribute__((constructor)) static void ReadSettings(void) {
  fail_after = NumberFrom("LA_READ_FAIL_AFTER", -1);
  truncate_after = NumberFrom("LA_READ_TRUNCATE_AFTER", -1);
  truncate_to = NumberFrom("LA_READ_TRUNCATE_TO", 0);
  path_part = getenv("LA_READ_FAIL_PATH");
}

/* Writes the path `fd` reads into `path`; returns 0 when `fd` is not a
 * regular file with a matching path. */
static int Matches(int fd, char* path, size_t size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  return !path_part || strstr(path, path_part) != NULL;
}

/* The bytes a read of `want` bytes from `fd` may return: `want` itself for a
 * file the shim leaves alone, fewer up to the next chosen byte, and 0 with
 * `*fail` set when reading has failed. `*counted` tells whether the bytes
 * read count. */
static size_t Allowed(int fd, size_t want, int* fail, int* counted) {
  *fail = 0;
  *counted = 0;
  if (fail_after < 0 && truncate_after < 0) return want;
  char path[PATH_MAX];
  if (!Matches(fd, path, sizeof path)) return want;
  *counted = 1;
  long long done = __atomic_load_n(&bytes_read, __ATOMIC_SEQ_CST);
  if (fail_after >= 0 && done >= fail_after) {
    *fail = 1;
    return 0;
  }
  if (truncate_after >= 0 && done >= truncate_after &&
      !__atomic_exchange_n(&truncated, 1, __ATOMIC_SEQ_CST)) {
    if (truncate(path, truncate_to) != 0) perror("read_fail_shim: truncate");
  }
  long long limit = LLONG_MAX;
  if (fail_after >= 0) limit = fail_after;
  if (truncate_after >= done && truncate_after < limit) limit = truncate_after;
  if (limit > done && (unsigned long long)(limit - done) < want) {
    want = (size_t)(limit - done);
  }
  return want;
}

static void Count(int counted, ssize_t got) {
  if (counted && got > 0) {
    __atomic_add_fetch(&bytes_read, got, __ATOMIC_SEQ_CST);
  }
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buffer, size_t n) {
  int fail, counted;
  size_t allowed = Allowed(fd, n, &fail, &counted);
  if (fail) {
    errno = EIO;
    return -1;
  }
  ssize_t got = REAL(read)(fd, buffer, allowed);
  Count(counted, got);
  return got;
}

ssize_t __read_chk(int fd, void* buffer, size_t n, size_t buffer_size) {
  (void)buffer_size;
  return read(fd, buffer, n);
}

ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
  int fail, counted;
  size_t allowed = Allowed(fd, n, &fail, &counted);
  if (fail) {
    errno = EIO;
    return -1;
  }
  ssize_t got = REAL(pread)(fd, buffer, allowed, offset);
  Count(counted, got);
  return got;
}

ssize_t pread64(int fd, void* buffer, size_t n, off64_t offset) {
  return pread(fd, buffer, n, (off_t)offset);
}

ssize_t readv(int fd, const struct iovec* parts, int count) {
  size_t want = 0;
  for (int i = 0; i < count; ++i) want += parts[i].iov_len;
  int fail, counted;
  size_t allowed = Allowed(fd, want, &fail, &counted);
  if (fail) {
    errno = EIO;
    return -1;
  }
  if (allowed == want) {
    ssize_t got = REAL(readv)(fd, parts, count);
    Count(counted, got);
    return got;
  }
  /* Up to the chosen byte only: the first part that reaches it is cut. */
  struct iovec cut[IOV_MAX];
  int n = 0;
  for (; n < count && n < IOV_MAX && allowed > 0; ++n) {
    cut[n] = parts[n];
    if (cut[n].iov_len > allowed) cut[n].iov_len = allowed;
    allowed -= cut[n].iov_len;
  }
  ssize_t got = REAL(readv)(fd, cut, n);
  Count(counted, got);
  return got;
}
