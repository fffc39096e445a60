// Runs the real program to its end with a script piped in as its keyboard
// and its output in files, as a shell script would run it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "testing/temp_dir.h"

namespace la {

struct PipedRun {
  int status = -1;  // the exit status, -1 when the program did not exit
  std::string out;  // standard output, when it went to a file in the folder
  std::string err;  // standard error, likewise
};

struct PipedRunOptions {
  std::vector<std::string> args = {};  // after the program name
  // Where standard output and standard error go, relative to the folder;
  // one file for both when the names are the same.
  std::string out_path = "stdout.txt";
  std::string err_path = "stderr.txt";
};

// Runs the program in `dir` with `script` piped in as its keyboard. The
// pauses it asks for are recorded in the file "pauses" (see no_sleep_shim.c).
inline PipedRun RunPiped(const TempDir& dir, const std::string& script,
                         const PipedRunOptions& options = {}) {
  int keyboard[2];
  if (pipe(keyboard) != 0) return PipedRun{};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(keyboard[0], 0);
    close(keyboard[0]);
    close(keyboard[1]);
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int out =
        open(options.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.err_path == options.out_path
                        ? out
                        : open(options.err_path.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    SetTestEnvironment();
    setenv("LA_SLEEP_LOG", "pauses", 1);
    alarm(30);  // the last resort against a hang
    std::vector<std::string> args = options.args;
    std::vector<char*> argv = {const_cast<char*>(LA_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(LA_BINARY, argv.data());
    _exit(127);
  }
  close(keyboard[0]);
  const ssize_t written = write(keyboard[1], script.data(), script.size());
  EXPECT_EQ(written, static_cast<ssize_t>(script.size()));
  close(keyboard[1]);
  int status = -1;
  waitpid(pid, &status, 0);
  PipedRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A device such as /dev/full is not read back.
  if (options.out_path.front() != '/') run.out = dir.Read(options.out_path);
  if (options.err_path.front() != '/') run.err = dir.Read(options.err_path);
  return run;
}

}  // namespace la
