#include "console/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "console/key_decoder.h"
#include "console/terminal_writer.h"

namespace la {
namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;

// How long the bytes of one escape sequence may take to arrive; an Escape
// with nothing after it for this long is the Escape key.
constexpr int64_t kEscapeWaitMs = 50;
// PollKey asks the terminal at most this often; in between it only looks at
// bytes already read. The clean command polls after every record.
constexpr int64_t kPollIntervalMs = 10;

// 128 + SIGPIPE.
constexpr int kBrokenPipeStatus = 141;
// Standard output could not be written for another reason than a broken pipe.
constexpr int kOutputFailedStatus = 1;

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";

// What the signal handlers need to put the terminal back. Signal handlers
// cannot reach the console object, so this one record lives at file scope;
// only async-signal-safe calls use it.
struct SavedTerminal {
  termios original;
  termios raw;
  // The program's own cleanup for a signal that ends it; set before the
  // handlers are installed and cleared after they are removed.
  void (*on_fatal_signal)() = nullptr;
  volatile sig_atomic_t input_raw = 0;
  volatile sig_atomic_t output_terminal = 0;
  volatile sig_atomic_t window_changed = 0;
};
SavedTerminal saved_terminal;

// Original termios, default colours, visible cursor. Async-signal-safe.
void RestoreTerminal() {
  if (saved_terminal.output_terminal) {
    ssize_t ignored =
        ::write(kOutputFd, kRestoreSequence, sizeof kRestoreSequence - 1);
    (void)ignored;
  }
  if (saved_terminal.input_raw) {
    ::tcsetattr(kInputFd, TCSANOW, &saved_terminal.original);
  }
}

// A signal that ends the program: the program's cleanup runs and the
// terminal is restored, then the program dies of the signal as if there had
// been no handler (SA_RESETHAND put the default back).
void CleanUpAndRaise(int signal_number) {
  int saved_errno = errno;
  if (saved_terminal.on_fatal_signal != nullptr) {
    saved_terminal.on_fatal_signal();
  }
  RestoreTerminal();
  ::raise(signal_number);
  errno = saved_errno;
}

void NoteWindowChange(int) { saved_terminal.window_changed = 1; }

// After a stop and continue the shell may have reset the terminal's modes.
void ReapplyRawMode(int) {
  int saved_errno = errno;
  if (saved_terminal.input_raw) {
    ::tcsetattr(kInputFd, TCSANOW, &saved_terminal.raw);
  }
  errno = saved_errno;
}

// The signals whose default action ends the process and that can be caught.
// The real-time signals, which end it too, are added at run time. SIGXFSZ is
// missing: main() ignores it from the start, so that a file-size limit is a
// write error (EFBIG), on standard output as on the output files. SIGPIPE is
// ignored here, so that a reader that has gone is a write error (EPIPE) too.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGIO, SIGPWR,
    SIGXCPU, SIGVTALRM, SIGPROF, SIGSTKFLT,
    // Faults, handled even when the program was started with them ignored.
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

bool IsFault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
      return true;
    default:
      return false;
  }
}

// The dispositions the console replaced, to put back when it goes.
struct SignalDispositions {
  struct sigaction original[NSIG];
  bool replaced[NSIG] = {};
};

void Handle(int signal_number, void (*handler)(int), int flags,
            SignalDispositions& dispositions) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // One handler at a time; the signal itself stays open for the raise.
  sigfillset(&action.sa_mask);
  sigdelset(&action.sa_mask, signal_number);
  if (::sigaction(signal_number, &action,
                  &dispositions.original[signal_number]) == 0) {
    dispositions.replaced[signal_number] = true;
  }
}

// Installs the handlers. A signal that ends the program and that it was
// started with ignored (nohup, a background job) stays ignored.
void InstallSignalHandlers(SignalDispositions& dispositions) {
  auto handle_ending = [&](int signal_number) {
    struct sigaction current;
    if (::sigaction(signal_number, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_IGN && !IsFault(signal_number)) return;
    Handle(signal_number, CleanUpAndRaise, SA_RESETHAND | SA_NODEFER,
           dispositions);
  };
  for (int signal_number : kEndingSignals) handle_ending(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    handle_ending(signal_number);
  }
  Handle(SIGPIPE, SIG_IGN, 0, dispositions);
  Handle(SIGWINCH, NoteWindowChange, SA_RESTART, dispositions);
  Handle(SIGCONT, ReapplyRawMode, SA_RESTART, dispositions);
}

void UninstallSignalHandlers(const SignalDispositions& dispositions) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (dispositions.replaced[signal_number]) {
      ::sigaction(signal_number, &dispositions.original[signal_number],
                  nullptr);
    }
  }
}

int64_t NowMs(clockid_t clock) {
  timespec now;
  ::clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

struct WindowSize {
  int width = 80;
  int height = 25;
};

WindowSize SizeOfTerminal(int fd) {
  WindowSize size;
  winsize window = {};
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0) {
    if (window.ws_col > 0) size.width = window.ws_col;
    if (window.ws_row > 0) size.height = window.ws_row;
  }
  return size;
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(bool input_terminal, bool output_terminal, WindowSize size,
                  void (*on_fatal_signal)())
      : input_terminal_(input_terminal),
        output_terminal_(output_terminal),
        writer_(kOutputFd, output_terminal, size.width, size.height) {
    if (input_terminal_ &&
        ::tcgetattr(kInputFd, &saved_terminal.original) == 0) {
      termios raw = saved_terminal.original;
      raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
      raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      saved_terminal.raw = raw;
      if (::tcsetattr(kInputFd, TCSANOW, &raw) == 0) {
        saved_terminal.input_raw = 1;
      }
    }
    saved_terminal.output_terminal = output_terminal_ ? 1 : 0;
    saved_terminal.on_fatal_signal = on_fatal_signal;
    // Also without a terminal: the handlers run the program's cleanup.
    InstallSignalHandlers(original_signals_);
  }

  ~TerminalConsole() override {
    writer_.Flush();
    RestoreTerminal();
    saved_terminal.input_raw = 0;
    saved_terminal.output_terminal = 0;
    UninstallSignalHandlers(original_signals_);
    saved_terminal.on_fatal_signal = nullptr;
  }

  void Write(std::string_view bytes) override {
    CheckWindowSize();
    writer_.Write(bytes);
    EndIfOutputFailed();
  }
  void EndLine() override {
    CheckWindowSize();
    writer_.EndLine();
    EndIfOutputFailed();
  }
  int CursorColumn() const override { return writer_.Column(); }
  void SetColours(int foreground, int background) override {
    writer_.SetColours(foreground, background);
  }
  void Clear() override {
    CheckWindowSize();
    writer_.Clear();
  }
  void CursorBack() override {
    CheckWindowSize();
    writer_.CursorBack();
  }
  void ShowCursor() override { writer_.ShowCursor(); }

  // What is still buffered goes out first, so that an ending after output
  // that could not be written reports it instead of the status asked for.
  [[noreturn]] void EndProgram(int status) override {
    writer_.Flush();
    EndIfOutputFailed();
    throw ProgramEnd{status};
  }

  Key ReadKey() override {
    writer_.Flush();
    EndIfOutputFailed();
    while (true) {
      int64_t now = NowMs(CLOCK_MONOTONIC);
      bool settled = input_ended_ || now - last_input_ms_ >= kEscapeWaitMs;
      if (std::optional<Key> key = decoder_.Next(settled)) return *key;
      if (input_ended_) EndProgram(0);
      if (decoder_.HasBytes()) {
        // An unfinished escape sequence: wait a little for the rest.
        int wait = static_cast<int>(kEscapeWaitMs - (now - last_input_ms_)) + 1;
        pollfd input = {kInputFd, POLLIN, 0};
        if (::poll(&input, 1, std::max(wait, 1)) <= 0) continue;
      }
      ReadInput();
    }
  }

  std::optional<Key> PollKey() override {
    // A script is not a keyboard: its bytes wait for the prompts.
    if (!input_terminal_) return std::nullopt;
    int64_t now = NowMs(CLOCK_MONOTONIC_COARSE);
    if (now - last_poll_ms_ >= kPollIntervalMs) {
      last_poll_ms_ = now;
      // Keeps the screen current during a long scan.
      writer_.Flush();
      EndIfOutputFailed();
      pollfd input = {kInputFd, POLLIN, 0};
      if (::poll(&input, 1, 0) > 0) ReadInput();
      if (input_ended_) EndProgram(0);
    }
    if (!decoder_.HasBytes()) return std::nullopt;
    return decoder_.Next(now - last_input_ms_ >= kEscapeWaitMs);
  }

  void Sleep(int milliseconds) override {
    writer_.Flush();
    EndIfOutputFailed();
    // A pause lets a reader take in the screen; output to a file or a pipe
    // has no reader waiting, and a script would only be held up.
    if (!output_terminal_) return;
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

 private:
  // Reads what the keyboard has sent. The end of input, or a terminal that
  // is gone (EIO), marks the input ended.
  void ReadInput() {
    char bytes[4096];
    ssize_t n = ::read(kInputFd, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)));
      last_input_ms_ = NowMs(CLOCK_MONOTONIC);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_ended_ = true;
    }
  }

  // A write to standard output failed: the program ends in order. When
  // nobody reads the output any more (a pipe whose reader has gone) with the
  // status a shell gives a program that a broken pipe ended; when the output
  // cannot be stored (a full disk, a file-size limit, an I/O error) with
  // status 1 and the error for main() to name.
  void EndIfOutputFailed() {
    const int error = writer_.WriteError();
    if (error == 0) return;
    if (error == EPIPE) throw ProgramEnd{kBrokenPipeStatus};
    throw ProgramEnd{kOutputFailedStatus, error};
  }

  void CheckWindowSize() {
    if (!saved_terminal.window_changed) return;
    saved_terminal.window_changed = 0;
    WindowSize size = SizeOfTerminal(kOutputFd);
    writer_.Resize(size.width, size.height);
  }

  bool input_terminal_;
  bool output_terminal_;
  SignalDispositions original_signals_;
  TerminalWriter writer_;
  KeyDecoder decoder_;
  bool input_ended_ = false;
  int64_t last_input_ms_ = 0;
  int64_t last_poll_ms_ = 0;
};

}  // namespace

std::unique_ptr<Console> MakeTerminalConsole(void (*on_fatal_signal)()) {
  bool input_terminal = ::isatty(kInputFd) == 1;
  bool output_terminal = ::isatty(kOutputFd) == 1;
  WindowSize size;
  if (output_terminal) size = SizeOfTerminal(kOutputFd);
  return std::make_unique<TerminalConsole>(input_terminal, output_terminal,
                                           size, on_fatal_signal);
}

}  // namespace la
