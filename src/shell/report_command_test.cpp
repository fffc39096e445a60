// The report command as the command loop runs it.
#include <string>
#include <vector>

#include "console/console.h"
#include "gtest/gtest.h"
#include "shell/shell.h"
#include "testing/log_text.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The bottom chart row with stars in the columns of `days`.
std::string BottomRow(const std::vector<int>& days) {
  std::string row = " 1    " + std::string(62, ' ');
  for (int day : days) row[6 + 2 * static_cast<size_t>(day - 1)] = '*';
  return row;
}

TEST(ReportCommand, RunTwiceGivesTheSameFileAndAnotherLogOnlyItsDays) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("a.log", LogLine("192.0.2.10", "05", "/") +
                         LogLine("pc7.isp.example", "06", "/a.html"));
  dir.Write("b.log", LogLine("192.0.2.10", "09", "/"));
  ScreenModel screen;
  ProgramState state(screen);
  // Each call is part of one run of the program: the state carries over, and
  // the loop ends when the scripted keys run out at the prompt.
  auto run_commands = [&](const std::string& keys) {
    screen.Type(keys);
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
  };

  run_commands("file\na.log\nreport\n ");
  const std::string first = dir.Read("report.txt");
  std::vector<std::string> lines = SplitCrLf(first);
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0], "Log for file 'a.log'");
  EXPECT_EQ(lines[2 + 2 + 2 + 49], BottomRow({5, 6}));

  run_commands("report\n ");
  EXPECT_EQ(dir.Read("report.txt"), first);

  run_commands("file\nb.log\nreport\n ");
  lines = SplitCrLf(dir.Read("report.txt"));
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines[0], "Log for file 'b.log'");
  EXPECT_EQ(lines[2], " ( 1) \t" + std::string(30, ' ') + "192.0.2.10");
  EXPECT_EQ(lines[2 + 1 + 2 + 49], BottomRow({9}));
  EXPECT_EQ(lines[1 + 58], "Number of visitors =  1");
}

TEST(ReportCommand, NeedsASelectedLog) {
  TempDir dir;
  dir.ChangeInto();
  ScreenModel screen;
  ProgramState state(screen);
  screen.Type("report\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  EXPECT_FALSE(dir.Exists("report.txt"));
}

}  // namespace
}  // namespace la
