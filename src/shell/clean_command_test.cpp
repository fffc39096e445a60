// The clean command as the command loop runs it.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "shell/shell.h"
#include "testing/log_text.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

TEST(CleanCommand, CleanedCopyIsTheCurrentFileOnTheNextScreen) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", LogLine("pc7.bot.example", "03", "/robots.txt") +
                              LogLine("192.0.2.10", "03", "/"));
  KeysAtPromptsScreen screen;
  ProgramState state(screen);
  screen.Type("file\naccess.log\nclean\nclean.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);  // the keys ran out

  EXPECT_NE(screen.Text().find("Current File = clean.log"), std::string::npos);
  EXPECT_TRUE(state.FileSelected);
  EXPECT_EQ(dir.Read("clean.log"), LogLine("192.0.2.10", "03", "/"));
}

TEST(CleanCommand, RefusedNameLeavesTheLogSelected) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", LogLine("pc7.bot.example", "03", "/robots.txt") +
                              LogLine("192.0.2.10", "03", "/"));
  KeysAtPromptsScreen screen;
  ProgramState state(screen);
  screen.Type("file\naccess.log\nclean\n./access.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);

  EXPECT_NE(screen.Text().find("Current File = access.log"), std::string::npos);
}

}  // namespace
}  // namespace la
