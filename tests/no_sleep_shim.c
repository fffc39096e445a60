/* Preloaded into the program under test so that its pauses (2 and 3 seconds
 * after status lines and listed visits) return at once and the end-to-end
 * tests stay fast. Every sleep call returns success without sleeping. */
#define _GNU_SOURCE
#include <time.h>
#include <unistd.h>

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  (void)request;
  if (remaining) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
  (void)clock;
  (void)flags;
  (void)request;
  if (remaining) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}

int usleep(useconds_t microseconds) {
  (void)microseconds;
  return 0;
}

unsigned int sleep(unsigned int seconds) {
  (void)seconds;
  return 0;
}
