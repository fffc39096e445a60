#include "scanner/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/fast_feeder.h"
#include "scanner/log_input.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

struct Record {
  std::string address, host, time, path;
  std::string flags;  // "HTMR", with "-" for each flag that is absent

  bool operator==(const Record&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{address " << Shown(r.address) << ", host " << Shown(r.host)
               << ", time " << Shown(r.time) << ", path " << Shown(r.path)
               << ", flags " << r.flags << "}";
  }
  // A field in quotes; a long one by its length and ends.
  static std::string Shown(const std::string& field) {
    if (field.size() <= 80) return "\"" + field + "\"";
    return std::to_string(field.size()) + " bytes \"" + field.substr(0, 20) +
           "..." + field.substr(field.size() - 20) + "\"";
  }
};

constexpr char kSeparator = '\x1f';

// Keeps every dispatched record in TextTable, one entry per record.
void KeepRecord(ProgramState& state) {
  std::string flags =
      std::string(state.HtmFlag ? "H" : "-") + (state.TxtFlag ? "T" : "-") +
      (state.MediaFlag ? "M" : "-") + (state.RobotsFlag ? "R" : "-");
  state.TextTable.push_back(state.RecordAddress + kSeparator +
                            state.RecordHost + kSeparator + state.RecordTime +
                            kSeparator + state.RecordPath + kSeparator + flags);
}

std::vector<Record> KeptRecords(const ProgramState& state) {
  std::vector<Record> records;
  for (size_t i = 1; i < state.TextTable.size(); ++i) {
    std::vector<std::string> parts(1);
    for (char c : state.TextTable[i]) {
      if (c == kSeparator) {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    records.push_back({parts[0], parts[1], parts[2], parts[3], parts[4]});
  }
  return records;
}

// The records of `log` by the per-byte path (FeedBlock over 1000-byte
// blocks), after checking that ScanLogFile gives the same from a file with
// the portable searches and with each SIMD path the processor has.
std::vector<Record> ScanRecords(std::string_view log) {
  TempDir dir;
  ScreenModel screen;
  ProgramState by_byte(screen);
  by_byte.Action = KeepRecord;
  for (size_t start = 0; start < log.size(); start += kBlockBytes) {
    by_byte.BlockText = std::string(log.substr(start, kBlockBytes));
    FeedBlock(by_byte);
  }

  const std::string file = dir.Write("access.log", log);
  for (const ScanInstructions instructions :
       scanner_internal::AvailableScanInstructions()) {
    SCOPED_TRACE(scanner_internal::NameOf(instructions));
    ProgramState state(screen);
    state.CurrentFile = file;
    state.Action = KeepRecord;
    EXPECT_TRUE(OpenLogFile(state));
    EXPECT_TRUE(ScanLogFile(state, nullptr, instructions));
    EXPECT_EQ(state.FileLength, static_cast<int64_t>(log.size()));
    EXPECT_EQ(KeptRecords(state), KeptRecords(by_byte)) << "ScanLogFile";
  }
  return KeptRecords(by_byte);
}

const std::string kRequest =
    " - - [05/Mar/2009:14:02:17 +0100] \"GET /a.htm HTTP/1.1\" 200 5\n";

TEST(ScanLogFile, WorkedExamplesGiveTheStatedFields) {
  struct Case {
    std::string line;
    Record record;
  } cases[] = {
      {"192.0.2.10 - - [05/Mar/2009:14:02:17 +0100] \"GET /docs/ HTTP/1.1\" "
       "200 512\r\n",
       {"192.0.2.10", "", "05/Mar/2009:14:02:17 +0100", "/docs/index.html",
        "H---"}},
      {"anon-203-0-113-0.isp.example - - [05/Mar/2009:14:03:00 +0100] \"GET "
       "/robots.txt HTTP/1.0\" 404 0\n",
       {"203.0.113.0", "isp.example", "05/Mar/2009:14:03:00 +0100",
        "/robots.txt", "-T-R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ScanRecords(c.line), std::vector<Record>{c.record});
  }
}

TEST(ScanLogFile, FirstTokenIsAnAddressOnlyWithoutBytesAboveNine) {
  const std::string long_numeric(40000, '7');
  struct Case {
    std::string token;
    std::string address, host;
  } cases[] = {
      {"192.0.2.10", "192.0.2.10", ""},
      {"198-51-100-7", "198.51.100.7", ""},
      {"pc7.isp.example", "", "pc7.isp.example"},
      {"2001:db8::1", "", "2001:db8::1"},
      {"10.0.0.\xe9", "", "10.0.0.\xe9"},
      {"", "", ""},
      {"anon-203-0-113-0.isp.example", "203.0.113.0", "isp.example"},
      {"anon-dsl-pool.isp.example", "", "dsl.pool"},
      // The whole token is examined, however long.
      {long_numeric + "x", "", long_numeric + "x"},
      {long_numeric, long_numeric, ""},
      {"anon-1-" + long_numeric + "z.h", "", "1." + long_numeric + "z"},
      // Tokens are looked at eight bytes at a time: a letter or a dash in
      // the last byte of a word, or after the last whole word, counts.
      {"1234567x", "", "1234567x"},
      {"12345678x", "", "12345678x"},
      {"1-2-3-4", "1.2.3.4", ""},
      {"10-0-0-1", "10.0.0.1", ""},
      {"10-0-0-1-", "10.0.0.1.", ""},
      {"1-2-3-4-5-6-7-8-", "1.2.3.4.5.6.7.8.", ""},
      {"1-2-3-4-5-6-7-8-9", "1.2.3.4.5.6.7.8.9", ""},
      // Only '-' itself becomes '.': not its neighbours, nor 0xAD.
      {",-./,-./,", ",../,../,", ""},
      {"anon-1\xad-2.h", "", "1\xad.2"},
      {"anon-1-2-3-4-5-6-7-8-9.h", "1.2.3.4.5.6.7.8.9", "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 40));
    const std::vector<Record> records = ScanRecords(c.token + kRequest);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].address, c.address);
    EXPECT_EQ(records[0].host, c.host);
    EXPECT_EQ(records[0].path, "/a.htm");
  }
}

TEST(ClassifyRequest, EveryRowOfTheTable) {
  struct Case {
    std::string path, normalised, flags;
  } cases[] = {
      {"/", "/index.html", "H---"},
      {"/docs/", "/docs/index.html", "H---"},
      {"/page.HTM", "/page.HTM", "----"},
      {"/a.shtml", "/a.shtml", "----"},
      {"/robots.txt", "/robots.txt", "-T-R"},
      {"/files/talk.mp3", "/files/talk.mp3", "--M-"},
      {"/get.php?f=a.zip&g=b.pdf", "/get.php?f=a.zip&g=b.pdf", "--M-"},
      {"/norobots.html", "/norobots.html", "H--R"},
      {"/notes.txt.htm", "/notes.txt.htm", "HT--"},
      {"/v.avi", "/v.avi", "--M-"},
      {"/v.wmv", "/v.wmv", "--M-"},
      {"/d.PDF", "/d.PDF", "----"},
      {"/search?q=/", "/search?q=/index.html", "H---"},
      {"/ROBOTS.txt", "/ROBOTS.txt", "-T--"},
      // Paths are looked at sixteen bytes at a time: "robots" across two
      // of them, after an 'r', at the very end, and in a short path.
      {"/abcdefghijklmnrobots", "/abcdefghijklmnrobots", "---R"},
      {"/abcdefghijklmnorobots", "/abcdefghijklmnorobots", "---R"},
      {"/abcdefghijklmnopqrrobots", "/abcdefghijklmnopqrrobots", "---R"},
      {"/rrobots", "/rrobots", "---R"},
      {"/robot", "/robot", "----"},
      {"/abcdefghijklmnopq.ht", "/abcdefghijklmnopq.ht", "----"},
      {"/abcdefghijklmn.zip", "/abcdefghijklmn.zip", "--M-"},
      {"/a.", "/a.", "----"},
  };
  ScreenModel screen;
  ProgramState state(screen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    state.RecordPath = c.path;
    ClassifyRequest(state);
    EXPECT_EQ(state.RecordPath, c.normalised);
    EXPECT_EQ(std::string(state.HtmFlag ? "H" : "-") +
                  (state.TxtFlag ? "T" : "-") + (state.MediaFlag ? "M" : "-") +
                  (state.RobotsFlag ? "R" : "-"),
              c.flags);
  }
}

TEST(ScanLogFile, MalformedLinesMergeAsTheParserReadsThem) {
  const std::string time = "[05/Mar/2009:14:02:17 +0100]";
  const std::string time2 = "[06/Mar/2009:00:00:00 +0100]";
  struct Case {
    std::string name, log;
    std::vector<Record> records;
  } cases[] = {
      {"a line without [ takes its time and path from the next line",
       "a.example - - no time\n1.2.3.4 - - " + time +
           " \"GET /p.htm H\" 200 1\n",
       {{"", "a.example", "05/Mar/2009:14:02:17 +0100", "/p.htm", "H---"}}},
      {"an empty line joins the next first token (plain, LF)",
       "\n192.0.2.10 - - " + time + " \"GET /x H\"\n",
       {{"\n192.0.2.10", "", "05/Mar/2009:14:02:17 +0100", "/x", "----"}}},
      {"an empty line joins the next first token (plain, CR LF)",
       "\r\n192.0.2.10 - - " + time + " \"GET /x H\"\n",
       {{"\r\n192.0.2.10", "", "05/Mar/2009:14:02:17 +0100", "/x", "----"}}},
      {"an empty line does no harm in the anonymised format",
       "anon-1-2-3-4.h - - " + time + " \"GET /a H\"\n\r\nanon-5-6-7-8.g - - " +
           time2 + " \"GET /b H\"\n",
       {{"1.2.3.4", "h", "05/Mar/2009:14:02:17 +0100", "/a", "----"},
        {"5.6.7.8", "g", "06/Mar/2009:00:00:00 +0100", "/b", "----"}}},
      {"CR LF and LF line ends give the same records",
       "1.2.3.4 - - " + time + " \"GET /a H\"\r\n1.2.3.4 - - " + time +
           " \"GET /a H\"\n",
       {{"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"},
        {"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"}}},
      {"lines ended by CR alone are never completed",
       "1.2.3.4 - - " + time + " \"GET /a H\"\r5.6.7.8 - - " + time +
           " \"GET /b H\"\r",
       {}},
      {"a last line without line feed is not dispatched",
       "1.2.3.4 - - " + time + " \"GET /a H\"\n5.6.7.8 - - " + time +
           " \"GET /b H\"",
       {{"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"}}},
      {"a path followed by a space and the line feed is complete",
       "1.2.3.4 - - " + time + " \"GET /a \n",
       {{"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"}}},
      {"a path without a space runs on into the next line",
       "1.2.3.4 - - " + time + " \"GET /a\n5.6.7.8 - - " + time2 +
           " \"GET /b H\"\n",
       {{"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a\n5.6.7.8", "----"}}},
      {"a line beginning with a space has an empty first token",
       " - - " + time + " \"GET /a H\"\n",
       {{"", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"}}},
      {"the time keeps its spaces, a full address starts the path at //",
       "1.2.3.4 - - [a b  c] \"GET http://h.example/x.zip H\"\n",
       {{"1.2.3.4", "", "a b  c", "//h.example/x.zip", "--M-"}}},
      {"plain: the byte after the token's space is examined",
       "1.2.3.4 " + time + " \"GET /a H\"\n",
       {{"1.2.3.4", "", "05/Mar/2009:14:02:17 +0100", "/a", "----"}}},
      {"anonymised: the byte after the token's space is skipped",
       "anon-1-2-3-4.h " + time + " \"GET /a H\"\nanon-5-6-7-8.g - - " + time2 +
           " \"GET /b H\"\n",
       {{"1.2.3.4", "h", "06/Mar/2009:00:00:00 +0100", "/b", "----"}}},
      {"an anonymised token without . collects up to the next .",
       "anon-1-2 - - " + time + " \"GET /a.htm H\"\nanon-5-6-7-8.g - - " +
           time2 + " \"GET /b H\"\n",
       {{"", "1.2 . . " + time + " \"GET /a", "06/Mar/2009:00:00:00 +0100",
         "/b", "----"}}},
      {"a byte of value 0 is a byte like any other",
       std::string("1.2.3.4 - - [a\0b] \"GET /\0 H\"\n", 30),
       {{"1.2.3.4", "", std::string("a\0b", 3), std::string("/\0", 2),
         "----"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanRecords(c.log), c.records);
  }
}

// Complete lines of 97 bytes (the last one longer or shorter), `total` bytes
// in all; line i requests "/<i>.htm". Lines of 97 bytes straddle the block
// starts and the read boundaries. REQUIRES: total >= 90.
std::string LinesOfTotal(size_t total) {
  std::string log;
  for (int i = 0; log.size() < total; ++i) {
    const std::string line =
        "10.0.0.1 - - [01/Mar/2024:00:00:01 +0000] \"GET /" +
        std::to_string(i) + ".htm HTTP/1.1\" 200 ";
    const size_t remaining = total - log.size();
    const size_t length = remaining >= 200 ? 97 : remaining;
    log += line + std::string(length - line.size() - 1, '9') + "\n";
  }
  return log;
}

TEST(ScanLogFile, EveryByteOfFilesAroundTheBlockSizeIsParsed) {
  for (size_t size : {0, 96, 999, 1000, 1001, 2500, 300000}) {
    SCOPED_TRACE(size);
    const std::string log = size == 0 ? "" : LinesOfTotal(size);
    ASSERT_EQ(log.size(), size);
    const std::vector<Record> records = ScanRecords(log);
    const size_t lines = std::count(log.begin(), log.end(), '\n');
    ASSERT_EQ(records.size(), lines);
    for (size_t i = 0; i < lines; ++i) {
      // Lines that straddle byte 1000 or a read boundary come whole.
      EXPECT_EQ(records[i].path, "/" + std::to_string(i) + ".htm");
      EXPECT_EQ(records[i].address, "10.0.0.1");
    }
  }
}

TEST(ScanLogFile, AnonymisedFormatIsSetByAnonAtABlockStartOnly) {
  const std::string first_block = LinesOfTotal(1000);
  const std::string anon_line = "anon-5-6-7-8.g" + kRequest;
  struct Case {
    std::string name, log;
    std::string last_address, last_host;
  } cases[] = {
      {"at byte 1000: the rest is anonymised", first_block + anon_line,
       "5.6.7.8", "g"},
      {"one byte later: plain", first_block + "x" + anon_line, "",
       "xanon-5-6-7-8.g"},
      {"a capital A: plain", first_block + "A" + anon_line.substr(1), "",
       "Anon-5-6-7-8.g"},
      {"fewer than five bytes in the last block: plain",
       first_block.substr(0, 999) + "\nanon", "10.0.0.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Record> records = ScanRecords(c.log);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().address, c.last_address);
    EXPECT_EQ(records.back().host, c.last_host);
  }
}

TEST(ScanLogFile, FieldsKeepTheirFirstBytesUpToTheCap) {
  std::string huge;
  for (size_t i = 0; huge.size() < 3'000'000; ++i) huge += "abcdefghij"[i % 10];
  const std::string capped = huge.substr(0, kMaxFieldBytes);
  struct Case {
    std::string name, log;
    Record record;
  } cases[] = {
      {"first token",
       huge + kRequest,
       {"", capped, "05/Mar/2009:14:02:17 +0100", "/a.htm", "H---"}},
      {"time",
       "1.2.3.4 [" + huge + "] \"GET /a.htm H\"\n",
       {"1.2.3.4", "", capped, "/a.htm", "H---"}},
      {"path",
       "1.2.3.4 [t] \"GET /" + huge + "/ H\"\n",
       {"1.2.3.4", "", "t", "/" + capped.substr(0, kMaxFieldBytes - 1),
        "----"}},
      {"path of the full size, then index.html",
       "1.2.3.4 [t] \"GET /" + capped.substr(0, kMaxFieldBytes - 2) + "/ H\"\n",
       {"1.2.3.4", "", "t",
        "/" + capped.substr(0, kMaxFieldBytes - 2) + "/index.html", "H---"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanRecords(c.log), std::vector<Record>{c.record});
  }
  // Megabytes without a space or line feed: nothing is dispatched and no
  // field grows beyond the cap.
  TempDir dir;
  ScreenModel screen;
  ProgramState state(screen);
  state.CurrentFile = dir.Write("binary.log", huge + huge);
  state.Action = KeepRecord;
  ASSERT_TRUE(OpenLogFile(state));
  EXPECT_TRUE(ScanLogFile(state));
  EXPECT_EQ(state.TextTable.size(), 1u);
  EXPECT_EQ(state.RecordHost, capped);
}

// Truncates the log to its first 5000 bytes at the first record.
void TruncateAtFirstRecord(ProgramState& state) {
  KeepRecord(state);
  if (state.TextTable.size() == 2) {
    ASSERT_EQ(::truncate(state.CurrentFile.c_str(), 5000), 0);
  }
}

// Renames another log over the log at the first record.
void ReplaceAtFirstRecord(ProgramState& state) {
  KeepRecord(state);
  if (state.TextTable.size() == 2) {
    const std::string other = state.CurrentFile + ".new";
    std::ofstream(other) << "9.9.9.9" << kRequest;
    ASSERT_EQ(::rename(other.c_str(), state.CurrentFile.c_str()), 0);
  }
}

// Appends a line to the log at every record.
void AppendAtEveryRecord(ProgramState& state) {
  KeepRecord(state);
  std::ofstream(state.CurrentFile, std::ios::app) << "9.9.9.9" << kRequest;
}

TEST(ScanLogFile, ReadsTheLengthMeasuredAtTheStartAndFailsWhenTheLogChanges) {
  const std::string log = LinesOfTotal(3'000'000);
  const size_t lines = std::count(log.begin(), log.end(), '\n');
  TempDir dir;
  ScreenModel screen;
  {
    SCOPED_TRACE("the log grows during the scan");
    ProgramState state(screen);
    state.CurrentFile = dir.Write("growing.log", log);
    state.Action = AppendAtEveryRecord;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_TRUE(ScanLogFile(state));
    EXPECT_EQ(state.FileLength, static_cast<int64_t>(log.size()));
    const std::vector<Record> records = KeptRecords(state);
    ASSERT_EQ(records.size(), lines);
    EXPECT_EQ(records.back().path, "/" + std::to_string(lines - 1) + ".htm");
  }
  {
    SCOPED_TRACE("the log shrinks during the scan");
    // Long enough that the scan has not read its end when it hands on the
    // first record, however far ahead it reads.
    const std::string long_log = LinesOfTotal(16'000'000);
    const size_t long_lines =
        std::count(long_log.begin(), long_log.end(), '\n');
    ProgramState state(screen);
    state.CurrentFile = dir.Write("shrinking.log", long_log);
    state.Action = TruncateAtFirstRecord;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_FALSE(ScanLogFile(state));
    EXPECT_EQ(LogFile(state).FailureText(),
              state.CurrentFile + " changed while it was read");
    EXPECT_EQ(state.FileLength, static_cast<int64_t>(long_log.size()));
    // The scan stops at the bytes it could read: a prefix of the lines.
    const std::vector<Record> records = KeptRecords(state);
    EXPECT_LT(records.size(), long_lines);
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].path, "/" + std::to_string(i) + ".htm");
    }
  }
  {
    SCOPED_TRACE("the log is replaced during the scan");
    ProgramState state(screen);
    state.CurrentFile = dir.Write("replaced.log", log);
    state.Action = ReplaceAtFirstRecord;
    ASSERT_TRUE(OpenLogFile(state));
    // The opened file is read to its end, but it is no longer the log.
    EXPECT_FALSE(ScanLogFile(state));
    EXPECT_EQ(LogFile(state).FailureText(),
              state.CurrentFile + " changed while it was read");
    EXPECT_EQ(KeptRecords(state).size(), lines);
  }
}

void EndAtThirdRecord(ProgramState& state) {
  KeepRecord(state);
  if (state.TextTable.size() == 4) state.console->EndProgram(0);
}

void SetParseState(ProgramState& state) {
  KeepRecord(state);
  state.ParseState = 7;
}

TEST(ScanLogFile, RecordActionsCanEndTheProgramOrTouchTheParserState) {
  TempDir dir;
  ScreenModel screen;
  const std::string log = LinesOfTotal(5000);
  const size_t lines = std::count(log.begin(), log.end(), '\n');
  {
    ProgramState state(screen);
    state.CurrentFile = dir.Write("a.log", log);
    state.Action = EndAtThirdRecord;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_THROW((void)ScanLogFile(state), ProgramEnd);
    EXPECT_EQ(KeptRecords(state).size(), 3u);
  }
  {
    // Every record starts at state 0, whatever the action left.
    ProgramState state(screen);
    state.CurrentFile = dir.Write("b.log", log);
    state.Action = SetParseState;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_TRUE(ScanLogFile(state));
    EXPECT_EQ(KeptRecords(state).size(), lines);
    EXPECT_EQ(state.ParseState, 0);
  }
}

// Counts its calls in VisitCount.
void CountRead(ProgramState& state) { ++state.VisitCount; }

TEST(ScanLogFile, ActionBetweenReadsComesAtLeastOncePerMegabyte) {
  // From 3 MB on, the scan reads on two threads.
  struct Case {
    const char* name;
    std::string log;
    int64_t at_least;
  } cases[] = {
      {"one read", LinesOfTotal(5000), 0},
      {"records, one thread", LinesOfTotal(2'500'000), 2},
      {"records, two threads", LinesOfTotal(5'000'000), 4},
      {"no line feed, one thread", std::string(2'500'000, 'a'), 2},
      {"no line feed, two threads", std::string(5'000'000, 'a'), 4},
  };
  TempDir dir;
  ScreenModel screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramState state(screen);
    state.CurrentFile = dir.Write("a.log", c.log);
    state.Action = KeepRecord;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_TRUE(ScanLogFile(state, CountRead));
    EXPECT_GE(state.VisitCount, c.at_least);
    if (c.at_least == 0) {
      EXPECT_EQ(state.VisitCount, 0);  // no read follows the only one
    }
    EXPECT_EQ(
        KeptRecords(state).size(),
        static_cast<size_t>(std::count(c.log.begin(), c.log.end(), '\n')));
  }
}

void EndAtSecondRead(ProgramState& state) {
  if (++state.VisitCount == 2) state.console->EndProgram(0);
}

TEST(ScanLogFile, ActionsThatEndTheProgramStopTheScanBeforeTheLogIsClosed) {
  // The log is closed as soon as the exception is caught, while a second
  // thread of the scan, had it not been stopped, would still read it.
  struct Case {
    const char* name;
    size_t size;
    RecordAction record;
    ReadAction between_reads;
  } cases[] = {
      {"record action, one thread", 5000, EndAtThirdRecord, nullptr},
      {"record action, two threads", 5'000'000, EndAtThirdRecord, nullptr},
      {"between reads, one thread", 2'500'000, KeepRecord, EndAtSecondRead},
      {"between reads, two threads", 5'000'000, KeepRecord, EndAtSecondRead},
  };
  TempDir dir;
  ScreenModel screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = LinesOfTotal(c.size);
    ProgramState state(screen);
    state.CurrentFile = dir.Write("a.log", log);
    state.Action = c.record;
    ASSERT_TRUE(OpenLogFile(state));
    EXPECT_THROW((void)ScanLogFile(state, c.between_reads), ProgramEnd);
    LogFile(state).Close();
    const size_t kept = KeptRecords(state).size();
    if (c.record == EndAtThirdRecord) {
      EXPECT_EQ(kept, 3u);
    } else {
      EXPECT_EQ(state.VisitCount, 2);
      // On one thread the records of the first read are handed on before
      // the second read; on two, the action's thread may not have had any
      // by then (a slow machine, a sanitizer), so none kept is no fault.
      if (c.size < 5'000'000) {
        EXPECT_GT(kept, 0u);
      }
      EXPECT_LT(kept,
                static_cast<size_t>(std::count(log.begin(), log.end(), '\n')));
    }
  }
}

TEST(OpenLogFile, ALogThatCannotBeOpenedIsToldInTheFailure) {
  TempDir dir;
  dir.ChangeInto();
  ::mkdir("folder.log", 0755);
  dir.Write("locked.log", "1.2.3.4" + kRequest);
  ::chmod("locked.log", 0);
  struct Case {
    std::string name, message;
  } cases[] = {
      {"gone.log", "Cannot open gone.log: No such file or directory"},
      {"folder.log", "Cannot open folder.log: not a regular file"},
      {"locked.log", "Cannot open locked.log: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "locked.log" && ::geteuid() == 0) continue;  // root reads
    ScreenModel screen;
    ProgramState state(screen);
    state.CurrentFile = c.name;
    EXPECT_FALSE(OpenLogFile(state));
    EXPECT_FALSE(LogFile(state).IsOpen());
    EXPECT_EQ(state.LogFailure, c.message);
    EXPECT_EQ(screen.Transcript(), "");
  }
}

}  // namespace
}  // namespace la
