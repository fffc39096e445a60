// The clean command as the command loop runs it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "shell/shell.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

std::string LogLine(const std::string& token, const std::string& path) {
  return token + " - - [03/Mar/2025:09:12:01 +0000] \"GET " + path +
         " HTTP/1.1\" 200 1234 \"-\" \"Mozilla/5.0\"\n";
}

// A keyboard on which nothing is pressed during the clean's scan, so that
// the scripted keys reach the prompts.
class KeysAtPrompts : public ScreenModel {
 public:
  std::optional<Key> PollKey() override { return std::nullopt; }
};

TEST(CleanCommand, CleanedCopyIsTheCurrentFileOnTheNextScreen) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", LogLine("pc7.bot.example", "/robots.txt") +
                              LogLine("192.0.2.10", "/"));
  KeysAtPrompts screen;
  ProgramState state(screen);
  screen.Type("file\naccess.log\nclean\nclean.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);  // the keys ran out

  EXPECT_NE(screen.Text().find("Current File = clean.log"), std::string::npos);
  EXPECT_TRUE(state.FileSelected);
  EXPECT_EQ(dir.Read("clean.log"), LogLine("192.0.2.10", "/"));
}

TEST(CleanCommand, RefusedNameLeavesTheLogSelected) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("access.log", LogLine("pc7.bot.example", "/robots.txt") +
                              LogLine("192.0.2.10", "/"));
  KeysAtPrompts screen;
  ProgramState state(screen);
  screen.Type("file\naccess.log\nclean\n./access.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);

  EXPECT_NE(screen.Text().find("Current File = access.log"), std::string::npos);
}

}  // namespace
}  // namespace la
