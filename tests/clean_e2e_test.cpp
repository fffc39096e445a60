// A clean run through the real program with its keyboard on a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace la {
namespace {

TEST(CleanEndToEnd, PipedCleanWritesTheCopyAndSelectsIt) {
  TempDir dir;
  const std::string visitor =
      "192.0.2.10 - - [03/Mar/2025:09:12:01 +0000] \"GET / HTTP/1.1\" 200 "
      "1234 \"-\" \"Mozilla/5.0\"\r\n";
  const std::string near_miss =
      "192.0.2.100 - - [03/Mar/2025:09:12:02 +0000] \"GET /a.htm HTTP/1.1\" "
      "200 99 \"-\" \"Mozilla/5.0\"\r\n";
  dir.Write("access.log",
            visitor +
                "192.0.2.1 - - [03/Mar/2025:09:12:03 +0000] \"GET /robots.txt "
                "HTTP/1.1\" 200 10 \"-\" \"Crawler/1.0\"\r\n" +
                near_miss +
                "198.51.100.7 - - [03/Mar/2025:09:12:04 +0000] \"GET /b.htm "
                "HTTP/1.1\" 200 10 \"http://192.0.2.1/\" \"Mozilla/5.0\"\r\n");
  // A search after the clean names the selected file in stout.txt.
  const std::string command =
      "cd '" + dir.Path() +
      "' && printf 'file\\naccess.log\\nclean\\nclean.log\\nnobody\\n "
      "\\nexit\\n' | '" +
      LA_BINARY + "' > console.out 2>&1";
  const int result = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(WEXITSTATUS(result), 0);
  EXPECT_EQ(dir.Read("clean.log"), visitor + near_miss);
  const std::string console = dir.Read("console.out");
  EXPECT_NE(console.find("1  Crawlers found"), std::string::npos);
  EXPECT_NE(console.find("--- Creating File clean.log ---"), std::string::npos);
  EXPECT_NE(dir.Read("stout.txt").find("in File clean.log"), std::string::npos);
}

}  // namespace
}  // namespace la
