// The real program started with arguments, and runs whose standard output is
// not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "piped_run.h"
#include "pty_session.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "testing/vt_screen.h"

namespace la {
namespace {

TEST(CommandLineEndToEnd, OptionsPrintTheirTextAndExit) {
  TempDir dir;
  const PipedRun help = RunPiped(dir, "", {.args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: log-analyser [LOG...]\n", 0), 0u)
      << help.out;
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
      {{"-x.log"}, 2, "", "log-analyser: unknown option '-x.log'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const PipedRun run = RunPiped(dir, "exit\n", {.args = c.args});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.status == 2 ? c.err + help.out : "");
  }
  // Nothing started: no screen, no file.
  EXPECT_FALSE(dir.Exists("pauses"));
  EXPECT_FALSE(dir.Exists("stout.txt"));
}

// The options named in `text`: words that begin with '-' and stand alone
// (after a space, a '|' or a line start, before a space, ',' or '|').
std::set<std::string> OptionWords(const std::string& text) {
  static const std::regex word(R"((?:^|[ |])(--?[a-z][-a-z]*|--)(?=[ ,|\n]|$))",
                               std::regex::multiline);
  std::set<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
       it != std::sregex_iterator(); ++it) {
    words.insert((*it)[1]);
  }
  return words;
}

TEST(CommandLineEndToEnd, TheManPageNamesTheOptionsOfTheHelp) {
  TempDir dir;
  const PipedRun help = RunPiped(dir, "", {.args = {"--help"}});
  ASSERT_EQ(help.status, 0);

  // The tag lines of the man page's OPTIONS section, troff's "\-" as '-'.
  std::ifstream page(std::string(LA_SOURCE_DIR) + "/doc/log-analyser.1");
  ASSERT_TRUE(page) << "doc/log-analyser.1";
  std::string line, tags;
  bool in_options = false, tag_next = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (tag_next) {
      tags += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
    }
    tag_next = line == ".TP";
  }

  const std::set<std::string> from_help = OptionWords(help.out);
  EXPECT_EQ(OptionWords(tags), from_help) << tags;
  EXPECT_TRUE(from_help.count("--help") && from_help.count("-h")) << help.out;
}

// The text of one line of troff: a font macro's arguments (.B, .I, and the
// alternating .BR, .IR, .RI, ...) joined as they print, "\\-" as '-'.
std::string TroffText(const std::string& line) {
  std::string text = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  if (text.empty() || text[0] != '.') return text;
  const size_t space = text.find(' ');
  if (space == std::string::npos) return "";
  const std::string macro = text.substr(1, space - 1);
  std::vector<std::string> arguments;
  static const std::regex argument(R"re("([^"]*)"|([^ "]+))re");
  const std::string rest = text.substr(space + 1);
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), argument);
       it != std::sregex_iterator(); ++it) {
    arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // .B and .I print their arguments with spaces between them; the
    // alternating macros print them side by side.
    if (i > 0 && macro.size() == 1) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

TEST(CommandLineEndToEnd, TheManPageSynopsisIsTheUsageOfTheHelp) {
  TempDir dir;
  const PipedRun help = RunPiped(dir, "", {.args = {"--help"}});
  ASSERT_EQ(help.status, 0);
  // The forms of the usage: its lines up to the first empty one, without
  // "Usage:" and the notes after two spaces.
  std::vector<std::string> usage;
  std::istringstream help_lines(help.out);
  std::string line;
  while (std::getline(help_lines, line) && !line.empty()) {
    line = line.substr(line.find("log-analyser"));
    usage.push_back(line.substr(0, line.find("  ")));
  }

  // The forms of the SYNOPSIS, one between each two ".br".
  std::ifstream page(std::string(LA_SOURCE_DIR) + "/doc/log-analyser.1");
  ASSERT_TRUE(page) << "doc/log-analyser.1";
  std::vector<std::string> synopsis(1);
  bool in_synopsis = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) in_synopsis = line == ".SH SYNOPSIS";
    if (!in_synopsis || line.rfind(".SH", 0) == 0) continue;
    if (line == ".br") {
      synopsis.emplace_back();
      continue;
    }
    if (!synopsis.back().empty()) synopsis.back() += ' ';
    synopsis.back() += TroffText(line);
  }
  EXPECT_EQ(synopsis, usage);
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
    const PipedRun run =
        RunPiped(dir, c.script, {.args = c.args, .out_path = "/dev/full"});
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
    const PipedRun typed = RunPiped(dir, "file\n" + c.log + "\nexit\n");
    const PipedRun given = RunPiped(dir, "exit\n", {.args = c.args});
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(given.err, "");
    EXPECT_EQ(given.out, typed.out);
    EXPECT_NE(given.out.find("\nNew File Name " + c.log + "\n"),
              std::string::npos)
        << given.out;
    EXPECT_NE(
        given.out.find("\nCurrent File = " + c.selected +
                       "\n\nSearch for :-\n" + kPromptOnScreen + " exit\n"),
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
  ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
  const std::string first = session.Screen().ClearedScreens().back();
  EXPECT_NE(first.find(kPromptOnScreen + " file\n\nNew File Name "
                                         "notes.txt\n\n--- Warning "
                                         "File has an Invalid Format "
                                         "---\n--- Try --log-format (see "
                                         "--help) ---\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(dir.Read("pauses"), "3000\n2000\n");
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
  const PipedRun piped = RunPiped(piped_dir, script);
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
      ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
      session.Type("file\r");
      ASSERT_TRUE(session.WaitForShown("New File Name"));
      session.Type("access.log\r");
      ASSERT_TRUE(session.WaitForRow(6, "Current File = access.log"));
      ASSERT_TRUE(session.WaitForRow(9, kPromptOnScreen));
      session.Type("192.0.2.7\r");
      ASSERT_TRUE(session.WaitForShown("*** File Complete ***"));
      // The space ends the wait after the results; the empty line after it
      // only redraws the screen.
      session.Type(" ");
      ASSERT_TRUE(session.WaitFor([](const VtScreen& screen) {
        return screen.ClearedScreens().size() == 3 &&
               screen.RowText(9) == kPromptOnScreen;
      }));
      session.Type("\r");
      ASSERT_TRUE(session.WaitFor([](const VtScreen& screen) {
        return screen.ClearedScreens().size() == 4 &&
               screen.RowText(9) == kPromptOnScreen;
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
