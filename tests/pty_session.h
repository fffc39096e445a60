// Runs the real program in a pseudo-terminal for end-to-end tests: the test
// types bytes as a keyboard would and reads the screen through a small
// terminal emulator. Every wait is bounded, and the program is killed when
// the session goes, so a hang fails the test instead of blocking the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/vt_screen.h"

namespace la {

// The prompt as its row reads on the screen, without the trailing space the
// program writes after it.
inline const std::string kPromptOnScreen =
    "ip or user or /item (file/clean/report/help/exit)";

// Milliseconds on the monotonic clock.
inline long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The environment every run of the program under test gets: its sleeps
// return at once, and a sanitizer build does not object to the preload.
inline void SetTestEnvironment() {
  setenv("LD_PRELOAD", LA_NO_SLEEP_SHIM, 1);
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = getenv("ASAN_OPTIONS"))
    asan = std::string(old) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("TERM", "xterm", 1);
}

class PtySession {
 public:
  struct Options {
    int width = 80;
    int height = 25;
    bool ignore_hangup = false;  // start the program as nohup would
    // Preloaded besides the shim that skips sleeps, e.g. LA_READ_FAIL_SHIM.
    std::string preload = {};
    // Further environment variables of the program, as {name, value}.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Standard output goes to a pipe the test reads with WaitForPipedText()
    // instead of the terminal; the keyboard stays the terminal.
    bool output_to_pipe = false;
    // When set, standard output goes to this file (created or emptied,
    // relative to the program's folder) instead of the terminal.
    std::string output_file = {};
    // RLIMIT_FSIZE of the program, with SIGXFSZ at its default, as a shell
    // with "ulimit -f" gives them.
    rlim_t file_size_limit = RLIM_INFINITY;
    std::vector<std::string> args = {};  // after the program name
    // When set, standard input is a pipe that carries these bytes and then
    // ends, instead of the terminal.
    std::optional<std::string> piped_keys = {};
  };

  // Starts the program in `dir` on a new terminal.
  PtySession(const std::string& dir, Options options)
      : screen_(options.width, options.height) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(options.width);
    size.ws_row = static_cast<unsigned short>(options.height);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &modes_at_start_);
    int output_pipe[2] = {-1, -1};
    if (options.output_to_pipe && pipe(output_pipe) != 0) return;
    int keys[2] = {-1, -1};
    if (options.piped_keys && pipe(keys) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      if (options.piped_keys) {
        dup2(keys[0], 0);
        close(keys[0]);
        close(keys[1]);
      } else {
        dup2(slave_, 0);
      }
      dup2(options.output_to_pipe ? output_pipe[1] : slave_, 1);
      dup2(slave_, 2);
      close(master_);
      if (slave_ > 2) close(slave_);
      if (options.output_to_pipe) {
        close(output_pipe[0]);
        close(output_pipe[1]);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!options.output_file.empty()) {
        int out = open(options.output_file.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(126);
        dup2(out, 1);
        close(out);
      }
      rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (options.file_size_limit != RLIM_INFINITY) {
        rlimit size = {options.file_size_limit, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &size);
        signal(SIGXFSZ, SIG_DFL);
      }
      if (options.ignore_hangup) signal(SIGHUP, SIG_IGN);
      SetTestEnvironment();
      if (!options.preload.empty()) {
        const std::string both =
            std::string(LA_NO_SLEEP_SHIM) + ":" + options.preload;
        setenv("LD_PRELOAD", both.c_str(), 1);
      }
      for (const auto& [name, value] : options.environment) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      alarm(kChildLifeSeconds);  // the last resort against a hang
      std::vector<char*> argv = {const_cast<char*>(LA_BINARY)};
      for (std::string& arg : options.args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(LA_BINARY, argv.data());
      _exit(127);
    }
    if (options.piped_keys) {
      close(keys[0]);
      const std::string& script = *options.piped_keys;
      ssize_t ignored = write(keys[1], script.data(), script.size());
      (void)ignored;
      close(keys[1]);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
    if (options.output_to_pipe) {
      close(output_pipe[1]);
      output_pipe_ = output_pipe[0];
      fcntl(output_pipe_, F_SETFL, O_NONBLOCK);
    }
  }
  explicit PtySession(const std::string& dir) : PtySession(dir, Options()) {}

  ~PtySession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    CloseOutputPipe();
  }

  bool Started() const { return pid_ > 0; }

  // Sends `bytes` as typed keys.
  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads the program's output until `done(screen)` holds; false when it
  // does not within `timeout_ms`.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done,
               int timeout_ms = kWaitMs) {
    long long deadline = MonotonicMs() + timeout_ms;
    while (true) {
      ReadOutput(0);
      if (done(screen_)) return true;
      long long left = deadline - MonotonicMs();
      if (left <= 0) return false;
      ReadOutput(static_cast<int>(std::min(left, 50LL)));
    }
  }
  // Waits until row `row` (0-based) reads `text`.
  bool WaitForRow(int row, const std::string& text) {
    return WaitFor(
        [&](const VtScreen& screen) { return screen.RowText(row) == text; });
  }
  // Waits until `text` has been on the screen, now or before a clear.
  bool WaitForShown(const std::string& text) {
    return WaitFor([&](const VtScreen& screen) {
      if (screen.Text().find(text) != std::string::npos) return true;
      for (const std::string& past : screen.ClearedScreens()) {
        if (past.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  // Waits for the program to end and returns its wait status, or -1 when it
  // does not end within `timeout_ms` (it is then killed).
  int WaitForExit(int timeout_ms = kWaitMs) {
    long long deadline = MonotonicMs() + timeout_ms;
    while (MonotonicMs() < deadline) {
      ReadOutput(20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        ReadOutput(0);
        return status;
      }
    }
    return -1;
  }

  // Gives the terminal a new size, as when its window is resized (the
  // program gets SIGWINCH).
  void Resize(int width, int height) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(master_, TIOCSWINSZ, &size);
    screen_.Resize(width, height);
  }

  // Closes the terminal's master side, as when its window is closed.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // With output_to_pipe: waits until the output read from the pipe so far
  // contains `text`; false when it does not within `timeout_ms`.
  bool WaitForPipedText(const std::string& text, int timeout_ms = kWaitMs) {
    long long deadline = MonotonicMs() + timeout_ms;
    while (piped_output_.find(text) == std::string::npos) {
      long long left = deadline - MonotonicMs();
      if (output_pipe_ < 0 || left <= 0) return false;
      pollfd ready = {output_pipe_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(std::min(left, 50LL))) <= 0) {
        continue;
      }
      char buffer[4096];
      ssize_t n = read(output_pipe_, buffer, sizeof buffer);
      if (n == 0) return false;
      if (n > 0) piped_output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Closes the test's end of the output pipe: the program's next write to
  // standard output finds no reader.
  void CloseOutputPipe() {
    if (output_pipe_ >= 0) close(output_pipe_);
    output_pipe_ = -1;
  }

  pid_t Pid() const { return pid_; }
  const VtScreen& Screen() const { return screen_; }
  const std::string& Output() const { return output_; }
  const termios& ModesAtStart() const { return modes_at_start_; }
  termios Modes() const {
    termios modes = {};
    tcgetattr(slave_, &modes);
    return modes;
  }

 private:
  static constexpr int kWaitMs = 10000;
  static constexpr unsigned kChildLifeSeconds = 30;

  void ReadOutput(int timeout_ms) {
    if (master_ < 0) return;
    pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int output_pipe_ = -1;
  std::string piped_output_;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios modes_at_start_ = {};
  VtScreen screen_;
  std::string output_;
};

}  // namespace la
