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

// A log of a crawler and a visitor in a temporary current folder, cleaned
// through the command loop.
class CleanCommand : public testing::Test {
 protected:
  CleanCommand() : state_(screen_) {
    dir_.ChangeInto();
    dir_.Write("access.log", LogLine("pc7.bot.example", "03", "/robots.txt") +
                                 LogLine("192.0.2.10", "03", "/"));
  }

  // Selects access.log and cleans it into `name`, typed at the prompts; the
  // loop ends when the keys run out.
  void CleanInto(const std::string& name) {
    screen_.Type("file\naccess.log\nclean\n" + name + "\n");
    EXPECT_THROW(CommandLoop(state_), ProgramEnd);
  }

  TempDir dir_;
  KeysAtPromptsScreen screen_;
  ProgramState state_;
};

TEST_F(CleanCommand, CleanedCopyIsTheCurrentFileOnTheNextScreen) {
  CleanInto("clean.log");

  EXPECT_NE(screen_.Text().find("Current File = clean.log"), std::string::npos);
  EXPECT_TRUE(state_.FileSelected);
  EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.10", "03", "/"));
}

TEST_F(CleanCommand, RefusedNameLeavesTheLogSelected) {
  CleanInto("./access.log");

  EXPECT_NE(screen_.Text().find("Current File = access.log"),
            std::string::npos);
}

}  // namespace
}  // namespace la
