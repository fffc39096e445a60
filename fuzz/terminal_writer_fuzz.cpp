// Fuzz target: whatever bytes the program writes as text, the terminal
// receives one printable cell for each of them and no control function but
// the writer's own colour, clearing and cursor sequences; and the column the
// writer keeps is the one a terminal shows.
//
// Input: byte 0 chooses a terminal (bit 0) or a pipe, bytes 1 and 2 the
// width and height; then each operation is one byte, followed by its
// arguments (a length and the text for Write, two colours, a new size).
// After every operation the output is read back and played on a small
// terminal model that knows only what the writer may send.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <string_view>

#include "console/glyphs.h"
#include "console/terminal_writer.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

// Decodes one UTF-8 character at the start of `text`; returns its length,
// or 0 when the bytes are no valid UTF-8.
size_t DecodeUtf8(std::string_view text, char32_t& code) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  size_t length = 0;
  if (b(0) < 0x80) {
    code = b(0);
    return 1;
  } else if (b(0) >= 0xC2 && b(0) < 0xE0) {
    length = 2;
    code = b(0) & 0x1F;
  } else if (b(0) >= 0xE0 && b(0) < 0xF0) {
    length = 3;
    code = b(0) & 0x0F;
  } else if (b(0) >= 0xF0 && b(0) < 0xF5) {
    length = 4;
    code = b(0) & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF ||
      (code >= 0xD800 && code < 0xE000)) {
    return 0;
  }
  return length;
}

// The byte each glyph stands for. Built once; it also checks that every
// byte has a glyph of its own that is one character of one cell and no
// control function.
const std::map<std::string, unsigned char>& ByteOfGlyph() {
  static const std::map<std::string, unsigned char> table = [] {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      Fail("no C.UTF-8 locale to measure glyph widths");
    }
    std::map<std::string, unsigned char> glyphs;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string glyph(la::GlyphOf(static_cast<unsigned char>(byte)));
      char32_t code = 0;
      const std::string name = std::to_string(byte);
      if (glyph.empty() || DecodeUtf8(glyph, code) != glyph.size()) {
        Fail("the glyph is not one UTF-8 character: byte", name);
      }
      if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
        Fail("the glyph is a control function: byte", name);
      }
      if (::wcwidth(static_cast<wchar_t>(code)) != 1) {
        Fail("the glyph does not take one cell: byte", name);
      }
      if (!glyphs.emplace(glyph, static_cast<unsigned char>(byte)).second) {
        Fail("two bytes share a glyph: byte", name);
      }
    }
    return glyphs;
  }();
  return table;
}

// What a terminal does with the writer's output, as far as the writer may
// use it: cells, CR, LF, BS, and the sequences SGR "0;fg;bg", ED 2, CUP
// home, CUU, CHA and the show-cursor mode. Any other control byte or
// sequence is a fault. In a pipe only cells, LF and BS may appear.
class TerminalModel {
 public:
  TerminalModel(bool terminal, int width) : terminal_(terminal) {
    Resize(width);
  }

  void Resize(int width) {
    width_ = std::max(width, 1);
    column_ = std::min(column_, width_ - 1);
    pending_wrap_ = false;
  }

  // Plays `bytes`, which end at an operation's end (no sequence is cut).
  void Play(std::string_view bytes) {
    while (!bytes.empty()) {
      const unsigned char c = static_cast<unsigned char>(bytes[0]);
      if (c == 0x1B) {
        if (!terminal_) Fail("escape sequence sent to a pipe");
        bytes.remove_prefix(Sequence(bytes));
        continue;
      }
      if (c == '\r' || c == '\n' || c == '\b') {
        if (c == '\r' && !terminal_) Fail("carriage return sent to a pipe");
        if (c == '\r') column_ = 0;
        if (c == '\b') column_ = std::max(column_ - 1, 0);
        if (c == '\n' && !terminal_) column_ = 0;
        pending_wrap_ = false;
        bytes.remove_prefix(1);
        continue;
      }
      char32_t code = 0;
      const size_t length = DecodeUtf8(bytes, code);
      if (length == 0) Fail("bytes that are no UTF-8 character sent");
      if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
        Fail("control function sent:", std::to_string(code));
      }
      const auto found =
          ByteOfGlyph().find(std::string(bytes.substr(0, length)));
      if (found == ByteOfGlyph().end()) {
        Fail("a character that is no byte's glyph sent:", std::to_string(code));
      }
      cells_ += static_cast<char>(found->second);
      Cell();
      bytes.remove_prefix(length);
    }
  }

  int Column() const { return column_; }
  bool PendingWrap() const { return pending_wrap_; }
  const std::string& Cells() const { return cells_; }

 private:
  void Cell() {
    if (pending_wrap_) {
      column_ = 0;
      pending_wrap_ = false;
    }
    if (column_ == width_ - 1) {
      pending_wrap_ = true;
    } else {
      ++column_;
    }
  }

  // Plays the sequence at the start of `bytes`; returns its length.
  size_t Sequence(std::string_view bytes) {
    if (bytes.substr(0, 6) == "\x1b[?25h") return 6;
    if (bytes.size() < 3 || bytes[1] != '[') Fail("unknown escape sequence");
    size_t end = 2;
    while (end < bytes.size() &&
           ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      ++end;
    }
    if (end == bytes.size()) Fail("unfinished escape sequence");
    const std::string params(bytes.substr(2, end - 2));
    const char final = bytes[end];
    pending_wrap_ = false;
    if (final == 'm') {
      int zero = -1, fg = -1, bg = -1;
      int used = 0;
      if (std::sscanf(params.c_str(), "%d;%d;%d%n", &zero, &fg, &bg, &used) !=
              3 ||
          used != static_cast<int>(params.size()) || zero != 0 ||
          !((fg >= 30 && fg <= 37) || (fg >= 90 && fg <= 97)) ||
          !((bg >= 40 && bg <= 47) || (bg >= 100 && bg <= 107))) {
        Fail("unexpected colour sequence", params);
      }
    } else if (final == 'J' && params == "2") {
      // The screen is cleared; the cursor stays.
    } else if (final == 'H' && params.empty()) {
      column_ = 0;
    } else if (final == 'A' && params.empty()) {
      // One row up; the column stays.
    } else if (final == 'G' && !params.empty() &&
               params.find(';') == std::string::npos && params.size() < 6) {
      const int to = std::stoi(params);
      if (to < 1) Fail("column 0 asked for");
      column_ = std::min(to, width_) - 1;
    } else {
      Fail("unexpected escape sequence", params + final);
    }
    return end + 1;
  }

  bool terminal_;
  int width_ = 1;
  int column_ = 0;
  bool pending_wrap_ = false;
  std::string cells_;
};

// Reads the bytes of the fuzz input one at a time; 0 once they are used up.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string_view Take(size_t n) {
    n = std::min(n, size - at);
    std::string_view taken(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return taken;
  }
};

int OutputFile() {
  static const int fd = [] {
    const int made = ::memfd_create("terminal_writer_fuzz", 0);
    if (made < 0) Fail("memfd_create failed");
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteOfGlyph();
  Reader in{data, size};
  const bool terminal = (in.Byte() & 1) != 0;
  int width = 1 + in.Byte() % 40;
  const int height = 1 + in.Byte() % 30;

  const int fd = OutputFile();
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    Fail("cannot reset the output file");
  }
  off_t read_to = 0;
  std::string written;  // every byte written as text
  TerminalModel model(terminal, width);
  {
    la::TerminalWriter writer(fd, terminal, width, height);
    while (!in.Done()) {
      const uint8_t op = in.Byte();
      std::string name;
      switch (op % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
          const std::string_view text = in.Take(in.Byte() % 80);
          writer.Write(text);
          written += text;
          name = "Write";
          break;
        }
        case 4:
          writer.EndLine();
          name = "EndLine";
          break;
        case 5: {
          const int foreground = static_cast<int8_t>(in.Byte());
          const int background = static_cast<int8_t>(in.Byte());
          writer.SetColours(foreground, background);
          name = "SetColours";
          break;
        }
        case 6:
          writer.Clear();
          name = "Clear";
          break;
        case 7:
          writer.CursorBack();
          name = "CursorBack";
          break;
        case 8:
          writer.ShowCursor();
          name = "ShowCursor";
          break;
        default: {
          // A size the terminal may report, 0 and less included.
          width = static_cast<int8_t>(in.Byte()) % 50;
          const int new_height = static_cast<int8_t>(in.Byte()) % 40;
          writer.Resize(width, new_height);
          width = std::max(width, 1);
          model.Resize(width);
          name = "Resize";
          break;
        }
      }
      writer.Flush();
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      std::string sent(static_cast<size_t>(end - read_to), '\0');
      if (::pread(fd, sent.data(), sent.size(), read_to) !=
          static_cast<ssize_t>(sent.size())) {
        Fail("cannot read the output back");
      }
      read_to = end;
      model.Play(sent);
      if (writer.Column() < 0 || writer.Column() >= width) {
        Fail("column outside the row after", name);
      }
      if (terminal &&
          (model.PendingWrap() || model.Column() != writer.Column())) {
        Fail("the terminal's column differs after",
             name + ": writer " + std::to_string(writer.Column()) +
                 ", terminal " + std::to_string(model.Column()) +
                 (model.PendingWrap() ? " (wrap pending)" : ""));
      }
    }
  }
  if (model.Cells() != written) {
    Fail("the cells shown are not the bytes written");
  }
  return 0;
}
