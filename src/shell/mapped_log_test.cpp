// The commands on logs large enough to be read on two threads, with the
// log's bytes read in place through a mapping and copied out with reads:
// the same screens and files byte for byte, and the same ending when the
// log is cut back while a command reads it.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "gtest/gtest.h"
#include "scanner/log_input.h"
#include "shell/shell.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Large enough for the scan's second thread, with windows small enough that
// a log spans several.
constexpr size_t kLargeLog = 3'300'000;
constexpr size_t kTestWindowBytes = size_t{1} << 20;

const InputFile::Mapping kWays[] = {InputFile::Mapping::kNever,
                                    InputFile::Mapping::kAlways};

const char* NameOf(InputFile::Mapping way) {
  return way == InputFile::Mapping::kNever ? "read" : "mapped";
}

// `log` repeated up to at least kLargeLog bytes.
std::string Large(const std::string& log) {
  std::string large;
  while (large.size() < kLargeLog) large += log;
  return large;
}

// Lines of many visitors, a few of them crawlers, over the days of March.
std::string VisitorLog(int lines) {
  const char* paths[] = {"/",          "/index.html", "/docs/a.htm",
                         "/img/b.gif", "/notes.txt",  "/robots.txt"};
  std::string log;
  uint32_t seed = 5;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245 + 12345;
    const uint32_t r = seed >> 8;
    const int visitor = static_cast<int>(r % 40);
    size_t path = r / 40 % std::size(paths);
    if (path == 5 && visitor % 13 != 0) path = 1;
    log += LogLine(visitor % 3 == 0
                       ? "host" + std::to_string(visitor) + ".example.net"
                       : "192.0.2." + std::to_string(visitor),
                   std::to_string(10 + i * 20 / lines), paths[path]);
  }
  return log;
}

struct Outcome {
  std::string screens;
  std::string results;
  std::string report;
  std::string copy;
};

// Runs `keys` after selecting `bytes` as L.log, the log read `way`.
Outcome RunOn(const std::string& bytes, const std::string& keys,
              InputFile::Mapping way) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write("L.log", bytes);
  RecordingConsole console;
  ProgramState state(console);
  LogFile(state).SetMapping(way, kTestWindowBytes);
  console.Type("file\nL.log\n" + keys);
  EXPECT_THROW(CommandLoop(state), ProgramEnd);  // the keys ran out
  return {console.Record(), dir.Read("stout.txt"), dir.Read("report.txt"),
          dir.Read("copy.log")};
}

TEST(MappedLog, EveryCommandGivesTheSameBytesMappedAsRead) {
  const std::string request =
      " - - [05/Mar/2009:14:02:17 +0100] \"GET /a.htm H\" 200 1\n";
  struct TestLog {
    std::string label;
    std::string bytes;
  };
  std::vector<TestLog> logs = {
      {"visitors", Large(VisitorLog(3000))},
      // Turns anonymised at a block start far into the log.
      {"anon- later", Large(VisitorLog(3000)) + "anon-5-6-7-8.g" + request +
                          Large(VisitorLog(100))},
      {"lines ended by CR alone",
       Large("1.2.3.4 - - [x] \"GET /a H\"\r5.6.7.8\r")},
      {"no line feed at the end",
       Large(VisitorLog(500)) + "pc7.bot - - [x] \"GET /robots.txt H\" 1"},
      {"tokens beyond the field cap",
       Large(std::string(kMaxFieldBytes + 777, 'h') + request +
             VisitorLog(20))},
      {"elastic-apache.log",
       Large(ReadWholeFile(LA_TEST_DATA_DIR "/elastic-apache.log"))},
  };
  if (const char* real = std::getenv("LA_REAL_LOG_DIR")) {
    for (const char* name :
         {"nasa-aug95-first20000.log", "twiki-mar2004-access.log"}) {
      logs.push_back(
          {name, Large(ReadWholeFile(std::string(real) + "/" + name))});
    }
  }
  const std::string commands[] = {"zz-none\n \n", "192.0.2.7\n \n",
                                  "report\n \n", "clean\ncopy.log\n \n"};
  for (const TestLog& log : logs) {
    for (const std::string& keys : commands) {
      SCOPED_TRACE(log.label + ", keys " + keys);
      const Outcome read = RunOn(log.bytes, keys, InputFile::Mapping::kNever);
      const Outcome mapped =
          RunOn(log.bytes, keys, InputFile::Mapping::kAlways);
      EXPECT_TRUE(mapped.screens == read.screens);
      EXPECT_TRUE(mapped.results == read.results);
      EXPECT_TRUE(mapped.report == read.report);
      EXPECT_TRUE(mapped.copy == read.copy);
    }
  }
}

// Cuts the log back once a command that shows `trigger` has then ended
// `at` lines or asked for keys `at` times, while it reads the log.
class CuttingConsole : public RecordingConsole {
 public:
  CuttingConsole(std::string trigger, int at, off_t size)
      : trigger_(std::move(trigger)), at_(at), size_(size) {}
  void Write(std::string_view bytes) override {
    if (bytes.find(trigger_) != std::string_view::npos) triggered_ = true;
    RecordingConsole::Write(bytes);
  }
  void EndLine() override {
    Count();
    RecordingConsole::EndLine();
  }
  std::optional<Key> PollKey() override {
    Count();
    return RecordingConsole::PollKey();
  }

 private:
  void Count() {
    if (triggered_ && ++seen_ == at_) {
      ASSERT_EQ(::truncate("L.log", size_), 0);
    }
  }
  std::string trigger_;
  int at_;
  off_t size_;
  bool triggered_ = false;
  int seen_ = 0;
};

// A log cut back during the search, the report or the clean's scan, at
// many points, read or mapped, met by either thread: the command ends with
// the status line of a changed log; the search keeps what it listed before,
// the report and the clean write nothing.
TEST(MappedLog, ALogCutBackWhileACommandReadsItEndsTheSameWayReadOrMapped) {
  std::string log = VisitorLog(60000);
  while (log.size() < 14'000'000) log += log;
  const std::string full_search = [&] {
    TempDir dir;
    dir.ChangeInto();
    dir.Write("L.log", log);
    RecordingConsole console;
    ProgramState state(console);
    console.Type("file\nL.log\n192.0.2.7\n \n");
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    return dir.Read("stout.txt");
  }();
  struct Case {
    int at;
    off_t size;
  };
  const Case cases[] = {{2, 0},
                        {20, 700'000},
                        {300, 4'000'123},
                        {3000, 9'000'000},
                        {1500, static_cast<off_t>(log.size() - 1)}};
  struct Command {
    std::string keys;
    std::string trigger;  // shown once its scan has begun
  };
  // Only the command's keys: after it has failed, nothing else runs.
  const Command commands[] = {{"192.0.2.7\n", "/Mar/2024:"},
                              {"report\n", " ( "},
                              {"clean\n", "Cleaning File"}};
  for (const InputFile::Mapping way : kWays) {
    for (const auto& [keys, trigger] : commands) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(way)) + ", keys " + keys + ", cut at " +
                     std::to_string(c.at) + " to " + std::to_string(c.size));
        TempDir dir;
        dir.ChangeInto();
        dir.Write("L.log", log);
        dir.Write("report.txt", "old report");
        dir.Write("copy.log", "old copy");
        CuttingConsole console(trigger, c.at, c.size);
        ProgramState state(console);
        LogFile(state).SetMapping(way, kTestWindowBytes);
        console.Type("file\nL.log\n" + keys);
        EXPECT_THROW(CommandLoop(state), ProgramEnd);
        const std::string record = console.Record();
        EXPECT_NE(record.find("--- L.log changed while it was read ---"),
                  std::string::npos);
        EXPECT_EQ(record.find("complete"), std::string::npos);
        EXPECT_EQ(dir.Read("report.txt"), "old report");
        EXPECT_EQ(dir.Read("copy.log"), "old copy");
        const std::string results = dir.Read("stout.txt");
        if (keys[0] == '1') {
          // What was listed, without totals.
          EXPECT_LT(results.size(), full_search.size());
          EXPECT_EQ(results, full_search.substr(0, results.size()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace la
