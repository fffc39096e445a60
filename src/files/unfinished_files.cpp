#include "files/unfinished_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace la {
namespace {

// Temporary names: "." and the target's name, ".la-", and random letters
// and digits, so that a file left behind tells what it was written for and
// the next replacement of its target finds it.
constexpr char kTemporaryInfix[] = ".la-";
constexpr size_t kTemporaryRandomBytes = 6;
constexpr size_t kLongestTemporaryTarget =
    NAME_MAX - 1 - (sizeof kTemporaryInfix - 1) - kTemporaryRandomBytes;

// Whether `name` is a temporary name that begins with `prefix`.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporaryRandomBytes ||
      !name.starts_with(prefix)) {
    return false;
  }
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
  });
}

// Removes `name` in `folder_fd` when it is a regular file that nobody holds
// locked; a writer holds its temporary file locked while it lives.
void RemoveIfUnlocked(int folder_fd, const std::string& name) {
  struct stat by_name;
  if (::fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(by_name.st_mode)) {
    return;
  }
  // A read lock conflicts with the writer's lock as well; a file that may
  // not be read is tried for writing.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  short type = F_RDLCK;
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) {
    type = F_WRLCK;
    fd = ::openat(folder_fd, name.c_str(), O_WRONLY | kFlags);
  }
  if (fd < 0) return;
  // The name must still denote the file locked.
  if (LockWholeFile(fd, type) == 0 && NameDenotes(folder_fd, name, fd)) {
    ::unlinkat(folder_fd, name.c_str(), 0);
  }
  ::close(fd);
}

// The named temporary files that exist while their outputs are unfinished,
// for the signal handlers to remove. A slot is free, being filled, or holds a
// file; a handler reads only a slot that holds one. The program writes one or
// two replacing files at a time.
constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotHoldsFile = 2;
struct UnfinishedFile {
  std::atomic<int> state{kSlotFree};
  int folder_fd = -1;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
UnfinishedFile unfinished_files[8];

}  // namespace

std::string TemporaryNamePrefix(std::string_view target) {
  if (target.size() > kLongestTemporaryTarget) {
    // Cut before the character the cut would fall in: back over at most
    // three UTF-8 continuation bytes.
    size_t cut = kLongestTemporaryTarget;
    for (int back = 0; back < 3 && cut > 0 &&
                       (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80;
         ++back) {
      --cut;
    }
    target = target.substr(0, cut);
  }
  std::string prefix = ".";
  prefix += target;
  prefix += kTemporaryInfix;
  return prefix;
}

std::string TemporaryName(std::string_view target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = TemporaryNamePrefix(target);
  for (size_t i = 0; i < kTemporaryRandomBytes; ++i) {
    name += kLetters[random() % (sizeof kLetters - 1)];
  }
  return name;
}

int LockWholeFile(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool NameDenotes(int folder_fd, const std::string& name, int fd) {
  struct stat by_fd;
  struct stat by_name;
  return ::fstat(fd, &by_fd) == 0 &&
         ::fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

void RemoveLeftoversOf(int folder_fd, std::string_view target) {
  const std::string prefix = TemporaryNamePrefix(target);
  const int listing_fd =
      ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* folder = ::fdopendir(listing_fd);
  if (folder == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(folder)) {
    if (IsTemporaryName(entry->d_name, prefix)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  ::closedir(folder);
  for (const std::string& name : leftovers) RemoveIfUnlocked(folder_fd, name);
}

int RegisterUnfinished(int folder_fd, const std::string& name) {
  for (int slot = 0; slot < static_cast<int>(std::size(unfinished_files));
       ++slot) {
    UnfinishedFile& file = unfinished_files[slot];
    int expected = kSlotFree;
    if (!file.state.compare_exchange_strong(expected, kSlotFilling)) continue;
    file.folder_fd = folder_fd;
    const size_t length = std::min<size_t>(name.size(), NAME_MAX);
    std::memcpy(file.name, name.data(), length);
    file.name[length] = '\0';
    file.state.store(kSlotHoldsFile, std::memory_order_release);
    return slot;
  }
  return -1;
}

void UnregisterUnfinished(int slot) {
  if (slot >= 0) unfinished_files[slot].state.store(kSlotFree);
}

void RemoveUnfinishedFiles() {
  for (UnfinishedFile& file : unfinished_files) {
    if (file.state.load(std::memory_order_acquire) == kSlotHoldsFile) {
      ::unlinkat(file.folder_fd, file.name, 0);
    }
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int LinkIn(int fd, int folder_fd, const std::string& name) {
  char own_path[32];
  std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, own_path, folder_fd, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  // Without /proc: the descriptor itself, which needs more privileges.
  if (::linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

}  // namespace la
