#include "console/terminal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>

#include "console/glyphs.h"
#include "testing/screen_model.h"
#include "testing/vt_screen.h"

namespace la {
namespace {

// A pipe standing in for the terminal: the writer writes into it and the
// test takes what arrived.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int fds_[2];
};

TEST(ColourSequence, ConsolePaletteMapsToAnsiWithRedAndBlueSwapped) {
  struct Case {
    int foreground, background;
    const char* sequence;
  };
  const Case cases[] = {
      {0, 0, "\x1b[0;30;40m"},  {1, 0, "\x1b[0;34;40m"},
      {4, 0, "\x1b[0;31;40m"},  {6, 0, "\x1b[0;33;40m"},
      {7, 0, "\x1b[0;37;40m"},  {9, 0, "\x1b[0;94;40m"},
      {10, 0, "\x1b[0;92;40m"}, {12, 0, "\x1b[0;91;40m"},
      {14, 0, "\x1b[0;93;40m"}, {15, 0, "\x1b[0;97;40m"},
      {15, 1, "\x1b[0;97;44m"}, {0, 12, "\x1b[0;30;101m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    EXPECT_EQ(ColourSequence(c.foreground, c.background), c.sequence);
  }
}

TEST(TerminalWriter, ColourGoesOutOnlyWhenItChangesBeforeText) {
  Pipe pipe;
  TerminalWriter writer(pipe.WriteEnd(), true, 80, 25);
  writer.SetColours(14, 0);
  writer.Write("a");
  // A record at a time sets the same colour again: nothing more is sent.
  for (int i = 0; i < 3; ++i) {
    writer.SetColours(14, 0);
    writer.Write("b");
  }
  // A colour set and replaced before any text is never sent.
  writer.SetColours(10, 0);
  writer.SetColours(12, 0);
  writer.Write("c");
  writer.SetColours(12, 0);
  writer.Write("");
  writer.Flush();
  EXPECT_EQ(pipe.Take(), "\x1b[0;93;40mabbb\x1b[0;91;40mc");
}

TEST(TerminalWriter, LastCellOfARowMovesToTheNextRowAtOnce) {
  Pipe pipe;
  TerminalWriter writer(pipe.WriteEnd(), true, 5, 3);
  writer.SetColours(14, 0);
  writer.Clear();
  writer.Write("abcdefg");
  EXPECT_EQ(writer.Column(), 2);
  writer.Write("hij");
  EXPECT_EQ(writer.Column(), 0);
  writer.Flush();
  EXPECT_EQ(pipe.Take(),
            "\x1b[0;93;40m\x1b[2J\x1b[Habcde\r\nfg"
            "hij\r\n");
}

TEST(TerminalWriter, CursorBackFromColumnZeroGoesToTheRowAbove) {
  Pipe pipe;
  TerminalWriter writer(pipe.WriteEnd(), true, 5, 3);
  writer.Clear();
  writer.CursorBack();  // at the top left: nowhere to go
  EXPECT_EQ(writer.Column(), 0);
  writer.Write("abcde");
  writer.CursorBack();
  EXPECT_EQ(writer.Column(), 4);
  writer.CursorBack();
  EXPECT_EQ(writer.Column(), 3);
  writer.Flush();
  std::string sent = pipe.Take();
  EXPECT_EQ(sent.substr(sent.find("abcde")), "abcde\r\n\x1b[A\x1b[5G\b");
}

TEST(TerminalWriter, NotATerminalGetsTextOnly) {
  Pipe pipe;
  TerminalWriter writer(pipe.WriteEnd(), false, 5, 3);
  writer.SetColours(14, 0);
  writer.Clear();
  writer.ShowCursor();
  writer.Write("ab\x1b[2J");
  EXPECT_EQ(writer.Column(), 1);  // wrapped after five cells
  writer.CursorBack();
  writer.EndLine();
  writer.Write("xy");
  writer.Clear();  // a new screen starts on a line of its own
  writer.Write("z");
  writer.Flush();
  EXPECT_EQ(pipe.Take(), "ab\u2190[2J\b\nxy\nz");
}

TEST(TerminalWriter, TextThatWaitedATenthOfASecondGoesOutWithTheNextWrite) {
  // Long work writes a mark now and then and never waits for a key: the
  // marks must reach the screen without an explicit flush.
  Pipe pipe;
  TerminalWriter writer(pipe.WriteEnd(), false, 80, 25);
  writer.Write(">");
  ::usleep(120 * 1000);
  writer.Write(">");
  EXPECT_EQ(pipe.Take(), ">>");
}

// Runs the same random console operations on the screen model and on a
// terminal emulator fed by the writer: both must show the same cells in the
// same colours, with the cursor in the same place.
TEST(TerminalWriter, TerminalShowsWhatTheScreenModelShows) {
  constexpr int kWidth = 7;
  constexpr int kHeight = 4;
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Pipe pipe;
    TerminalWriter writer(pipe.WriteEnd(), true, kWidth, kHeight);
    ScreenModel model(kWidth, kHeight);
    VtScreen terminal(kWidth, kHeight);
    writer.SetColours(14, 0);
    model.SetColours(14, 0);
    writer.Clear();
    model.Clear();
    for (int step = 0; step < 40; ++step) {
      switch (random() % 6) {
        case 0:
        case 1: {
          std::string bytes(random() % 12, ' ');
          for (char& c : bytes) c = static_cast<char>(random() % 256);
          writer.Write(bytes);
          model.Write(bytes);
          break;
        }
        case 2:
          writer.EndLine();
          model.EndLine();
          break;
        case 3:
          writer.CursorBack();
          model.CursorBack();
          break;
        case 4: {
          static constexpr int kColours[] = {0, 1, 4, 10, 12, 14, 15};
          int foreground = kColours[random() % 7];
          int background = kColours[random() % 3];
          writer.SetColours(foreground, background);
          model.SetColours(foreground, background);
          break;
        }
        case 5:
          if (random() % 4 == 0) {
            writer.Clear();
            model.Clear();
          }
          break;
      }
      ASSERT_EQ(writer.Column(), model.CursorColumn());
    }
    writer.Flush();
    terminal.Feed(pipe.Take());
    ASSERT_TRUE(terminal.Unexpected().empty())
        << testing::PrintToString(terminal.Unexpected());
    EXPECT_EQ(terminal.Row(), model.CursorRow());
    EXPECT_EQ(terminal.Column(), model.CursorColumn());
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
        const ScreenModel::Cell& expected = model.At(r, c);
        const VtScreen::Cell& shown = terminal.At(r, c);
        ASSERT_EQ(shown.ch, GlyphOf(expected.ch));
        ASSERT_EQ(shown.background, AnsiColourOf(expected.background));
        if (expected.ch != ' ') {
          ASSERT_EQ(shown.foreground, AnsiColourOf(expected.foreground));
        }
      }
    }
  }
}

}  // namespace
}  // namespace la
