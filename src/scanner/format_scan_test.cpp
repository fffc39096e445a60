// The scan of logs in other servers' formats: the records each gives are
// those of the same requests in the common format, and the lines that are
// not records are counted or passed over.
#include "scanner/format_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/log_convert.h"
#include "formats/log_format.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Every dispatched record as one text: address, host, time, path, flags.
void KeepRecord(ProgramState& state) {
  state.TextTable.push_back(
      state.RecordAddress + "|" + state.RecordHost + "|" + state.RecordTime +
      "|" + state.RecordPath + "|" + (state.HtmFlag ? "H" : "-") +
      (state.TxtFlag ? "T" : "-") + (state.MediaFlag ? "M" : "-") +
      (state.RobotsFlag ? "R" : "-") + (state.FirstTokenAnonymised ? "A" : ""));
}

struct Scan {
  std::vector<std::string> records;
  std::map<std::string, int64_t> not_in_format;
  int64_t file_length = 0;
  int between_reads = 0;
};

// Scans the file `path` as a command would.
Scan ScanFile(const std::string& path) {
  ScreenModel screen;
  ProgramState state(screen);
  state.CurrentFile = path;
  EXPECT_TRUE(OpenLogFile(state));
  state.Action = KeepRecord;
  static int between_reads;
  between_reads = 0;
  EXPECT_TRUE(ScanLogFile(state, [](ProgramState&) { ++between_reads; }));
  state.LogFile.Close();
  return {std::vector<std::string>(state.TextTable.begin() + 1,
                                   state.TextTable.end()),
          state.LinesNotInFormat, state.FileLength, between_reads};
}

Scan ScanText(const std::string& log, const std::string& name = "access.log") {
  TempDir dir;
  return ScanFile(dir.Write(name, log));
}

// Lines of the kinds the record parser decides on: numeric, dashed and named
// first tokens, IPv6, folders, robots and the searched extensions, a query.
constexpr char kLog[] =
    "192.0.2.10 - - [05/Mar/2009:14:02:17 +0100] \"GET /docs/ HTTP/1.1\" "
    "200 512 \"-\" \"Mozilla/5.0 (X11; Linux)\"\n"
    "198-51-100-7 - frank [05/Mar/2009:14:02:18 +0100] \"GET /robots.txt "
    "HTTP/1.0\" 404 0\n"
    "pc7.isp.example - - [05/Mar/2009:13:02:19 +0000] \"POST "
    "/a/b.html?x=1&y=192.0.2.1 HTTP/1.1\" 200 9 \"http://e.org/?q=\\\"a\\\"\" "
    "\"bot <x@y> & co\"\n"
    "2001:db8::1 - - [06/Mar/2009:01:00:00 -0500] \"GET /m/film.avi "
    "HTTP/1.1\" 206 100 \"-\" \"-\"\n"
    "192.0.2.11 - - [06/Mar/2009:01:00:01 +0000] \"GET /caf%C3%A9/n.txt? "
    "HTTP/1.1\" 200 1 \"-\" \"caf\xC3\xA9\"\n";

TEST(FormatScan, EachFormatGivesTheRecordsOfTheCommonFormat) {
  const std::string reference =
      convert::ConvertText(kLog, convert::Target::kReference);
  const Scan native = ScanText(reference);
  ASSERT_EQ(native.records.size(), 5u);
  for (const char* name : {"vhost", "syslog", "syslog-pri", "syslog5424",
                           "rsyslog", "w3c", "caddy"}) {
    SCOPED_TRACE(name);
    const std::string log =
        convert::ConvertText(reference, *convert::TargetNamed(name));
    const Scan scan = ScanText(log);
    EXPECT_EQ(scan.records, native.records);
    EXPECT_TRUE(scan.not_in_format.empty());
    EXPECT_EQ(scan.file_length, static_cast<int64_t>(log.size()));
  }
}

TEST(FormatScan, LargeLogReadAheadGivesTheSameRecords) {
  // Many pieces' worth, read on a second thread, with a restart of the W3C
  // columns part-way.
  std::string native;
  for (int i = 0; native.size() < 12 * 1024 * 1024; ++i) {
    native += kLog;
  }
  const std::string reference =
      convert::ConvertText(native, convert::Target::kReference);
  const Scan expected = ScanText(reference);
  ASSERT_GT(expected.between_reads, 4);
  convert::Options options;
  options.w3c_restart_after = 20000;
  for (const convert::Target target :
       {convert::Target::kW3c, convert::Target::kCaddy}) {
    const Scan scan =
        ScanText(convert::ConvertText(reference, target, options));
    EXPECT_EQ(scan.records, expected.records);
    EXPECT_TRUE(scan.not_in_format.empty());
  }
}

TEST(FormatScan, LinesNotInTheFormatAreCountedTheFormatsOwnAreNot) {
  const std::string w3c =
      "#Version: 1.0\r\n"
      "#Fields: date time c-ip cs-uri-stem\r\n"
      "2023-10-10 13:55:36 192.0.2.10 /a.htm\r\n"
      "garbage\r\n"
      "\r\n"
      "2023-10-10 13:55:37\r\n"
      "#Fields: date time c-ip cs-uri-stem cs-uri-query\r\n"
      "2023-10-10 13:55:38 192.0.2.10 /b.htm x=1\r\n"
      "2023-10-10 13:55:39 192.0.2.10 /c.htm";  // no line feed: not read
  const Scan scan = ScanText(w3c);
  EXPECT_EQ(scan.records,
            (std::vector<std::string>{
                "192.0.2.10||10/Oct/2023:13:55:36 +0000|/a.htm|H---",
                "192.0.2.10||10/Oct/2023:13:55:38 +0000|/b.htm?x=1|H---"}));
  EXPECT_EQ(scan.not_in_format,
            (std::map<std::string, int64_t>{{"W3C extended", 3}}));

  const std::string caddy =
      R"({"logger":"http.log.access","ts":1,"request":{"client_ip":"a","uri":"/"}})"
      "\n"
      R"({"logger":"admin","msg":"stopped"})"
      "\n"
      R"({"logger":"http.log.access","ts":1,"request":{"client_ip":"a",)"
      "\n";
  EXPECT_EQ(ScanText(caddy).not_in_format,
            (std::map<std::string, int64_t>{{"Caddy JSON", 1}}));
}

TEST(FormatScan, LineLongerThanTheLimitIsReadFromItsStart) {
  // A vhost line whose user agent runs on for twice the longest line read,
  // between two ordinary ones, split across many reads.
  const std::string line =
      "h:80 192.0.2.10 - - [05/Mar/2009:14:02:17 +0000] \"GET /a.htm "
      "HTTP/1.1\" 200 1 \"-\" \"";
  const std::string log = line + "x\"\n" + line +
                          std::string(2 * formats::kMaxLineBytes, 'x') +
                          "\"\n" + line + "y\"\n";
  const Scan scan = ScanText(log);
  EXPECT_EQ(scan.records.size(), 3u);
  EXPECT_TRUE(scan.not_in_format.empty());
  EXPECT_GT(scan.between_reads, 0);
}

TEST(FormatScan, CompressedLogIsReadInItsFormat) {
  TempDir dir;
  const std::string log = convert::ConvertText(
      convert::ConvertText(kLog, convert::Target::kReference),
      convert::Target::kCaddy);
  dir.Write("access.log", log);
  ASSERT_EQ(std::system(("gzip -k " + dir.File("access.log")).c_str()), 0);
  const Scan plain = ScanFile(dir.File("access.log"));
  const Scan packed = ScanFile(dir.File("access.log.gz"));
  EXPECT_EQ(packed.records, plain.records);
  EXPECT_EQ(packed.records.size(), 5u);
  EXPECT_EQ(packed.file_length, static_cast<int64_t>(log.size()));
}

TEST(FormatScan, SkippedLinesAreShownOneLineForEachFormat) {
  ScreenModel screen;
  ProgramState state(screen);
  ShowSkippedLines(state);
  EXPECT_EQ(screen.Text(), "");
  state.LinesNotInFormat = {{"W3C extended", 12}, {"Caddy JSON", 1}};
  ShowSkippedLines(state);
  EXPECT_NE(screen.Text().find("1 line not in the Caddy JSON format was "
                               "skipped"),
            std::string::npos);
  EXPECT_NE(screen.Text().find("12 lines not in the W3C extended format "
                               "were skipped"),
            std::string::npos);
}

}  // namespace
}  // namespace la
