// A report run through the real program with its keyboard on a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace la {
namespace {

// The log is small enough to check by hand: four lines give two visitors and three pages, so the
// expected report can be compared byte for byte.
TEST(ReportEndToEnd, PipedReportWritesReportTxt) {
  TempDir dir;
  // Two visitors: pc7 with two pages on the 3rd, 192.0.2.10 with one on the
  // 4th; the image is no page.
  dir.Write("access.log",
            "pc7.isp.example - - [03/Mar/2025:09:12:01 +0000] \"GET / "
            "HTTP/1.1\" 200 1234 \"-\" \"Mozilla/5.0\"\n"
            "pc7.isp.example - - [03/Mar/2025:09:12:02 +0000] \"GET /logo.png "
            "HTTP/1.1\" 200 840 \"-\" \"Mozilla/5.0\"\n"
            "pc7.isp.example - - [03/Mar/2025:09:12:09 +0000] \"GET "
            "/docs/a.html HTTP/1.1\" 200 99 \"-\" \"Mozilla/5.0\"\n"
            "192.0.2.10 - - [04/Mar/2025:09:13:00 +0000] \"GET / HTTP/1.1\" "
            "200 1234 \"-\" \"Mozilla/5.0\"\n");
  // The doubled backslashes leave \n for printf to expand, so each answer reaches the program as
  // its own line.
  const std::string command =
      "cd '" + dir.Path() +
      "' && printf 'file\\naccess.log\\nreport\\n \\nexit\\n' | '" + LA_BINARY +
      "' > console.out 2>&1";
  const int result = std::system(command.c_str());
  // std::system returns a wait status, and WEXITSTATUS means something only after a normal exit,
  // hence the assertion first.
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(WEXITSTATUS(result), 0);

  std::string expected =
      "Log for file 'access.log'\r\n"
      " \r\n"
      " ( 2) \tpc7.isp.example               \r\n"
      " ( 1) \t                              192.0.2.10\r\n"
      " \r\n"
      " \r\n";
  // Labels are padded to six characters, then 31 days take two each: 6 + 62 = 68. These rows stay
  // blank because no day has more than one visitor.
  for (int height = 50; height >= 2; --height) {
    expected += " " + std::to_string(height) + (height > 9 ? "   " : "    ") +
                std::string(62, ' ') + "\r\n";
  }
  // The stars at offsets 10 and 12 stand above days 03 and 04; pc7's two pages still make one
  // star.
  expected += " 1        * * " + std::string(54, ' ') + "\r\n";
  expected +=
      " \r\n"
      "      0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3 3\r\n"
      "      1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1\r\n"
      " \r\n"
      "Number of visitors =  2\r\n"
      " \r\n"
      "\r\n"
      "*** File report.txt complete ***\r\n";
  EXPECT_EQ(dir.Read("report.txt"), expected);

  // The console also holds other output, so only the closing lines are searched for.
  const std::string console = dir.Read("console.out");
  EXPECT_NE(console.find("Number of visitors =  2"), std::string::npos);
  EXPECT_NE(console.find("*** File report.txt complete ***"),
            std::string::npos);
}

}  // namespace
}  // namespace la
