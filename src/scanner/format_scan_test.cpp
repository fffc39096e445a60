// The scan of logs in other servers' formats: the records each gives are
// those of the same requests in the common format, and the lines that are
// not records are counted or passed over.
#include "scanner/format_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/log_convert.h"
#include "formats/log_format.h"
#include "logformat/given_format.h"
#include "scanner/log_input.h"
#include "scanner/record_steps.h"
#include "scanner/scanner.h"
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

// Scans the file `path` as a command would, with `filter` as its Filter,
// in the format `forced` when given (--log-format).
Scan ScanFile(const std::string& path, RecordFilter filter = nullptr,
              std::string_view forced = {}) {
  ScreenModel screen;
  ProgramState state(screen);
  if (!forced.empty()) {
    std::string error;
    auto format = logformat::ReadGivenFormat(forced, &error);
    EXPECT_TRUE(format) << error;
    if (format) {
      state.ForcedFormat =
          std::make_shared<const logformat::GivenFormat>(*format);
    }
  }
  state.CurrentFile = path;
  EXPECT_TRUE(OpenLogFile(state));
  state.Action = KeepRecord;
  state.Filter = filter;
  static int between_reads;
  between_reads = 0;
  EXPECT_TRUE(ScanLogFile(state, [](ProgramState&) { ++between_reads; }));
  LogFile(state).Close();
  return {std::vector<std::string>(state.TextTable.begin() + 1,
                                   state.TextTable.end()),
          state.LinesNotInFormat, state.FileLength, between_reads};
}

Scan ScanText(const std::string& log, const std::string& name = "access.log",
              RecordFilter filter = nullptr, std::string_view forced = {}) {
  TempDir dir;
  return ScanFile(dir.Write(name, log), filter, forced);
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
                           "rsyslog", "w3c", "caddy", "alb", "elb", "s3",
                           "nginx-iso8601", "squid", "cloudstorage"}) {
    SCOPED_TRACE(name);
    const std::string log =
        convert::ConvertText(reference, *convert::TargetNamed(name));
    const Scan scan = ScanText(log);
    EXPECT_EQ(scan.records, native.records);
    EXPECT_TRUE(scan.not_in_format.empty());
    EXPECT_EQ(scan.file_length, static_cast<int64_t>(log.size()));
  }
}

TEST(FormatScan, RecordsTheFilterTurnsAwayInARowAreHandedOnOnce) {
  // Lets through the requests of robots.txt, one record in five.
  const RecordFilter robots = [](const ProgramState&,
                                 const ProgramState& record) {
    return record.RobotsFlag;
  };
  const std::string reference = convert::ConvertText(
      std::string(kLog) + kLog + kLog, convert::Target::kReference);
  const Scan all = ScanText(reference);
  // Each turned-away record after another one is left out.
  std::vector<std::string> expected;
  bool turned_away = false;
  for (const std::string& record : all.records) {
    const bool robots_record = record.ends_with("R");
    if (robots_record || !turned_away) expected.push_back(record);
    turned_away = !robots_record;
  }
  ASSERT_LT(expected.size(), all.records.size());
  for (const char* name : {"vhost", "syslog", "w3c", "caddy", "alb", "s3",
                           "squid", "cloudstorage"}) {
    SCOPED_TRACE(name);
    const Scan scan =
        ScanText(convert::ConvertText(reference, *convert::TargetNamed(name)),
                 "access.log", robots);
    EXPECT_EQ(scan.records, expected);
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
       {convert::Target::kVhost, convert::Target::kSyslog,
        convert::Target::kW3c, convert::Target::kCaddy, convert::Target::kAlb,
        convert::Target::kElb, convert::Target::kS3, convert::Target::kNginxIso,
        convert::Target::kSquid, convert::Target::kCloudStorage}) {
    SCOPED_TRACE(static_cast<int>(target));
    const Scan scan =
        ScanText(convert::ConvertText(reference, target, options));
    EXPECT_EQ(scan.records, expected.records);
    EXPECT_TRUE(scan.not_in_format.empty());
  }
  // The lines of format strings, read with them; the common format's too,
  // with the combined string and by name.
  for (const convert::Target target :
       {convert::Target::kNginxString, convert::Target::kApacheString}) {
    SCOPED_TRACE(static_cast<int>(target));
    const Scan scan =
        ScanText(convert::ConvertText(reference, target), "access.log", nullptr,
                 convert::FormatStringOf(target));
    EXPECT_EQ(scan.records, expected.records);
    EXPECT_TRUE(scan.not_in_format.empty());
  }
  for (const std::string_view forced :
       {std::string_view("$remote_addr - $remote_user [$time_local] "
                         "\"$request\" $status $body_bytes_sent "
                         "\"$http_referer\" \"$http_user_agent\""),
        std::string_view("common")}) {
    SCOPED_TRACE(forced);
    const Scan scan = ScanText(reference, "access.log", nullptr, forced);
    EXPECT_EQ(scan.records, expected.records);
    EXPECT_TRUE(scan.not_in_format.empty());
  }
}

// The record that `reader` gives for `line`, through the steps of the record
// parser, as KeepRecord shows it; nothing when the line is no record. Sets
// `*kind`, when given, to what the line is to the reader.
std::optional<std::string> RecordOfLine(formats::LineReader& reader,
                                        std::string line,
                                        formats::LineKind* kind = nullptr) {
  if (line.ends_with('\r')) line.pop_back();
  const size_t size = line.size();
  line.append(formats::kLinePadding, '\0');
  formats::LineRecord record;
  const formats::LineKind read =
      reader.Read(std::string_view(line.data(), size), record);
  if (kind != nullptr) *kind = read;
  if (read != formats::LineKind::kRecord) return std::nullopt;
  ScreenModel screen;
  ProgramState state(screen);
  scanner_internal::DecidePlainToken(state, record.token);
  state.RecordTime.assign(record.time);
  state.RecordPath.assign(record.path);
  ClassifyRequest(state);
  KeepRecord(state);
  return state.TextTable.back();
}

TEST(FormatScan, WrappedLinesGiveTheRecordsTheirReaderGives) {
  // Common lines the record parser could not read on their own (no path, a
  // path up to the end of the line, no end of the time) among ordinary ones.
  // The first is at the first block start of the common lines and begins
  // with "anon-": wrapped lines are never of the anonymised format.
  const std::vector<std::string> lines = {
      "anon-1-2-3-4 - - [05/Mar/2009:14:02:23 +0000] \"GET /f.htm HTTP/1.1\" "
      "200 1",
      "192.0.2.10 - - [05/Mar/2009:14:02:17 +0000] \"GET /a.htm HTTP/1.1\" "
      "200 1",
      "192.0.2.11 - - [05/Mar/2009:14:02:18 +0000] \"-\" 400 0",
      "192.0.2.12 - - [05/Mar/2009:14:02:19 +0000] \"GET /b/c.txt",
      "192.0.2.13 - - [05/Mar/2009:14:02:20 +0000] \"GET /robots.txt\r",
      "192.0.2.14 - - [05/Mar/2009:14:02:21 +0000 \"GET /d.htm\" 200 1",
      "192-0-2-15 a[b - [05/Mar/2009:14:02:22 +0000] \"GET /e/ HTTP/1.1\" 200",
      "pc7.isp.example - - [05/Mar/2009:14:02:24 +0000] \"GET /\" 200 1\r",
      // Heads that are not the common one: an empty identity, a fourth
      // token.
      "192.0.2.16  - [05/Mar/2009:14:02:25 +0000] \"GET /g.htm HTTP/1.1\" 200",
      "192.0.2.17 - - x [05/Mar/2009:14:02:26 +0000] \"GET /h.htm\" 200 1",
      // A head that ends past the first 128 bytes, and a line of more than
      // 320 bytes.
      std::string(110, 'h') +
          ".example - - [05/Mar/2009:14:02:27 +0000] \"GET /i.htm\" 200 1",
      "192.0.2.18 - - [05/Mar/2009:14:02:28 +0000] \"GET /j.htm HTTP/1.1\" "
      "200 1 \"-\" \"" +
          std::string(400, 'u') + "\"",
  };
  // Two lines that a prefix and a common line would be if they were one,
  // or whose head would be if they were: each is read on its own.
  const std::string& common = lines[1];
  const std::string no_close = "192.0.2.19 - - [05/Mar/2009:14:02:29 +0000\n";
  const std::string rest_of_head = "] /k.htm " + std::string(400, 'u');
  // The prefixes take turns, line by line, so that each meets every line:
  // the syslog ones share their host and tag, or part of them, or not.
  const struct {
    formats::LogFormat format;
    std::vector<std::string> prefixes;
    std::vector<std::string> split_lines;
  } kCases[] = {
      {formats::LogFormat::kVhostCombined,
       {"www.example.net:443 ", "example.org:80 "},
       {"www\nwww.example.net:443 " + common, "www.example.net\n:443 " + common,
        "www.example.net:443 " + no_close + "www.example.net:443 " +
            rest_of_head}},
      {formats::LogFormat::kSyslog,
       {"Mar  5 14:02:17 web1 nginx[812]: ",
        "Mar  5 14:02:18 web1 nginx[812]: ", "Mar 15 14:02:18 web1 nginx[81]: ",
        "Mar 15 14:02:18 web1 nginx: ",
        "2023-10-10T13:55:36.123456+00:00 web1 nginx[812]: ",
        "<13>Mar  5 14:02:18 web1 nginx[812]: "},
       {"Mar  5 14:02:17 web1 x\nnginx[812]: " + common,
        "Mar  5 14:02:17 web1 nginx: " + no_close + rest_of_head}},
  };
  for (const auto& [format, prefixes, split_lines] : kCases) {
    // Once, and often enough to be read ahead on threads.
    for (const int times : {1, 20000}) {
      SCOPED_TRACE(prefixes[0] + std::to_string(times));
      const std::unique_ptr<formats::LineReader> reader =
          formats::EntryOf(format).make_reader();
      std::string log;
      std::vector<std::string> expected;
      int64_t not_records = 0;
      const auto add = [&](const std::string& line) {
        log += line + "\n";
        formats::LineKind kind;
        const std::optional<std::string> record =
            RecordOfLine(*reader, line, &kind);
        if (record) expected.push_back(*record);
        if (kind == formats::LineKind::kNotInFormat) ++not_records;
      };
      for (int i = 0; i < times; ++i) {
        for (size_t l = 0; l < lines.size(); ++l) {
          add(prefixes[(i + l) % prefixes.size()] + lines[l]);
        }
        for (const std::string& split : split_lines) {
          const size_t line_feed = split.find('\n');
          add(split.substr(0, line_feed));
          add(split.substr(line_feed + 1));
        }
      }
      ASSERT_GT(not_records, 0);
      const Scan scan = ScanText(log);
      EXPECT_EQ(scan.records, expected);
      EXPECT_EQ(
          scan.not_in_format,
          (std::map<std::string, int64_t>{
              {std::string(formats::EntryOf(format).name), not_records}}));
    }
  }
}

TEST(FormatScan, W3cColumnsHoldFromTheirFieldsLineOnInEveryPiece) {
  // Restarts with the columns in other orders every few hundred kilobytes,
  // so that the pieces read side by side begin under different ones; one
  // names no client column, and its lines are not in the format.
  const std::vector<std::string> fields = {
      "#Fields: date time c-ip cs-uri-stem cs-uri-query",
      "#Fields: cs-uri-stem\tc-ip time date",
      "#Fields: date time cs-uri-stem",
  };
  const auto line_of = [](size_t columns, int i) {
    const std::string date = "2023-10-10";
    const std::string time = "13:55:" + std::to_string(10 + i % 50);
    const std::string ip = "192.0.2." + std::to_string(i % 250);
    const std::string stem = "/p" + std::to_string(i) + ".htm";
    switch (columns) {
      case 0:
        return date + " " + time + " " + ip + " " + stem +
               " q=" + std::to_string(i);
      case 1:
        return stem + "\t" + ip + " " + time + " " + date;
      default:
        return date + " " + time + " " + stem;
    }
  };
  const std::unique_ptr<formats::LineReader> reader =
      formats::EntryOf(formats::LogFormat::kW3c).make_reader();
  std::string log;
  std::vector<std::string> expected;
  int64_t not_records = 0;
  const auto add = [&](const std::string& line) {
    log += line + "\r\n";
    if (const std::optional<std::string> record = RecordOfLine(*reader, line)) {
      expected.push_back(*record);
    } else if (!line.starts_with("#")) {
      ++not_records;
    }
  };
  add("#Software: Microsoft Internet Information Services 10.0");
  add(fields[2]);
  for (int i = 0; i < 10; ++i) add(line_of(2, i));
  for (int restart = 0; log.size() < 9 * 1024 * 1024; ++restart) {
    const size_t columns = restart % fields.size();
    add(fields[columns]);
    for (int i = 0; i < 3000 + restart * 997 % 9000; ++i) {
      add(line_of(columns, i));
    }
  }
  const Scan scan = ScanText(log);
  EXPECT_EQ(scan.records, expected);
  EXPECT_EQ(scan.not_in_format,
            (std::map<std::string, int64_t>{{"W3C extended", not_records}}));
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

TEST(FormatScan, PlainLogReadAtThePiecesPlacesAsWhenReadInOrder) {
  // A plain log large enough is read in pieces at their places, on the
  // reading threads; decompressed, the same log is read in order. Lines run
  // across the pieces' ends, some longer than the longest line read (by one
  // byte, by many, one as long as it exactly), some not in the format; the
  // last has no line feed, and is ordinary or too long.
  const std::string head =
      "h:80 192.0.2.10 - - [05/Mar/2009:14:02:17 +0000] \"GET /a.htm "
      "HTTP/1.1\" 200 1 \"-\" \"";
  std::string log;
  for (int i = 0; log.size() < 9 * formats::kMaxLineBytes; ++i) {
    if (i % 4000 == 1000) {
      const size_t longer[] = {1, 2 * formats::kMaxLineBytes, 0};
      const size_t agent =
          formats::kMaxLineBytes - head.size() - 1 + longer[(i / 4000) % 3];
      log += head + std::string(agent, 'x') + "\"\n";
    } else if (i % 777 == 5) {
      log += "not a line of the format\n";
    } else {
      log += head + "agent " + std::to_string(i) + std::string(i % 300, 'a') +
             "\"\n";
    }
  }
  for (const std::string& last :
       {head + "last\"", head + std::string(formats::kMaxLineBytes, 'z')}) {
    SCOPED_TRACE(last.size());
    TempDir dir;
    dir.Write("access.log", log + last);
    ASSERT_EQ(std::system(("gzip -k " + dir.File("access.log")).c_str()), 0);
    const Scan plain = ScanFile(dir.File("access.log"));
    const Scan packed = ScanFile(dir.File("access.log.gz"));
    EXPECT_GT(plain.records.size(), 10000u);
    EXPECT_EQ(plain.records, packed.records);
    EXPECT_EQ(plain.not_in_format, packed.not_in_format);
    EXPECT_FALSE(plain.not_in_format.empty());
    EXPECT_EQ(plain.file_length, packed.file_length);
  }
}

TEST(FormatScan, SkippedLinesAreToldOneLineForEachFormat) {
  ProgramState state;
  EXPECT_TRUE(SkippedLinesText(state).empty());
  state.LinesNotInFormat = {{"W3C extended", 12}, {"Caddy JSON", 1}};
  EXPECT_EQ(SkippedLinesText(state),
            (std::vector<std::string>{
                "1 line not in the Caddy JSON format was skipped",
                "12 lines not in the W3C extended format were skipped"}));
}

}  // namespace
}  // namespace la
