// The real program started with arguments, and runs whose standard output is
// not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "testing/log_text.h"
#include "testing/temp_dir.h"
#include "testing/vt_screen.h"

namespace la {
namespace {

constexpr char kPrompt[] = "ip or user or /item (file/clean/report/help/exit)";

struct ProgramRun {
  int status = -1;  // the exit status, -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs the program in `dir` with `args`, `script` piped in as its keyboard,
// and its standard output and error in files: standard output in `out_path`
// (read back only when it is stdout.txt). The pauses it asks for are
// recorded in the file "pauses" (see no_sleep_shim.c).
ProgramRun RunPiped(const TempDir& dir, std::vector<std::string> args,
                    const std::string& script,
                    const std::string& out_path = "stdout.txt") {
  int keyboard[2];
  if (pipe(keyboard) != 0) return ProgramRun{};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(keyboard[0], 0);
    close(keyboard[0]);
    close(keyboard[1]);
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    SetTestEnvironment();
    setenv("LA_SLEEP_LOG", "pauses", 1);
    alarm(30);  // the last resort against a hang
    std::vector<char*> argv = {const_cast<char*>(LA_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(LA_BINARY, argv.data());
    _exit(127);
  }
  close(keyboard[0]);
  ssize_t written = write(keyboard[1], script.data(), script.size());
  EXPECT_EQ(written, static_cast<ssize_t>(script.size()));
  close(keyboard[1]);
  int status = -1;
  waitpid(pid, &status, 0);
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (out_path == "stdout.txt") run.out = dir.Read("stdout.txt");
  run.err = dir.Read("stderr.txt");
  return run;
}

TEST(CommandLineEndToEnd, OptionsPrintTheirTextAndExit) {
  TempDir dir;
  const ProgramRun help = RunPiped(dir, {"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: log-analyser [LOG]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  for (const char* word : {"report", "clean", "stout.txt", "report.txt"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // before the usage on a usage error
  };
  const Case cases[] = {
      {{"-h"}, 0, help.out, ""},
      {{"--version"}, 0, "log-analyser 3.2\n", ""},
      {{"--verbose"}, 2, "", "log-analyser: unknown option '--verbose'\n"},
      {{"-"}, 2, "", "log-analyser: unknown option '-'\n"},
      {{"-x.log"}, 2, "", "log-analyser: unknown option '-x.log'\n"},
      {{"a.log", "b.log"},
       2,
       "",
       "log-analyser: more than one log: 'a.log' and 'b.log'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = RunPiped(dir, c.args, "exit\n");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.status == 2 ? c.err + help.out : "");
  }
  // Nothing started: no screen, no file.
  EXPECT_FALSE(dir.Exists("pauses"));
  EXPECT_FALSE(dir.Exists("stout.txt"));
}

TEST(CommandLineEndToEnd, AFullStandardOutputFailsTheRunWithOneLine) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.Write("access.log", LogLine("192.0.2.10", "05", "/index.html"));
  struct Case {
    std::vector<std::string> args;
    std::string script;
  };
  const Case cases[] = {
      {{"--help"}, ""},
      {{"--version"}, ""},
      {{"access.log"}, "report\n \nexit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = RunPiped(dir, c.args, c.script, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "log-analyser: cannot write standard output: No space left on "
              "device\n");
  }
  EXPECT_FALSE(dir.Exists("report.txt"));
}

TEST(CommandLineEndToEnd, AGivenLogIsSelectedAsIfTypedAtTheFirstPrompt) {
  TempDir dir;
  const std::string log = LogLine("192.0.2.10", "05", "/index.html");
  dir.Write("access.log", log);
  dir.Write("notes.txt", "no access log here\n");
  dir.Write("-dash.log", log);
  dir.Write("empty.log", "");
  struct Case {
    std::string log;
    std::vector<std::string> args;
    const char* message;  // nullptr: none
    std::string selected;
  };
  const Case cases[] = {
      {"access.log", {"access.log"}, nullptr, "access.log"},
      {"notes.txt",
       {"notes.txt"},
       "--- Warning File has an Invalid Format ---",
       "notes.txt"},
      {"missing.log", {"missing.log"}, "--- File Name Invalid ---", "None"},
      {"empty.log", {"empty.log"}, "--- File Name Invalid ---", "None"},
      {"-dash.log", {"--", "-dash.log"}, nullptr, "-dash.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const ProgramRun typed = RunPiped(dir, {}, "file\n" + c.log + "\nexit\n");
    const ProgramRun given = RunPiped(dir, c.args, "exit\n");
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(given.err, "");
    EXPECT_EQ(given.out, typed.out);
    EXPECT_NE(given.out.find("\nNew File Name " + c.log + "\n"),
              std::string::npos)
        << given.out;
    EXPECT_NE(given.out.find("\nCurrent File = " + c.selected +
                             "\n\nSearch for :-\n" + kPrompt + " exit\n"),
              std::string::npos)
        << given.out;
    if (c.message != nullptr) {
      EXPECT_NE(given.out.find(c.message), std::string::npos) << given.out;
    }
  }
}

TEST(CommandLineEndToEnd, AGivenLogInATerminalPausesOnItsWarning) {
  TempDir dir;
  dir.Write("notes.txt", "no access log here\n");
  PtySession session(dir.Path(), {.environment = {{"LA_SLEEP_LOG", "pauses"}},
                                  .args = {"notes.txt"}});
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForRow(6, "Current File = notes.txt"));
  ASSERT_TRUE(session.WaitForRow(9, kPrompt));
  const std::string first = session.Screen().ClearedScreens().back();
  EXPECT_NE(first.find(std::string(kPrompt) + " file\n\nNew File Name "
                                              "notes.txt\n\n--- Warning "
                                              "File has an Invalid Format "
                                              "---\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(dir.Read("pauses"), "3000\n");
}

// Runs where nobody watches the screen.

// The text a terminal received, as the program writes it when its output is
// not a terminal: without the colour, cursor and clearing sequences, with
// "\n" for a line end (the terminal may also have turned "\n" into "\r\n"),
// and a "\n" for a clear that finds the cursor inside a line. Holds for
// output whose lines never reach the right edge, where a terminal gets a
// line end of its own.
std::string AsPipedText(const std::string& terminal) {
  std::string text;
  for (size_t i = 0; i < terminal.size(); ++i) {
    if (terminal.compare(i, 2, "\x1b[") == 0) {
      size_t end = i + 2;
      while (end < terminal.size() &&
             !(terminal[end] >= 0x40 && terminal[end] <= 0x7e)) {
        ++end;
      }
      const bool clear = terminal.compare(i, end + 1 - i, "\x1b[2J") == 0;
      if (clear && !text.empty() && text.back() != '\n') text += '\n';
      i = end;
    } else if (terminal[i] != '\r') {
      text += terminal[i];
    }
  }
  return text;
}

TEST(UnwatchedEndToEnd, SearchPausesOnlyWhenItsOutputIsATerminal) {
  // Ten visits of 192.0.2.7, each ended by another visitor's request.
  std::string log;
  for (int day = 10; day < 20; ++day) {
    log += LogLine("192.0.2.7", std::to_string(day), "/index.html");
    log += LogLine("192.0.2.7", std::to_string(day), "/docs/a.html");
    log += LogLine("198.51.100.1", std::to_string(day), "/");
  }
  const std::string script = "file\naccess.log\n192.0.2.7\n \nexit\n";
  const std::string ten_pauses = [] {
    std::string pauses;
    for (int i = 0; i < 10; ++i) pauses += "3000\n";
    return pauses;
  }();

  // Standard output a file.
  TempDir piped_dir;
  piped_dir.Write("access.log", log);
  const ProgramRun piped = RunPiped(piped_dir, {}, script);
  EXPECT_EQ(piped.status, 0);
  EXPECT_FALSE(piped_dir.Exists("pauses")) << piped_dir.Read("pauses");
  EXPECT_NE(piped.out.find("10  Site Visits"), std::string::npos) << piped.out;

  // Standard output a terminal, and standard input the same terminal or a
  // pipe.
  for (bool keys_piped : {false, true}) {
    SCOPED_TRACE(keys_piped ? "keys piped" : "keys typed");
    TempDir dir;
    dir.Write("access.log", log);
    PtySession::Options options = {.environment = {{"LA_SLEEP_LOG", "pauses"}}};
    if (keys_piped) options.piped_keys = script;
    PtySession session(dir.Path(), options);
    ASSERT_TRUE(session.Started());
    if (!keys_piped) {
      // Each line once its prompt is there.
      ASSERT_TRUE(session.WaitForRow(9, kPrompt));
      session.Type("file\r");
      ASSERT_TRUE(session.WaitForShown("New File Name"));
      session.Type("access.log\r");
      ASSERT_TRUE(session.WaitForRow(6, "Current File = access.log"));
      ASSERT_TRUE(session.WaitForRow(9, kPrompt));
      session.Type("192.0.2.7\r");
      ASSERT_TRUE(session.WaitForShown("*** File Complete ***"));
      // The space ends the wait after the results; the empty line after it
      // only redraws the screen.
      session.Type(" ");
      ASSERT_TRUE(session.WaitFor([](const VtScreen& screen) {
        return screen.ClearedScreens().size() == 3 &&
               screen.RowText(9) == kPrompt;
      }));
      session.Type("\r");
      ASSERT_TRUE(session.WaitFor([](const VtScreen& screen) {
        return screen.ClearedScreens().size() == 4 &&
               screen.RowText(9) == kPrompt;
      }));
      session.Type("exit\r");
    }
    const int status = session.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("pauses"), ten_pauses);
    EXPECT_EQ(AsPipedText(session.Output()), piped.out);
    EXPECT_EQ(dir.Read("stout.txt"), piped_dir.Read("stout.txt"));
  }
}

}  // namespace
}  // namespace la
