// Files being written that are not complete yet. A replacing output is
// written to a file without a name, or, where the file system has none, to a
// temporary file named after its target; it takes the target's name only
// once complete. This layer names those temporary files, keeps the registry
// of the ones that exist for the signal handlers to remove, removes what
// writers killed by SIGKILL left behind, and links a file without a name in.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

namespace la {

// The start of the name of the temporary file that stands in for `target`
// (a name in a folder) while it is written, where a file cannot be without
// a name: "." and `target` and ".la-"; six random letters and digits follow.
// A target too long for the whole to fit in NAME_MAX (255) bytes is cut
// short, before the UTF-8 character the cut would fall in.
std::string TemporaryNamePrefix(std::string_view target);

// A new temporary name for `target`: TemporaryNamePrefix(target) and six
// random letters and digits.
std::string TemporaryName(std::string_view target);

// Takes a lock of `type` (F_RDLCK or F_WRLCK) on the whole file open as `fd`,
// for as long as this open file description lasts. Returns 0 or the error
// number: EAGAIN when another open of the file holds a lock that conflicts.
int LockWholeFile(int fd, short type);

// Whether `name` in the folder open as `folder_fd` (not followed when it is a
// symbolic link) is the file open as `fd`.
bool NameDenotes(int folder_fd, const std::string& name, int fd);

// Removes the temporary files for `target` in the folder open as `folder_fd`
// that earlier writes left behind (a process killed by SIGKILL, say) and
// that no live writer holds locked. Temporary names of the older form
// ".la-XXXXXX", which do not tell their target, are left alone.
void RemoveLeftoversOf(int folder_fd, std::string_view target);

// Registers the temporary file `name` in `folder_fd` for
// RemoveUnfinishedFiles(). Returns its slot, or -1 when all are taken (the
// program writes one or two replacing files at a time).
// REQUIRES: signals are held (SignalsHeld) from the file's creation on.
int RegisterUnfinished(int folder_fd, const std::string& name);

// Forgets the registration in `slot` (-1: none).
void UnregisterUnfinished(int slot);

// Removes the registered temporary files of every unfinished replacing
// output. Async-signal-safe: the handlers of the signals that end the
// program call it.
void RemoveUnfinishedFiles();

// Blocks the signals in this thread while it lives, so that no handler runs
// between a temporary file's creation and its registration.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Gives the file without a name open as `fd` the name `name` in `folder_fd`.
// Returns 0 or the error number: EEXIST when the name is taken.
int LinkIn(int fd, int folder_fd, const std::string& name);

}  // namespace la
