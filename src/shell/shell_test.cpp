#include "shell/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/recognise.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A screen model that keeps a copy of the screen as it stood before every
// clear, so that a test can look at what each pass of the loop showed before
// the next pass redrew it.
class RecordingScreen : public ScreenModel {
 public:
  // The first clear has no finished pass before it, so nothing is kept then. From then on the
  // number of screens returned by Screens equals Clears(). The copy must be taken before the base
  // class clears, or it would hold an empty screen.
  void Clear() override {
    // The cast copies only the ScreenModel part, so a kept screen does not carry the list of
    // earlier ones with it.
    if (Clears() > 0) shown_.push_back(static_cast<const ScreenModel&>(*this));
    ScreenModel::Clear();
  }
  // The screens of the finished passes, in order, then the current one.
  std::vector<ScreenModel> Screens() const {
    std::vector<ScreenModel> all = shown_;
    all.push_back(*this);
    return all;
  }
  // Every row of every screen, to look for a message anywhere.
  std::string AllText() const {
    // Useful for proving that a message is absent, since a later pass would have wiped it from the
    // current screen.
    std::string text;
    for (const ScreenModel& screen : Screens()) text += screen.Text() + "\n";
    return text;
  }

 private:
  std::vector<ScreenModel> shown_;
};

// Two lines with the " - - " marker near their start, so selecting a file with this content gives
// neither a warning nor a pause.
constexpr char kLogLines[] =
    "192.0.2.10 - - [05/Mar/2024:10:00:00 +0000] \"GET /index.html HTTP/1.1\" "
    "200 512\n"
    "pc7.isp.example - - [05/Mar/2024:10:00:05 +0000] \"GET /a/b.htm "
    "HTTP/1.1\" 200 100\n";

// `text` without trailing spaces, as a screen row reads.
std::string Trimmed(std::string text) {
  // When the text is empty or all spaces, find_last_not_of returns npos, and adding 1 wraps to 0,
  // so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

constexpr char kNoFile[] = "--- No valid file selected ---";
constexpr char kInvalidName[] = "--- File Name Invalid ---";
constexpr char kBadFormat[] = "--- Warning File has an Invalid Format ---";

// Rows of the screen, 0-based.
constexpr int kFileRow = 6;
// Follows from the layout: five banner rows, a blank one, the current file on row 6, a blank one,
// "Search for :-" on row 8 and then the prompt.
constexpr int kPromptRow = 9;
// The first row a command writes to: the typed line is ended, then one more
// line end leaves a blank row under it.
constexpr int kCommandOutputRow = 11;

// Gives each test its own folder, screen and state. Tests that loop over many inputs build a fresh
// screen and state per input instead, so that clears, pauses and the selection start from zero,
// while the folder is shared.
class CommandShell : public ::testing::Test {
 protected:
  CommandShell() { dir_.ChangeInto(); }

  // Runs the loop until it ends; with no scripted key left it ends at the
  // next key wait. Returns the exit status.
  int Run() {
    // CommandLoop does not return, so the catch is the only normal way out and no return is needed
    // after it. An exception of another type passes through and fails the test.
    try {
      CommandLoop(state_);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
  }

  void WriteLog(const std::string& name, const std::string& bytes) {
    dir_.Write(name, bytes);
  }

  // Names in the folder, sorted, joined by spaces.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is iterated in no particular order; without the sort, two listings of an
    // unchanged folder could differ.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + " ";
    return out;
  }

  TempDir dir_;
  RecordingScreen screen_;
  // Declared after screen_ because it is built from it; members are constructed in the order of
  // their declaration.
  ProgramState state_{screen_};
};

// No key is scripted, so the loop ends at its first prompt and the screen shows just what one pass
// draws.
TEST_F(CommandShell, StartScreenMatchesTheLayoutAndColours) {
  EXPECT_EQ(Run(), 0);
  const std::string expected[] = {
      "*************************************",
      "*       Vantel Log Analyser         *",
      "*              v3.2                 *",
      "",  // authorship line, checked below
      "*************************************",
      "",
      "Current File = None",
      "",
      "Search for :-",
      "ip or user or /item (file/clean/report/help/exit)",
  };
  for (int row = 0; row < 10; ++row) {
    SCOPED_TRACE(row);
    if (row != 3) {
      EXPECT_EQ(screen_.Row(row), expected[row]);
    }
    for (int column = 0; column < screen_.Width(); ++column) {
      // "Current File = " takes columns 0 to 14, so the four letters of "None" stand in columns 15
      // to 18. They alone are green; the blank cells are checked too and must be yellow on black.
      const bool file_name = row == kFileRow && column >= 15 && column < 19;
      const int colour = file_name ? kLightGreen : kYellow;
      ASSERT_EQ(screen_.At(row, column).foreground, colour) << column;
      ASSERT_EQ(screen_.At(row, column).background, kBlack) << column;
    }
  }
  // The banner rows are 37 wide with their asterisks in the same columns.
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen_.Row(row).size(), 37u);
    EXPECT_EQ(screen_.At(row, 0).ch, '*');
    EXPECT_EQ(screen_.At(row, 36).ch, '*');
  }
  EXPECT_EQ(screen_.Row(3).substr(0, 2), "* ");
  // The prompt ends with a space that Row does not show, which is why the expected row above has
  // 49 characters while the cursor waits in column 50.
  EXPECT_EQ(std::string(kPrompt).size(), 50u);
  EXPECT_EQ(screen_.CursorRow(), kPromptRow);
  EXPECT_EQ(screen_.CursorColumn(), 50);
  EXPECT_EQ(screen_.Foreground(), kYellow);
  for (int row = kPromptRow + 1; row < screen_.Height(); ++row) {
    EXPECT_EQ(screen_.Row(row), "") << row;
  }
  EXPECT_TRUE(screen_.CursorVisible());
}

// Fills the state with leftovers of an earlier command and lets the loop reach its prompt once.
// Since no command runs, each change seen afterwards comes from the reset at the start of the
// pass.
TEST_F(CommandShell, EachPassResetsTheCommandFieldsAndEmptiesTheTextTable) {
  state_.VisitCount = 5;
  state_.ParseState = 3;
  state_.AnonymisedFormat = 1;
  state_.VisitOpen = 1;
  state_.LastHost = "host";
  SetTableEntry(state_, 12, "old", 4);
  state_.DayCounts[3] = 2;
  Run();
  EXPECT_EQ(state_.VisitCount, 0);
  EXPECT_EQ(state_.ParseState, 0);
  EXPECT_EQ(state_.AnonymisedFormat, 0);
  EXPECT_EQ(state_.VisitOpen, 0);
  EXPECT_EQ(state_.LastHost, "");
  for (size_t i = 1; i < state_.TextTable.size(); ++i) {
    EXPECT_EQ(state_.TextTable[i], "") << i;
  }
  // The reset empties the texts of the table but not the counts beside them: entry 12 loses "old"
  // and keeps its 4. Code that uses the counts cannot rely on a new pass to zero them.
  EXPECT_EQ(state_.PageCounts[12], 4);
  EXPECT_EQ(state_.DayCounts[3], 2);
}

// An empty first field is not treated as a search, so even without a selected file there is no
// message. A comma ends a field, so ",report" has an empty one before it and the word behind it is
// not run.
TEST_F(CommandShell, LinesWithoutAFirstFieldRedrawAtOnce) {
  const std::string lines[] = {"", "     ", ",report", "   ,help", "\"\""};
  for (const std::string& line : lines) {
    SCOPED_TRACE("[" + line + "]");
    RecordingScreen screen;
    ProgramState state(screen);
    screen.TypeLine(line);
    // Typed without Enter, so the letter shows up at the second prompt, and the loop ends there
    // when no key follows.
    screen.Type("q");
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    EXPECT_EQ(screen.Clears(), 2);
    EXPECT_TRUE(screen.Pauses().empty());
    // The first pass shows the line and nothing under it.
    const ScreenModel first = screen.Screens()[0];
    EXPECT_EQ(first.Row(kPromptRow), Trimmed(kPrompt + line));
    EXPECT_EQ(first.Row(kPromptRow + 1), "");
    EXPECT_EQ(first.Row(kCommandOutputRow), "");
    EXPECT_EQ(screen.Row(kPromptRow), std::string(kPrompt) + "q");
  }
}

// Command words are matched exactly, by case and as a whole field. "Help" and "EXIT" differ in
// case, "file x" is one field because a space does not end it, and the quotes in "\"help \""
// preserve its last space. Such lines count as searches and, like "clean" and "report", need a
// selected file.
TEST_F(CommandShell, WithoutAFileEverythingButTheShellCommandsGetsTheMessage) {
  const std::string lines[] = {
      "clean", "report", "192.0.2.10", "/index.html", "Help",   "EXIT",
      "File",  "file x", "\"help \"",  " exit now",   "Report", "clean,x",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE("[" + line + "]");
    RecordingScreen screen;
    ProgramState state(screen);
    screen.TypeLine(line);
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    // Stops this test early if the loop did not come round again, since screen 0 would then not be
    // a finished pass.
    ASSERT_EQ(screen.Clears(), 2);  // the loop came back to the prompt
    const ScreenModel shown = screen.Screens()[0];
    EXPECT_EQ(shown.Row(kCommandOutputRow - 1), "");
    EXPECT_EQ(shown.Row(kCommandOutputRow), "");
    // The message stands one row lower than the command's first output row, with a blank row above
    // it.
    EXPECT_EQ(shown.Row(kCommandOutputRow + 1), kNoFile);
    EXPECT_EQ(shown.At(kCommandOutputRow + 1, 0).foreground, kYellow);
    EXPECT_EQ(shown.Row(kCommandOutputRow + 2), "");
    EXPECT_EQ(screen.Pauses(), std::vector<int>{3000});
    EXPECT_EQ(state.CurrentFile, "None");
  }
  // Nothing ran: no results, report or copy was written.
  EXPECT_EQ(Listing(), "");
}

// Shows how the first field is cut out: spaces around it are dropped, a comma ends it, and text
// behind a closing quote is ignored. Each of these lines therefore reads as plain exit.
TEST_F(CommandShell, ExitEndsWithStatusZeroWithOrWithoutAFile) {
  WriteLog("good.log", kLogLines);
  const std::string exits[] = {"exit",     "   exit  ", "\"exit\"",
                               "exit,now", "exit ,",    "\"exit\" ignored"};
  for (bool with_file : {false, true}) {
    for (const std::string& line : exits) {
      SCOPED_TRACE((with_file ? "with a file: [" : "no file: [") + line + "]");
      RecordingScreen screen;
      ProgramState state(screen);
      // The line break inside the text acts as Enter, so this types the command and then the name
      // at its question. That adds one pass, hence two clears instead of one.
      if (with_file) screen.TypeLine("file\ngood.log");
      screen.TypeLine(line);
      screen.TypeLine("never read");
      try {
        CommandLoop(state);
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
      }
      // Keys that remain prove that the loop stopped at "exit" itself and not for lack of input,
      // which would give status 0 as well.
      EXPECT_EQ(screen.KeysLeft(), 11u);  // "never read" and Enter
      EXPECT_EQ(screen.Clears(), with_file ? 2 : 1);
      EXPECT_TRUE(screen.Pauses().empty());
      // Nothing more is printed: the cursor waits under the blank row.
      EXPECT_EQ(screen.Row(kCommandOutputRow), "");
      EXPECT_EQ(screen.CursorRow(), kCommandOutputRow);
      EXPECT_EQ(screen.CursorColumn(), 0);
    }
  }
}

// Compares the box row by row. It has 12 lines of 60 columns starting on row 12, and the lines
// with variable text are checked only for their frame, width and colour.
TEST_F(CommandShell, HelpPrintsItsBoxUnderThePromptAndTakesOneKey) {
  screen_.TypeLine("help");
  screen_.Type("k");  // taken by the help box
  screen_.Type("q");  // typed at the next prompt
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen_.Clears(), 2);
  const ScreenModel help = screen_.Screens()[0];

  EXPECT_EQ(help.Row(kPromptRow), std::string(kPrompt) + "help");
  EXPECT_EQ(help.Row(kPromptRow + 1), "");
  EXPECT_EQ(help.Row(kPromptRow + 2), "");
  const int top = kPromptRow + 3;
  const std::string edge = "     " + std::string(55, '*');
  const std::string blank = "     *" + std::string(53, ' ') + "*";
  EXPECT_EQ(help.Row(top), edge);
  EXPECT_EQ(help.Row(top + 1),
            "     * This is a Log Analysis program for Vantel log files *");
  EXPECT_EQ(help.Row(top + 3), blank);
  EXPECT_EQ(help.Row(top + 4),
            "     * For help please read the QUORIX.PDF user manual or  *");
  EXPECT_EQ(help.Row(top + 7), blank);
  EXPECT_EQ(help.Row(top + 11), edge);
  for (int line = 0; line < 12; ++line) {
    SCOPED_TRACE(line);
    const std::string row = help.Row(top + line);
    ASSERT_EQ(row.size(), 60u);
    if (line != 0 && line != 11) {
      EXPECT_EQ(row.substr(0, 7), "     * ");
      EXPECT_EQ(row.substr(58), " *");
    }
    for (int column = 0; column < 60; ++column) {
      ASSERT_EQ(help.At(top + line, column).foreground, kLightRed) << column;
    }
  }
  // The contact address stands centred on line 7.
  const std::string address = help.Row(top + 6).substr(7, 51);
  const size_t left = address.find_first_not_of(' ');
  const size_t right = 50 - address.find_last_not_of(' ');
  // The free space may be odd, so the two sides may differ by one: an address of 32 characters has
  // 9 spaces on the left and 10 on the right. The larger side is put first because the values are
  // unsigned.
  EXPECT_LE(left > right ? left - right : right - left, 1u) << address;
  EXPECT_EQ(help.Row(top + 12), "");

  // The next pass is yellow again and the key pressed at the box is gone.
  EXPECT_EQ(screen_.At(0, 0).foreground, kYellow);
  EXPECT_EQ(screen_.Row(kPromptRow), std::string(kPrompt) + "q");
  EXPECT_TRUE(screen_.Pauses().empty());
}

// Control and special keys must close the box as a letter does. The "q" alone at the next prompt
// shows that exactly one key was taken and that it was not passed on as input.
TEST_F(CommandShell, AnyKeyEndsTheHelpBox) {
  const Key keys[] = {{Key::kCharacter, 'x'}, {Key::kEnter, 13},
                      {Key::kBackspace, 8},   {Key::kControl, 3},
                      {Key::kControl, 27},    {Key::kSpecial, 0}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.code);
    RecordingScreen screen;
    ProgramState state(screen);
    screen.TypeLine("help");
    screen.PressKey(key);
    screen.Type("q");
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    EXPECT_EQ(screen.Clears(), 2);
    EXPECT_EQ(screen.Row(kPromptRow), std::string(kPrompt) + "q");
  }
}

// These variants must all cut down to the field help. With no key left for the box the program
// ends while it is shown, so the first screen is still the current one.
TEST_F(CommandShell, HelpWordsInQuotesOrBeforeACommaStillShowTheBox) {
  const std::string lines[] = {"  help  ", "\"help\"", "help,more", "help , x"};
  for (const std::string& line : lines) {
    SCOPED_TRACE("[" + line + "]");
    RecordingScreen screen;
    ProgramState state(screen);
    screen.TypeLine(line);
    EXPECT_THROW(CommandLoop(state), ProgramEnd);  // at the help box's key
    EXPECT_EQ(screen.Clears(), 1);
    EXPECT_EQ(screen.Row(kPromptRow + 3), "     " + std::string(55, '*'));
  }
}

// On 20 rows the box does not fit: its last line would be row 23 and the cursor would go to row
// 24. The screen moves up by 5, so the edge lands on row 18, the cursor on row 19 and the current
// file on row 1 instead of 6.
TEST_F(CommandShell, HelpOnAShortScreenScrolls) {
  ScreenModel small(80, 20);
  ProgramState small_state(small);
  small.TypeLine("help");
  EXPECT_THROW(CommandLoop(small_state), ProgramEnd);
  EXPECT_EQ(small.Row(small.Height() - 2), "     " + std::string(55, '*'));
  EXPECT_EQ(small.CursorRow(), small.Height() - 1);
  EXPECT_EQ(small.Row(1), "Current File = None");  // 5 rows scrolled away
}

// The "file" command.

struct FileCase {
  // Names the case in failure messages; it plays no part in the run.
  const char* what;
  // The line given at the "New File Name" question, with its quotes, spaces and commas still in
  // it.
  std::string typed;
  const char* message;   // nullptr: none
  int pause;             // 0: none
  std::string selected;  // "None" when nothing is selected afterwards
};

// Fills the folder with one file for each outcome of the "file" command: selected silently,
// selected with a warning, selected with its format named, and refused.
class SelectLogFileTest : public CommandShell {
 protected:
  SelectLogFileTest() {
    WriteLog("good.log", kLogLines);
    // The same text that is shown when nothing is selected, to prove that the selection is tracked
    // by FileSelected and not by the name.
    WriteLog("None", kLogLines);
    WriteLog("empty.log", "");
    // The file exists under exactly this name, so its refusal is due to the asterisk and not to a
    // missing file; the next one does the same for the question mark.
    WriteLog("a*b.log", kLogLines);
    WriteLog("q?.log", kLogLines);
    WriteLog("notes.txt", "just some text\nwithout the marker\n");
    WriteLog("one", "x");
    // The marker has five characters. After 75 others it fills bytes 76 to 80 and just fits into
    // the first 80; in the next file it ends at byte 81 and is missed.
    WriteLog("at76", std::string(75, 'x') + " - - tail");
    WriteLog("at77", std::string(76, 'x') + " - - tail");
    WriteLog("second_line", "short\n1.2.3.4 - - [x]\n");
    WriteLog("marker_after_80", std::string(100, 'x') + " - - ");
    WriteLog("iis.log",
             "#Software: Microsoft Internet Information Services 10.0\r\n"
             "#Fields: date time c-ip cs-uri-stem\r\n"
             "2023-10-10 13:55:36 192.0.2.10 /a.htm\r\n");
    // This line contains the " - - " marker too, so its case shows that naming a recognised format
    // takes the place of the marker check.
    WriteLog("vhost.log",
             "www.example.com:443 192.0.2.10 - - [05/Mar/2024:10:00:00 +0000] "
             "\"GET / HTTP/1.1\" 200 512\n");
    WriteLog("caddy.log",
             "{\"ts\":1,\"logger\":\"http.log.access\",\"request\":"
             "{\"client_ip\":\"192.0.2.10\",\"uri\":\"/\"}}\n");
    ::mkdir(dir_.File("folder").c_str(), 0755);
    ::mkfifo(dir_.File("fifo").c_str(), 0644);
  }
};

TEST_F(SelectLogFileTest, ChecksTheNameAndTheFormat) {
  // Logs whose first line is long: a common line asking for a path of
  // `path_bytes` bytes.
  const auto long_line = [](size_t path_bytes) {
    return "192.0.2.10 - - [05/Mar/2024:10:00:00 +0000] \"GET /" +
           std::string(path_bytes, 'p') + " HTTP/1.1\" 200 5\n";
  };
  const std::string syslog = "Mar  5 10:00:00 web1 nginx: ";
  std::string long_first = syslog + long_line(300000);
  for (int i = 0; i < 30; ++i) long_first += syslog + long_line(1);
  WriteLog("long_first.log", long_first);
  WriteLog("no_line.log", long_line(formats::kRecognitionBytes) + kLogLines);
  const FileCase cases[] = {
      {"nothing typed", "", kInvalidName, 2000, "None"},
      {"missing file", "missing.log", kInvalidName, 2000, "None"},
      {"empty file", "empty.log", kInvalidName, 2000, "None"},
      {"directory", "folder", kInvalidName, 2000, "None"},
      {"FIFO", "fifo", kInvalidName, 2000, "None"},
      {"device", "/dev/null", kInvalidName, 2000, "None"},
      {"asterisk", "a*b.log", kInvalidName, 2000, "None"},
      {"question mark", "q?.log", kInvalidName, 2000, "None"},
      {"wildcard matching a file", "good.*", kInvalidName, 2000, "None"},
      {"quoted leading space", "\" good.log\"", kInvalidName, 2000, "None"},
      {"valid log", "good.log", nullptr, 0, "good.log"},
      {"spaces dropped", "  good.log  ", nullptr, 0, "good.log"},
      {"quoted", "\"good.log\"", nullptr, 0, "good.log"},
      {"ends at a comma", "good.log,other", nullptr, 0, "good.log"},
      {"path as typed", "./folder/../good.log", nullptr, 0,
       "./folder/../good.log"},
      {"absolute path", dir_.File("good.log"), nullptr, 0,
       dir_.File("good.log")},
      {"text without the marker", "notes.txt", kBadFormat, 3000, "notes.txt"},
      {"one byte", "one", kBadFormat, 3000, "one"},
      {"marker at byte 76", "at76", nullptr, 0, "at76"},
      {"marker at byte 77", "at77", kBadFormat, 3000, "at77"},
      {"marker in a second line", "second_line", nullptr, 0, "second_line"},
      {"marker after byte 80", "marker_after_80", kBadFormat, 3000,
       "marker_after_80"},
      {"a log named None", "None", nullptr, 0, "None"},
      // A log of another server's format is named instead of checked.
      {"W3C log", "iis.log", "--- Format: W3C extended (IIS, CloudFront) ---",
       2000, "iis.log"},
      {"vhost_combined log", "vhost.log",
       "--- Format: vhost_combined (Apache virtual hosts) ---", 2000,
       "vhost.log"},
      {"Caddy log", "caddy.log", "--- Format: Caddy JSON (access log) ---",
       2000, "caddy.log"},
      {"syslog-wrapped log whose first line is 300 KB", "long_first.log",
       "--- Format: syslog-wrapped (web server through syslog) ---", 2000,
       "long_first.log"},
      // Recognition found no line it could judge: nothing shows the format.
      {"no line ends within the head", "no_line.log", kBadFormat, 3000,
       "no_line.log"},
  };
  const std::string before = Listing();
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingScreen screen;
    ProgramState state(screen);
    screen.TypeLine("file");
    screen.TypeLine(c.typed);
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    ASSERT_EQ(screen.Clears(), 2);
    const ScreenModel shown = screen.Screens()[0];
    // "New File Name " stands under a blank row, with the name echoed.
    EXPECT_EQ(shown.Row(kCommandOutputRow - 1), "");
    EXPECT_EQ(shown.Row(kCommandOutputRow),
              Trimmed("New File Name " + c.typed));
    if (c.message != nullptr) {
      EXPECT_EQ(shown.Row(kCommandOutputRow + 1), "");
      EXPECT_EQ(shown.Row(kCommandOutputRow + 2), c.message);
      EXPECT_EQ(shown.At(kCommandOutputRow + 2, 0).foreground, kYellow);
      // The invalid-format warning's line after its pause has a pause too.
      const std::vector<int> pauses = c.message == kBadFormat
                                          ? std::vector<int>{c.pause, 2000}
                                          : std::vector<int>{c.pause};
      EXPECT_EQ(screen.Pauses(), pauses);
    } else {
      EXPECT_EQ(shown.Row(kCommandOutputRow + 2), "");
      EXPECT_TRUE(screen.Pauses().empty());
    }
    EXPECT_EQ(state.CurrentFile, c.selected);
    EXPECT_EQ(state.FileSelected, c.message != kInvalidName);
    EXPECT_EQ(screen.Row(kFileRow), "Current File = " + c.selected);
  }
  // No file was created, changed or removed.
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(dir_.Read("empty.log"), "");
  EXPECT_EQ(dir_.Read("good.log"), kLogLines);
}

// A refused name does not keep the old selection. The search in the third pass therefore gets the
// message for a missing file, and a fourth screen shows the prompt where the keys ran out.
TEST_F(SelectLogFileTest, AnInvalidNameDeselectsThePreviousFile) {
  screen_.TypeLine("file");
  screen_.TypeLine("good.log");
  screen_.TypeLine("file");
  screen_.TypeLine("missing.log");
  screen_.TypeLine("192.0.2.10");
  EXPECT_EQ(Run(), 0);
  const std::vector<ScreenModel> screens = screen_.Screens();
  ASSERT_EQ(screens.size(), 4u);
  // Each pass draws its header before its command runs, so the second screen still names good.log
  // although the command on it deselects that file.
  EXPECT_EQ(screens[1].Row(kFileRow), "Current File = good.log");
  EXPECT_EQ(screens[2].Row(kFileRow), "Current File = None");
  EXPECT_EQ(screens[2].At(kFileRow, 15).foreground, kLightGreen);
  EXPECT_EQ(screens[2].Row(kCommandOutputRow + 1), kNoFile);
  // One pause for the refused name, then one for the search without a file; selecting good.log
  // adds none.
  EXPECT_EQ(screen_.Pauses(), (std::vector<int>{2000, 3000}));
  EXPECT_FALSE(state_.FileSelected);
}

TEST_F(SelectLogFileTest, CommandsReachTheirDriversOnceAFileIsSelected) {
  // A log named None is a file like any other: selecting it must not read as
  // "no file selected".
  for (const char* log : {"good.log", "None"}) {
    for (const char* command :
         {"192.0.2.10", "/index.html", "report", "clean"}) {
      SCOPED_TRACE(std::string(log) + ": " + command);
      RecordingScreen screen;
      ProgramState state(screen);
      screen.TypeLine("file");
      screen.TypeLine(log);
      screen.TypeLine(command);
      // Spare lines keep a command that asks something from running out of keys too early. If they
      // are not needed, the first one ends the loop at the prompt.
      screen.TypeLine("exit");  // for a driver that asks or waits for a key
      screen.TypeLine("exit");
      try {
        CommandLoop(state);
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
      }
      EXPECT_EQ(screen.AllText().find(kNoFile), std::string::npos);
      // Screen 0 belongs to the "file" command, so screen 1 is the pass in which the tested
      // command ran.
      EXPECT_EQ(screen.Screens()[1].Row(kFileRow),
                std::string("Current File = ") + log);
      EXPECT_TRUE(state.FileSelected);
    }
  }
}

// A log given on the command line.

TEST_F(SelectLogFileTest, AGivenLogShowsAndSelectsAsIfTyped) {
  // Covers the three kinds of outcome: silent selection, warning and refusal, and again the log
  // whose name is None.
  for (const char* log :
       {"good.log", "notes.txt", "missing.log", "empty.log", "None"}) {
    SCOPED_TRACE(log);
    RecordingScreen typed;
    ProgramState typed_state(typed);
    typed.TypeLine("file");
    typed.TypeLine(log);
    typed.TypeLine("192.0.2.10");
    EXPECT_THROW(CommandLoop(typed_state), ProgramEnd);

    // Only the search is typed here. The first pass takes the log from start_logs and must leave
    // the same screens behind as the typed run above.
    RecordingScreen given;
    ProgramState given_state(given);
    given.TypeLine("192.0.2.10");
    EXPECT_THROW(CommandLoop(given_state, {std::string(log)}), ProgramEnd);

    const std::vector<ScreenModel> typed_screens = typed.Screens();
    const std::vector<ScreenModel> given_screens = given.Screens();
    // Stops before the loop below uses one index for both lists.
    ASSERT_EQ(given_screens.size(), typed_screens.size());
    for (size_t i = 0; i < given_screens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(given_screens[i].Transcript(), typed_screens[i].Transcript());
      EXPECT_EQ(given_screens[i].Text(), typed_screens[i].Text());
      EXPECT_EQ(given_screens[i].At(kFileRow, 15).foreground, kLightGreen);
    }
    // Equal screens do not show how long a message stood, so the pauses are compared on their own.
    EXPECT_EQ(given.Pauses(), typed.Pauses());
    EXPECT_EQ(given_state.CurrentFile, typed_state.CurrentFile);
    EXPECT_EQ(given_state.FileSelected, typed_state.FileSelected);
  }
}

// Typed at the question, this name would lose its leading space and end at the comma, leaving "a".
// Given on the command line it must reach the state unchanged.
TEST_F(SelectLogFileTest, AGivenNameIsTakenWholeNotAsATypedField) {
  WriteLog(" a, b.log", kLogLines);
  EXPECT_THROW(CommandLoop(state_, {std::string(" a, b.log")}), ProgramEnd);
  // Two spaces follow "Name": one ends the question and the other begins the file name.
  EXPECT_EQ(screen_.Screens()[0].Row(kCommandOutputRow),
            "New File Name  a, b.log");
  EXPECT_EQ(state_.CurrentFile, " a, b.log");
  EXPECT_TRUE(state_.FileSelected);
  EXPECT_TRUE(screen_.Pauses().empty());
}

// Commands run from the prompt.

TEST(ReportCommand, NeedsASelectedLog) {
  TempDir dir;
  dir.ChangeInto();
  ScreenModel screen;
  ProgramState state(screen);
  // The command is typed with no log selected, and the missing keys then end the loop at the next
  // prompt.
  screen.Type("report\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  // The refusal must come before the report is opened for writing, or an empty file would be left
  // behind.
  EXPECT_FALSE(dir.Exists("report.txt"));
}

// Runs a whole search through the loop: select a log, type an item term and read the results file.
// Both requests come from the same host, and only the second one, for /b.html, matches.
TEST(SearchFromThePrompt, FileThenTermWritesTheResults) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", LogLineAt("192.0.2.10", "t1", "/a.html") +
                              LogLineAt("192.0.2.10", "t2", "/b.html"));
  ScreenModel screen(80, 25);
  ProgramState state(screen);
  screen.TypeLine("file");
  screen.TypeLine("access.log");
  screen.TypeLine("/b");
  screen.Type("  ");
  // With no more keys the next prompt ends the program.
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  // The heading shows the term without its slash. The single result row carries t2, the time of
  // the matching request, and not t1, and the host counts as one visitor.
  EXPECT_EQ(dir.Read("stout.txt"),
            CrLf({"Search for 'b' in File access.log", "",
                  "192.0.2.10" + std::string(18, ' ') + "t2", "",
                  "Visitors =  1 ", "", "*** File Complete ***"}));
  // The one pause comes from the search, since a log with the marker is selected without any.
  EXPECT_EQ(screen.Pauses(), (std::vector<int>{1000}));
}

}  // namespace
}  // namespace la
