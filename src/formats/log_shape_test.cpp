// Whether a file's first lines have the shape of a log's.
#include "formats/log_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace la::formats {
namespace {

// Tests the recognition of a log from the inside out: a time alone, then one line with that time
// in brackets, then a whole head in which a single fitting line of any format is enough. Each
// level relies on the one before it, so a fault in the times shows in all three tests. This line
// keeps its line feed so that heads can be built by joining strings; the last test takes it off.
constexpr std::string_view kCommon =
    "192.0.2.10 - - [10/Oct/2023:09:00:01 +0000] \"GET / HTTP/1.1\" 200 5\n";

// The offset must be under a day: +1400 is 50400 seconds and passes, +2400 is 86400 and does not.
// A second of 60 is allowed and 61 is not. Text left over after the zone, even one space, is
// refused.
TEST(IsCommonTime, OnlyARealDateAndTimeWrittenInFull) {
  const struct {
    std::string_view text;
    bool is_time;
  } cases[] = {
      {"10/Oct/2023:13:55:36 +0000", true},
      {"10/Oct/2023:13:55:36 -0700", true},
      {"31/Dec/2016:23:59:60 +0000", true},  // a leap second
      {"29/Feb/2024:00:00:00 +1400", true},
      {"01/Jan/0000:00:00:00 +0000", true},
      {"29/Feb/2023:00:00:00 +0000", false},  // no such date
      {"31/Apr/2023:00:00:00 +0000", false},
      {"00/Oct/2023:13:55:36 +0000", false},
      {"10/oct/2023:13:55:36 +0000", false},
      {"10/Okt/2023:13:55:36 +0000", false},
      {"10/Oct/2023:24:00:00 +0000", false},
      {"10/Oct/2023:13:60:00 +0000", false},
      {"10/Oct/2023:13:55:61 +0000", false},
      {"10/Oct/2023:13:55:36 +2400", false},
      {"10/Oct/2023:13:55:36 +0060", false},
      {"10/Oct/2023:13:55:36 0000", false},
      {"10/Oct/2023:13:55:36 *0000", false},
      {"10/Oct/2023:13:55:36", false},  // no zone
      {"10/Oct/2023:13:55:36 +0000 ", false},
      {"1/Oct/2023:13:55:36 +0000", false},
      {"1x/Oct/2023:13:55:36 +0000", false},
      {"10/Oct/2023 13:55:36 +0000", false},
      {"10/Oct/-023:13:55:36 +0000", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(IsCommonTime(c.text), c.is_time);
  }
}

TEST(HasCommonShape, ATokenTwoMoreAndATimeInBrackets) {
  const struct {
    std::string_view line;
    bool shaped;
  } cases[] = {
      {"192.0.2.10 - - [10/Oct/2023:09:00:01 +0000] \"GET / HTTP/1.1\"", true},
      {"anon-203-0-113-0.isp.example id user [10/Oct/2023:09:00:01 -0100]",
       true},
      {"192.0.2.10 - - [10/Oct/2023:09:00:01 +0000]", true},
      {"192.0.2.10 - - [10/Oct/2023:09:00:01 +0000", false},  // no "]"
      {"192.0.2.10 - - [10/Oct/2023:09:00:01 +0000 ]", false},
      {"192.0.2.10 - - [garbage] \"GET / HTTP/1.1\"", false},
      {"192.0.2.10 - [10/Oct/2023:09:00:01 +0000]", false},  // one token less
      {"192.0.2.10 - - - [10/Oct/2023:09:00:01 +0000]", false},
      {" - - [10/Oct/2023:09:00:01 +0000]", false},
      {"192.0.2.10  - [10/Oct/2023:09:00:01 +0000]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(HasCommonShape(c.line), c.shaped);
  }
}

TEST(HeadHasLogShape, AnyLineOfAnyFormatMakesALog) {
  const std::string common(kCommon);
  std::string garbage;
  for (int i = 0; i < 30; ++i)
    garbage += "not a log line " + std::to_string(i) + "\n";
  // Bytes of a program: few line feeds, NULs, and lines whose first tokens
  // come before " [" without a time.
  static constexpr char kProgram[] =
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\n\0\x03\0>\0 a b [\x01\x90 ]\n"
      "x y z [ ] \xff\xfe\n\0\0\0\0\n";
  // The size is given because the array holds NULs, at the first of which a plain conversion would
  // stop. The 1 taken off is the terminating NUL.
  const std::string binary(kProgram, sizeof kProgram - 1);
  // Only a record or a "#Fields:" line counts. Lines that a reader calls its format's own, like
  // the cron and "tls" rows, do not make a log.
  const struct {
    std::string name, head;
    bool shaped;
  } cases[] = {
      {"common", common, true},
      {"CR LF", "192.0.2.10 - - [10/Oct/2023:09:00:01 +0000]\r\n", true},
      {"one among garbage", garbage + common + garbage, true},
      {"vhost", "www.example.com:443 " + common, true},
      {"syslog", "Oct 10 13:55:36 web1 nginx: " + common, true},
      {"W3C",
       "#Version: 1.0\n#Fields: date time c-ip cs-uri-stem\n"
       "2023-10-10 13:55:36 192.0.2.10 /\n",
       true},
      {"W3C directives alone", "#Version: 1.0\n#Fields: date time c-ip\n",
       true},
      {"Caddy",
       R"({"ts":1696946136.9,"logger":"http.log.access.log0",)"
       R"("request":{"client_ip":"192.0.2.10","uri":"/"}})"
       "\n",
       true},
      // No line of any format.
      {"password file",
       "root:x:0:0:root:/root:/bin/bash\n"
       "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
       false},
      {"program", binary, false},
      {"common head, no time", "a b c [not a time] x\n1 2 3 [] y\n", false},
      {"garbage", garbage, false},
      {"W3C line without its fields", "2023-10-10 13:55:36 192.0.2.10 /\n",
       false},
      {"syslog of another program",
       "Oct 10 13:55:36 web1 cron[12]: job started\n", false},
      {"JSON of another logger",
       R"({"ts":1696946136.9,"logger":"tls","msg":"x"})"
       "\n",
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each head here is empty or ends in a line feed, so passing `whole` as true has no effect on
    // these rows.
    EXPECT_EQ(HeadHasLogShape(c.head, true), c.shaped);
  }
}

TEST(HeadHasLogShape, LastLineWithoutLineFeedCountsOnlyInAWholeLog) {
  const std::string_view line = kCommon.substr(0, kCommon.size() - 1);
  EXPECT_TRUE(HeadHasLogShape(line, true));
  // In a partial head the last line may have been cut anywhere, so it is left out even though this
  // one happens to be complete, and no line remains to judge.
  EXPECT_FALSE(HeadHasLogShape(line, false));
}

}  // namespace
}  // namespace la::formats
