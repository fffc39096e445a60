// The real program on a real (pseudo-)terminal of 80x25: what the user sees,
// how the keyboard behaves, and that the terminal is left as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "piped_run.h"
#include "pty_session.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// ANSI colours as the emulator reports them (bright colours are 8 to 15).
constexpr int kAnsiBrightRed = 9;
constexpr int kAnsiBrightGreen = 10;
constexpr int kAnsiBrightYellow = 11;
constexpr int kAnsiBlack = 0;
constexpr char kRestore[] = "\x1b[0m\x1b[?25h";

std::string SampleLog() {
  std::ifstream in(std::string(LA_SOURCE_DIR) + "/examples/sample.log",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The modes that matter for the user's shell afterwards.
void ExpectSameModes(const termios& now, const termios& before) {
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
}

class TerminalEndToEnd : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.Started()); }

  // Waits for the first screen, with the cursor behind the prompt.
  void WaitForPrompt() {
    ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
      return screen.RowText(9) == kPromptOnScreen && screen.Column() == 50;
    })) << session_.Screen().Text();
  }

  // Types `line` and Enter at the prompt.
  void Command(const std::string& line) { session_.Type(line + "\r"); }

  // Ends the program with "exit" and checks it left the terminal restored.
  void ExitAndExpectRestored() {
    Command("exit");
    int status = session_.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectSameModes(session_.Modes(), session_.ModesAtStart());
    EXPECT_TRUE(EndsWith(session_.Output(), kRestore));
  }

  TempDir dir_;
  PtySession session_{dir_.Path()};
};

TEST_F(TerminalEndToEnd, StartScreenShowsBannerFileAndPromptInTheirColours) {
  WaitForPrompt();
  const VtScreen& screen = session_.Screen();
  EXPECT_EQ(screen.RowText(0), std::string(37, '*'));
  EXPECT_EQ(screen.RowText(1), "*       Vantel Log Analyser         *");
  EXPECT_EQ(screen.RowText(2), "*              v3.2                 *");
  EXPECT_EQ(screen.RowText(3).size(), 37u);
  EXPECT_EQ(screen.RowText(4), std::string(37, '*'));
  EXPECT_EQ(screen.RowText(5), "");
  EXPECT_EQ(screen.RowText(6), "Current File = None");
  EXPECT_EQ(screen.RowText(7), "");
  EXPECT_EQ(screen.RowText(8), "Search for :-");
  EXPECT_EQ(screen.Row(), 9);
  EXPECT_EQ(screen.At(0, 0).foreground, kAnsiBrightYellow);
  EXPECT_EQ(screen.At(0, 0).background, kAnsiBlack);
  EXPECT_EQ(screen.At(6, 0).foreground, kAnsiBrightYellow);
  for (int column = 15; column < 19; ++column) {
    EXPECT_EQ(screen.At(6, column).foreground, kAnsiBrightGreen);
  }
  EXPECT_EQ(screen.At(9, 0).foreground, kAnsiBrightYellow);
  // The whole screen was cleared to black.
  EXPECT_EQ(screen.At(24, 79).background, kAnsiBlack);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_TRUE(screen.Unexpected().empty());
  ExitAndExpectRestored();
  // "exit" leaves the screen as it is.
  EXPECT_EQ(session_.Screen().RowText(1),
            "*       Vantel Log Analyser         *");
}

TEST_F(TerminalEndToEnd, TypingEditsTheLineAndControlKeysDoNothing) {
  WaitForPrompt();
  // Ctrl+C, Ctrl+Z, Ctrl+S, Escape, a cursor key and F1 neither stop the
  // program nor reach the line; Backspace erases.
  session_.Type("hex\x7f\x03\x1a\x13\x1b[A\x1bOP\x1b[15~lp");
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen + " help"));
  EXPECT_EQ(session_.Screen().Column(), 54);
  // Typing past the right edge wraps; Backspace then erases the last cell of
  // the row above.
  session_.Type(std::string(26, 'a'));
  ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
    return screen.Row() == 10 && screen.Column() == 0;
  })) << session_.Screen().Text();
  session_.Type("\x7f");
  ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
    return screen.Row() == 9 && screen.Column() == 79 &&
           screen.At(9, 79).ch == " ";
  })) << session_.Screen().Text();
  session_.Type("Z");
  ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
    return screen.At(9, 79).ch == "Z" && screen.Row() == 10 &&
           screen.Column() == 0;
  }));
  EXPECT_TRUE(session_.Screen().Unexpected().empty());
  // The typed line is a search term; with no file it gets the message.
  session_.Type("\r");
  ASSERT_TRUE(session_.WaitForShown("--- No valid file selected ---"));
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  ExitAndExpectRestored();
}

TEST_F(TerminalEndToEnd, HelpBoxWaitsForAnyKeyAndTheKeyIsNotTyped) {
  WaitForPrompt();
  // A function key and a lone Escape are key presses: each ends the wait
  // and is consumed, none of its bytes reaching the next prompt.
  for (const char* key : {"\x1b[15~", "\x1b"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    Command("help");
    ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
      return screen.RowText(12) == "     " + std::string(55, '*');
    }));
    const VtScreen& screen = session_.Screen();
    EXPECT_EQ(screen.RowText(13),
              "     * This is a Log Analysis program for Vantel log files *");
    EXPECT_EQ(screen.At(12, 5).foreground, kAnsiBrightRed);
    session_.Type(key);
    ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
      return screen.RowText(9) == kPromptOnScreen && screen.RowText(12).empty();
    }));
  }
  session_.Type("x");
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen + " x"));
  session_.Type("\x7f");
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  ExitAndExpectRestored();
}

TEST_F(TerminalEndToEnd, NewWidthOfTheTerminalIsUsedForWrapping) {
  WaitForPrompt();
  session_.Resize(60, 25);
  // The next screen is drawn at the new width: ten characters after the
  // prompt fill the row and the cursor goes to the next one.
  Command("file");
  ASSERT_TRUE(session_.WaitForRow(11, "New File Name"));
  Command("");
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  session_.Type("0123456789");
  ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
    return screen.RowText(9) == kPromptOnScreen + " 0123456789" &&
           screen.Row() == 10 && screen.Column() == 0;
  })) << session_.Screen().Text();
  session_.Type("\x7f");
  ASSERT_TRUE(session_.WaitFor([](const VtScreen& screen) {
    return screen.Row() == 9 && screen.Column() == 59;
  }));
  EXPECT_TRUE(session_.Screen().Unexpected().empty());
  session_.Type(std::string(9, '\x7f'));
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  ExitAndExpectRestored();
}

TEST_F(TerminalEndToEnd, FileCommandSelectsWarnsOrRefuses) {
  dir_.Write("sample.log", SampleLog());
  dir_.Write("notes.txt", "hello\n");
  dir_.Write("empty.log", "");
  mkdir(dir_.File("folder").c_str(), 0755);
  struct Case {
    std::string typed;
    std::string message;  // empty: none
    std::string current;  // the current file row afterwards
  };
  const Case cases[] = {
      {"sample.log", "", "Current File = sample.log"},
      {"missing.log", "--- File Name Invalid ---", "Current File = None"},
      {"notes.txt", "--- Warning File has an Invalid Format ---",
       "Current File = notes.txt"},
      {"empty.log", "--- File Name Invalid ---", "Current File = None"},
      {"folder", "--- File Name Invalid ---", "Current File = None"},
      {"", "--- File Name Invalid ---", "Current File = None"},
  };
  WaitForPrompt();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    size_t screens = session_.Screen().ClearedScreens().size();
    Command("file");
    ASSERT_TRUE(session_.WaitForRow(11, "New File Name"));
    Command(c.typed);
    ASSERT_TRUE(session_.WaitFor([&](const VtScreen& screen) {
      return screen.ClearedScreens().size() > screens &&
             screen.RowText(9) == kPromptOnScreen;
    }));
    const std::string& shown = session_.Screen().ClearedScreens()[screens];
    std::string name_row = "New File Name " + c.typed;
    name_row.erase(name_row.find_last_not_of(' ') + 1);
    EXPECT_NE(shown.find("\n" + name_row + "\n"), std::string::npos) << shown;
    if (c.message.empty()) {
      EXPECT_EQ(shown.find("---"), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find("\n\n" + c.message + "\n"), std::string::npos)
          << shown;
    }
    EXPECT_EQ(session_.Screen().RowText(6), c.current);
  }
  EXPECT_EQ(session_.Screen().At(6, 15).foreground, kAnsiBrightGreen);
  ExitAndExpectRestored();
  // The check only reads: nothing was created or changed.
  EXPECT_FALSE(dir_.Exists("missing.log"));
  EXPECT_EQ(dir_.Read("empty.log"), "");
}

TEST_F(TerminalEndToEnd, ControlSequencesInALogOrATypedNameShowAsGlyphs) {
  // A path that clears the screen and sets the window title when printed
  // raw, and a typed name holding the one-byte form of the CSI introducer.
  dir_.Write("evil.log",
             "192.0.2.10 - - [03/Mar/2025:09:12:01 +0000] \"GET "
             "/a\x1b[2J\x1b]0;owned\x07z.html HTTP/1.1\" 200 1 \"-\" \"-\"\n"
             "192.0.2.99 - - [03/Mar/2025:09:12:05 +0000] \"GET /b.html "
             "HTTP/1.1\" 200 1 \"-\" \"-\"\n");
  WaitForPrompt();
  Command("file");
  ASSERT_TRUE(session_.WaitForRow(11, "New File Name"));
  Command(
      "x\x9b"
      "2J");
  ASSERT_TRUE(session_.WaitForShown("New File Name x\u00a22J"));
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  Command("file");
  ASSERT_TRUE(session_.WaitForRow(11, "New File Name"));
  Command("evil.log");
  ASSERT_TRUE(session_.WaitForRow(6, "Current File = evil.log"));
  Command("192.0.2.10");
  ASSERT_TRUE(session_.WaitForShown("*** File Complete ***"));
  const VtScreen& screen = session_.Screen();
  EXPECT_NE(screen.Text().find("a\u2190[2J\u2190]0;owned\u2022z.html"),
            std::string::npos)
      << screen.Text();
  // Nothing cleared the screen or reached the terminal as a control.
  EXPECT_EQ(screen.RowText(1), "*       Vantel Log Analyser         *");
  EXPECT_TRUE(screen.Unexpected().empty())
      << testing::PrintToString(screen.Unexpected());
  session_.Type(" ");
  ASSERT_TRUE(session_.WaitForRow(9, kPromptOnScreen));
  ExitAndExpectRestored();
}

// Signals that end the program restore the terminal first, then end it the
// way the signal would have: those meant to end it, the crash signals, and
// those the program has no use for.
TEST(TerminalSignals, SignalsThatEndTheProgramRestoreTheTerminal) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGQUIT,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    PtySession session(dir.Path());
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
    session.Type("abc");
    ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen + " abc"));
    kill(session.Pid(), signal_number);
    int status = session.WaitForExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    ExpectSameModes(session.Modes(), session.ModesAtStart());
    EXPECT_TRUE(EndsWith(session.Output(), kRestore));
    EXPECT_EQ(session.Screen().Foreground(), -1);
    EXPECT_TRUE(session.Screen().CursorVisible());
    // The screen content stays.
    EXPECT_EQ(session.Screen().RowText(9), kPromptOnScreen + " abc");
  }
}

TEST(TerminalSignals, TerminalGoneEndsTheProgramWithStatusZero) {
  // Started as nohup would start it, the program outlives the hang-up and
  // sees the terminal go (EIO) at its next read.
  TempDir dir;
  PtySession::Options options;
  options.ignore_hangup = true;
  PtySession session(dir.Path(), options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
  session.HangUp();
  int status = session.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalSignals, OutputToAPipeWithoutReaderEndsTheProgramInOrder) {
  // As in "log-analyser | head -c 100" typed at: the keyboard is the
  // terminal, and the reader of the output goes away.
  TempDir dir;
  PtySession::Options options;
  options.output_to_pipe = true;
  PtySession session(dir.Path(), options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForPipedText(kPromptOnScreen));
  session.CloseOutputPipe();
  session.Type("a");
  int status = session.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 141);
  ExpectSameModes(session.Modes(), session.ModesAtStart());
}

// Standard output redirected to a file that cannot take the program's text,
// the keyboard still the terminal: the program ends in order with status 1,
// names the error in one line on the terminal (its standard error), leaves
// the terminal's modes as it found them and no unfinished report behind.
TEST(TerminalOutput, StandardOutputThatCannotBeWrittenEndsTheProgramInOrder) {
  std::string log;
  for (int i = 0; i < 2000; ++i) {
    log += LogLine(
        "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), "05",
        "/p" + std::to_string(i) + ".htm");
  }
  struct Case {
    const char* name;
    std::string output_file;
    rlim_t file_size_limit;
    // Typed once the program waits at its prompt; empty: it ends before.
    std::string typed;
    std::string error_line;
  };
  const Case cases[] = {
      // The report's lines on the screen pass the limit long before its
      // file does.
      {"past the file-size limit", "console.out", 20 * 1024, "report\r",
       "log-analyser: cannot write standard output: File too large\r\n"},
      {"a full disk", "/dev/full", RLIM_INFINITY, "",
       "log-analyser: cannot write standard output: No space left on "
       "device\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("access.log", log);
    PtySession session(dir.Path(), {.output_file = c.output_file,
                                    .file_size_limit = c.file_size_limit,
                                    .args = {"access.log"}});
    ASSERT_TRUE(session.Started());
    if (!c.typed.empty()) {
      // Keys typed before the program takes the keyboard would be echoed.
      ASSERT_TRUE(session.WaitFor([&](const VtScreen&) {
        return (session.Modes().c_lflag & ECHO) == 0;
      }));
      session.Type(c.typed);
    }
    int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Standard error is the only output the terminal got.
    EXPECT_EQ(session.Output(), c.error_line);
    ExpectSameModes(session.Modes(), session.ModesAtStart());
    EXPECT_FALSE(dir.Exists("report.txt"));
    if (c.file_size_limit != RLIM_INFINITY) {
      EXPECT_EQ(dir.Read(c.output_file).size(), c.file_size_limit);
    }
  }
}

TEST(TerminalOutput, MarksOfALongCopyShowWhileItCopies) {
  // A log of 4,000 lines of 100 bytes, one in ten a crawler's, copied at
  // 200 kB/s: the copy takes about two seconds, and a mark is due every ten
  // lines, where a line ends at a multiple of 1000 bytes.
  TempDir dir;
  std::string log;
  for (int i = 0; i < 4000; ++i) {
    const std::string path =
        i % 10 == 5 ? "/robots.txt" : "/p" + std::to_string(i) + ".htm";
    std::string line = "10.0." + std::to_string(i / 256) + "." +
                       std::to_string(i % 256) +
                       " - - [03/Mar/2025:09:12:01 +0000] \"GET " + path +
                       " HTTP/1.1\" 200 1 \"-\" \"M";
    line.resize(97, 'm');
    log += line + "\"\r\n";
  }
  dir.Write("access.log", log);
  PtySession::Options options;
  options.environment = {{"LA_SLOW_OUTPUT_BYTES_PER_SECOND", "200000"}};
  options.preload = LA_SLOW_OUTPUT_SHIM;
  PtySession session(dir.Path(), options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
  session.Type("file\raccess.log\rclean\r");
  // Keys typed during the scan would be taken by its key check.
  ASSERT_TRUE(session.WaitForShown("Crawlers found"));
  session.Type("out.log\r");
  ASSERT_TRUE(session.WaitForShown(">")) << session.Output();
  // The copy gets its name only when it is complete.
  EXPECT_FALSE(dir.Exists("out.log"));
  ASSERT_TRUE(session.WaitForShown("Current File = out.log"));
  EXPECT_TRUE(dir.Exists("out.log"));
}

TEST(PipedEndToEnd, ScriptsEndWithStatusZeroAndGetTextOnly) {
  struct Case {
    std::string name;
    std::string script;
  };
  const Case cases[] = {
      {"line feeds", "file\nsample.log\nexit\n"},
      {"CR LF line ends", "file\r\nsample.log\r\nexit\r\n"},
      {"end of input without exit", "file\nsample.log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("sample.log", SampleLog());
    const PipedRun run = RunPiped(
        dir, c.script, {.out_path = "console.out", .err_path = "console.out"});
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.out;
    EXPECT_NE(out.find("\nCurrent File = sample.log\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Invalid"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace la
