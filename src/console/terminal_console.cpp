#include "console/terminal_console.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace la {
namespace {

// A first, plain implementation: bytes in and out on the standard streams.
class TerminalConsole : public Console {
 public:
  ~TerminalConsole() override { Flush(); }

  void Write(std::string_view bytes) override {
    out_.append(bytes);
    column_ += static_cast<int>(bytes.size());
  }
  void EndLine() override {
    out_ += '\n';
    column_ = 0;
  }
  int CursorColumn() const override { return column_; }
  void SetColours(int, int) override {}
  void Clear() override { column_ = 0; }
  void CursorBack() override {
    if (column_ > 0) --column_;
  }
  void ShowCursor() override {}
  Key ReadKey() override {
    Flush();
    unsigned char c;
    while (true) {
      ssize_t n = ::read(0, &c, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      EndProgram(0);
    }
    if (c == '\n' || c == '\r') return {Key::kEnter, 13};
    if (c == 8 || c == 127) return {Key::kBackspace, 8};
    if (c < 32) return {Key::kControl, c};
    return {Key::kCharacter, c};
  }
  std::optional<Key> PollKey() override { return std::nullopt; }
  void Sleep(int milliseconds) override {
    Flush();
    struct timespec pause = {milliseconds / 1000,
                             (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

 private:
  void Flush() {
    size_t done = 0;
    while (done < out_.size()) {
      ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out_.clear();
  }

  std::string out_;
  int column_ = 0;
};

}  // namespace

std::unique_ptr<Console> MakeTerminalConsole() {
  return std::make_unique<TerminalConsole>();
}

}  // namespace la
