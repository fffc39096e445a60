// Recognition of a log's format from its first lines.
#include "formats/recognise.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/compression.h"
#include "testing/temp_dir.h"

namespace la::formats {
namespace {

// The native line that several tests build on; with one of the two prefixes below before it, the
// same line belongs to another format.
constexpr std::string_view kCommon =
    "192.0.2.10 - - [10/Oct/2023:09:00:01 +0000] \"GET / HTTP/1.1\" 200 5\n";
constexpr std::string_view kVhost = "www.example.com:443 ";
constexpr std::string_view kSyslog = "Oct 10 13:55:36 web1 nginx: ";
constexpr std::string_view kCaddy =
    R"({"ts":1696946136.9,"logger":"http.log.access.log0",)"
    R"("request":{"client_ip":"192.0.2.10","uri":"/"}})"
    "\n";
// Both lines begin with "#", and the second names the fields, which has to come before any data
// line.
constexpr std::string_view kW3cHead =
    "#Version: 1.0\n#Fields: date time c-ip cs-uri-stem\n";
// Ends in a carriage return and a line feed, so the W3C cases also cover the removal of the
// carriage return.
constexpr std::string_view kW3cLine = "2023-10-10 13:55:36 192.0.2.10 /\r\n";
// Serves two formats: as it stands it is an ELB line, and with "https " before it an ALB line.
constexpr std::string_view kElb =
    "2015-05-13T23:39:43.945958Z my-lb 192.0.2.10:2817 10.0.0.1:80 0.000073 "
    "0.001048 0.000057 200 200 0 29 \"GET http://example.com:80/ HTTP/1.1\" "
    "\"curl/7.38.0\" - -\n";
constexpr std::string_view kS3 =
    "79a59df900b9 bucket1 [06/Feb/2019:00:00:38 +0000] 192.0.2.3 - 3E57427F "
    "REST.GET.OBJECT a.html \"GET /bucket1/a.html HTTP/1.1\" 200 - 113 113 7 "
    "- \"-\" \"S3Console/0.4\" -\n";

// The prefix is repeated with the line: Times(2, "a", "b") gives "abab".
std::string Times(int n, std::string_view prefix, std::string_view line) {
  std::string text;
  for (int i = 0; i < n; ++i) text.append(prefix).append(line);
  return text;
}

// A common line whose path is `path_bytes` long.
std::string CommonWithLongPath(size_t path_bytes) {
  // The other fields add to the length, so a `path_bytes` of kMaxLineBytes gives a line over that
  // limit, which recognition passes over.
  return "192.0.2.11 - - [10/Oct/2023:09:00:01 +0000] \"GET /" +
         std::string(path_bytes, 'p') + " HTTP/1.1\" 200 5\n";
}

// A Caddy line whose path is `path_bytes` long.
std::string CaddyWithLongPath(size_t path_bytes) {
  return R"({"ts":1696946136.9,"logger":"http.log.access.log0",)"
         R"("request":{"client_ip":"192.0.2.11","uri":"/)" +
         std::string(path_bytes, 'p') + "\"}}\n";
}

// Each head is judged as a whole log. The mixed cases turn on the counts: "mostly vhost" has two
// lines against one, "tie" two against two. In "W3C fields late" the first line has no "#", so the
// W3C format scores 0 though four of its data lines follow or precede the header.
TEST(Recognise, EachFormatFromItsFirstLines) {
  const struct {
    std::string name, head;
    std::optional<LogFormat> format;
  } cases[] = {
      {"native", Times(3, "", kCommon), LogFormat::kNative},
      {"anonymised",
       "anon-203-0-113-0.isp.example - - [10/Oct/2023:09:00:01 +0000] x\n",
       LogFormat::kNative},
      {"vhost", Times(3, kVhost, kCommon), LogFormat::kVhostCombined},
      {"syslog", Times(3, kSyslog, kCommon), LogFormat::kSyslog},
      {"W3C", std::string(kW3cHead) + Times(3, "", kW3cLine), LogFormat::kW3c},
      {"W3C header only", std::string(kW3cHead), LogFormat::kW3c},
      {"Caddy", Times(3, "", kCaddy), LogFormat::kCaddy},
      {"ALB", Times(3, "https ", kElb), LogFormat::kAlb},
      {"ELB", Times(3, "", kElb), LogFormat::kElb},
      {"S3", Times(3, "", kS3), LogFormat::kS3},
      {"nginx ISO 8601",
       Times(3, "",
             "192.0.2.1 - - [2023-10-10T13:55:36+02:00] \"GET / HTTP/1.1\" "
             "200 5\n"),
       LogFormat::kNginxIso},
      {"Squid",
       Times(3, "",
             "1286536308.779    180 192.0.2.4 TCP_MISS/200 411 GET "
             "http://example.com/ - HIER_DIRECT/93.184.216.34 text/html\n"),
       LogFormat::kSquid},
      {"Cloud Storage",
       "\"time_micros\",\"c_ip\"\n" +
           Times(3, "",
                 "\"1585843200123456\",\"192.0.2.1\",\"1\",\"\",\"GET\","
                 "\"/\",\"200\",\"0\",\"1\",\"1\",\"h\",\"\",\"\",\"A\","
                 "\"GET_Object\",\"b\",\"o\"\n"),
       LogFormat::kCloudStorage},
      {"Cloud Storage header only", "\"time_micros\",\"c_ip\"\n",
       LogFormat::kCloudStorage},
      // Blank lines are passed over.
      {"blank lines first", "\n\r\n\n" + Times(2, kVhost, kCommon),
       LogFormat::kVhostCombined},
      // The format most lines fit wins; the native one on a tie.
      {"mostly vhost", Times(2, kVhost, kCommon) + std::string(kCommon),
       LogFormat::kVhostCombined},
      {"tie", Times(2, kVhost, kCommon) + Times(2, "", kCommon),
       LogFormat::kNative},
      // A "#Fields:" line must come before the first line without "#".
      {"W3C fields late",
       std::string(kW3cLine) + std::string(kW3cHead) + Times(3, "", kW3cLine),
       std::nullopt},
      // Lines longer than the scan reads are passed over.
      {"native lines over 1 MiB before a vhost line",
       Times(2, "", CommonWithLongPath(kMaxLineBytes)) + std::string(kVhost) +
           std::string(kCommon),
       LogFormat::kVhostCombined},
      {"only lines over 1 MiB", Times(2, "", CommonWithLongPath(kMaxLineBytes)),
       std::nullopt},
      {"other JSON", "{\"logger\":\"tls\"}\n{\"a\":1}\n", std::nullopt},
      {"text", "hello world\nsecond line\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecogniseFormat(c.head, true), c.format);
  }
}

// The 20 native lines use up all the places. Were the 30 vhost lines after them counted too, the
// vhost format would win by 30 to 20.
TEST(Recognise, OnlyTheFirstTwentyNonEmptyLinesCount) {
  const std::string head =
      Times(kRecognitionLines, "", kCommon) + Times(30, kVhost, kCommon);
  EXPECT_EQ(RecogniseFormat(head, true), LogFormat::kNative);
}

// The head is a single line that has lost its line feed. When more of the log may follow, the line
// could be cut short, so it is not judged and no format is left to find.
TEST(Recognise, LastLineWithoutLineFeedCountsOnlyInAWholeLog) {
  std::string head(kCaddy);
  head.pop_back();
  EXPECT_EQ(RecogniseFormat(head, true), LogFormat::kCaddy);
  EXPECT_EQ(RecogniseFormat(head, false), std::nullopt);
}

// Covers both ways to read a head: by offset, which leaves the file's position alone, and in
// sequence, which has to rewind afterwards.
TEST(Recognise, OpenLogIsLeftAtItsFirstByte) {
  TempDir dir;
  const std::string log = std::string(kW3cHead) + Times(3, "", kW3cLine);
  // The list is evaluated from left to right, so plain.log is on disk before the second round
  // compresses it.
  for (const std::string& name :
       {dir.Write("plain.log", log), dir.File("packed.log.gz")}) {
    SCOPED_TRACE(name);
    if (name.ends_with(".gz")) {
      ASSERT_EQ(
          std::system(
              ("gzip -c " + dir.File("plain.log") + " > " + name).c_str()),
          0);
    }
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(name, &error)) << error;
    EXPECT_EQ(RecogniseLog(file), LogFormat::kW3c);
    // Has room for one byte more than the log, so that surplus bytes would show. A file not left
    // at its start would give fewer bytes or other ones.
    std::string all(log.size() + 1, '\0');
    all.resize(file.ReadFully(all.data(), all.size()));
    EXPECT_EQ(all, log);
  }
  EXPECT_EQ(RecogniseLogFile(dir.File("plain.log")).format, LogFormat::kW3c);
  // A file that cannot be opened gives an empty Recognition, not an error.
  EXPECT_EQ(RecogniseLogFile(dir.File("missing.log")).format, std::nullopt);
}

// The first line of 300000 bytes outlasts the reads up to 262144 bytes and ends within the one up
// to 1 MiB, so the head has to grow several times and find its lines again. The line longer than
// the head never ends within it, so the common line after it is not reached and nothing is judged.
// The short lines fit in the first read.
TEST(Recognise, ReadsOnPastLongFirstLinesToTheLinesItJudges) {
  const struct {
    std::string name, log;
    std::optional<LogFormat> format;
    bool judged_lines;
  } cases[] = {
      {"syslog after a 300 KB line",
       std::string(kSyslog) + CommonWithLongPath(300000) +
           Times(30, kSyslog, kCommon),
       LogFormat::kSyslog, true},
      {"Caddy after a 300 KB line",
       CaddyWithLongPath(300000) + Times(30, "", kCaddy), LogFormat::kCaddy,
       true},
      {"W3C after lines over 1 MiB",
       Times(3, "", CommonWithLongPath(kMaxLineBytes)) + std::string(kW3cHead) +
           Times(30, "", kW3cLine),
       LogFormat::kW3c, true},
      // Nothing to judge in the head: the native format, and the shell warns.
      {"one line longer than the head",
       CommonWithLongPath(kRecognitionBytes) + std::string(kCommon),
       std::nullopt, false},
      {"short lines", Times(30, "", kCommon), LogFormat::kNative, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Growing the head works differently for a plain file and a compressed one, so each log is
    // stored both ways and must give the same result.
    for (const Compression compression :
         {Compression::kNone, Compression::kGzip}) {
      SCOPED_TRACE(c.name +
                   (compression == Compression::kNone ? "" : ", gzip"));
      std::string stored = c.log;
      if (compression != Compression::kNone) {
        // Emptied so that no plain bytes can stand before the compressed ones.
        stored.clear();
        Encoder::Make(compression)->Encode(c.log, true, &stored);
      }
      // The name has no suffix, so the gzip rounds pass only if the compression is told from the
      // file's bytes.
      const Recognition recognition =
          RecogniseLogFile(dir.Write("log", stored));
      EXPECT_EQ(recognition.format, c.format);
      // Checked apart from the format, because a missing format can also mean that lines were
      // judged and fitted nothing.
      EXPECT_EQ(recognition.judged_lines, c.judged_lines);
    }
  }
}

}  // namespace
}  // namespace la::formats
