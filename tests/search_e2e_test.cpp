// A search run through the real program with its keyboard on a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace la {
namespace {

TEST(SearchEndToEnd, PipedAddressSearchWritesStoutTxt) {
  TempDir dir;
  // One visit of 192.0.2.10: two pages and an image between them.
  dir.Write("access.log",
            "192.0.2.10 - - [03/Mar/2025:09:12:01 +0000] \"GET / HTTP/1.1\" "
            "200 1234 \"-\" \"Mozilla/5.0\"\n"
            "192.0.2.10 - - [03/Mar/2025:09:12:02 +0000] \"GET /logo.png "
            "HTTP/1.1\" 200 840 \"-\" \"Mozilla/5.0\"\n"
            "192.0.2.10 - - [03/Mar/2025:09:12:09 +0000] \"GET /docs/a.html "
            "HTTP/1.1\" 200 99 \"-\" \"Mozilla/5.0\"\n"
            "pc7.isp.example - - [03/Mar/2025:09:13:00 +0000] \"GET / "
            "HTTP/1.1\" 200 1234 \"-\" \"Mozilla/5.0\"\n");
  const std::string command =
      "cd '" + dir.Path() +
      "' && printf 'file\\naccess.log\\n192.0.2.10\\n \\nexit\\n' | " +
      // The preloaded shim makes the visit's pause return at once.
      "LD_PRELOAD='" + LA_NO_SLEEP_SHIM +
      "' ASAN_OPTIONS=verify_asan_link_order=0 '" + LA_BINARY +
      "' > console.out 2>&1";
  const int result = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(result));
  EXPECT_EQ(WEXITSTATUS(result), 0);
  EXPECT_EQ(dir.Read("stout.txt"),
            "Search for '192.0.2.10' in File access.log\r\n"
            "\r\n"
            "03/Mar/2025:09:12:01 +0000\r\n"
            "index.html\r\n"
            "docs/a.html\r\n"
            "\r\n"
            " 1 Site Visit\r\n"
            "\r\n"
            "\r\n"
            "*** File Complete ***\r\n");
  const std::string console = dir.Read("console.out");
  EXPECT_NE(console.find("1  Site Visit"), std::string::npos);
  EXPECT_NE(console.find("*** File Complete ***"), std::string::npos);
}

}  // namespace
}  // namespace la
