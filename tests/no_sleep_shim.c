/* Preloaded into the program under test so that its pauses (2 and 3 seconds
 * after status lines and listed visits) return at once and the end-to-end
 * tests stay fast. Every sleep call returns success without sleeping. When
 * LA_SLEEP_LOG names a file, each pause asked for is appended to it as its
 * milliseconds and a line feed, so that a test can tell which pauses the
 * program took. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void Record(long long milliseconds) {
  const char* log = getenv("LA_SLEEP_LOG");
  if (log == NULL || *log == '\0') return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", milliseconds);
  if (n > 0) {
    ssize_t ignored = write(fd, line, (size_t)n);
    (void)ignored;
  }
  close(fd);
}

static long long Milliseconds(const struct timespec* t) {
  return t ? (long long)t->tv_sec * 1000 + t->tv_nsec / 1000000 : 0;
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  Record(Milliseconds(request));
  if (remaining) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
  (void)clock;
  (void)flags;
  Record(Milliseconds(request));
  if (remaining) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}

int usleep(useconds_t microseconds) {
  Record(microseconds / 1000);
  return 0;
}

unsigned int sleep(unsigned int seconds) {
  Record((long long)seconds * 1000);
  return 0;
}
