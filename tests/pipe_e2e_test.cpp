// Logs from a pipe: "-", /dev/stdin and a FIFO read once by --json, plain
// and compressed, give the document of the same log read as a file; the
// console refuses a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The shipped real server's log: larger than recognition's first read, so
// that the scan reads the kept head and then the rest of the pipe.
std::string RealLog() {
  std::ifstream file(std::string(LA_SOURCE_DIR) +
                     "/tests/data/elastic-apache.log");
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// `json` with the log's name `name` written as "access.log".
std::string Renamed(std::string json, const std::string& name) {
  // The quotes keep a short name such as "-" from matching hyphens inside dates or other values:
  // only a whole JSON string is replaced.
  const std::string quoted = "\"" + name + "\"";
  // The search resumes at the text just written, so `name` must not be "access.log" itself, or the
  // loop would find it again without end.
  for (size_t at = json.find(quoted); at != std::string::npos;
       at = json.find(quoted, at)) {
    json.replace(at, quoted.size(), "\"access.log\"");
  }
  return json;
}

TEST(PipeEndToEnd, PipeFifoAndDashGiveTheDocumentOfTheFile) {
  TempDir dir;
  const std::string log = RealLog();
  // An unreadable file would give an empty string and stop here. Above 1 MiB the log also exceeds
  // a pipe's usual capacity, so RunPiped's write has to wait for the program to read.
  ASSERT_GT(log.size(), size_t{1} << 20);
  dir.Write("access.log", log);
  // -k keeps access.log, which the reference run and the first pass of the loop still need.
  ASSERT_EQ(std::system(("gzip -k " + dir.File("access.log") +
                         " && zstd -q -k " + dir.File("access.log"))
                            .c_str()),
            0);
  const PipedRun file =
      RunPiped(dir, "", {.args = {"--json", "file.json", "access.log"}});
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string expected = dir.Read("file.json");
  ASSERT_NE(expected.find("\"records\": "), std::string::npos);

  for (const char* stored : {"access.log", "access.log.gz", "access.log.zst"}) {
    const std::string bytes = dir.Read(stored);
    SCOPED_TRACE(stored);
    // Neither name has an extension, so only the bytes can tell that the log is compressed.
    for (const char* name : {"-", "/dev/stdin"}) {
      SCOPED_TRACE(name);
      const PipedRun run =
          RunPiped(dir, bytes, {.args = {"--json", "pipe.json", name}});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Renamed(dir.Read("pipe.json"), name), expected);
    }
    // A FIFO, its writer started before the program opens it.
    const std::string fifo = dir.File("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so this needs its own thread. The
    // stream's destructor closes the FIFO, which gives the program its end of file.
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      out << bytes;
    });
    const PipedRun run =
        RunPiped(dir, "", {.args = {"--json", "fifo.json", "log.fifo"}});
    // Joined before the assertion: a failed ASSERT returns, and destroying a joinable thread would
    // terminate the whole test program.
    writer.join();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Renamed(dir.Read("fifo.json"), "log.fifo"), expected);
    // The next pass creates the FIFO at the same path, and mkfifo fails on an existing one.
    ASSERT_EQ(unlink(fifo.c_str()), 0);
  }
}

TEST(PipeEndToEnd, PipeErrorsAreOneLine) {
  TempDir dir;
  dir.Write("access.log",
            "192.0.2.1 - - [17/May/2015:10:00:00 +0000] "
            "\"GET / HTTP/1.1\" 200 1 \"-\" \"-\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  // The second case pipes a valid log, so only the other LOG beside it can be the reason for the
  // refusal.
  const Case cases[] = {
      {{"--json", "x.json", "-"},
       "",
       "log-analyser: '-' is no log that can be read (File Name Invalid)\n"},
      {{"--json", "x.json", "access.log", "-"},
       dir.Read("access.log"),
       "log-analyser: '-' is a pipe: a pipe must be the only LOG\n"},
      {{"--json", "x.json", "-"},
       "root:x:0:0:root:/root:/bin/bash\n",
       "log-analyser: '-' is no log: none of its first lines is in a format "
       "this program reads (common log, vhost_combined, syslog-wrapped, W3C "
       "extended, Caddy JSON, nginx ISO 8601, AWS ALB, AWS ELB, AWS S3, "
       "Google Cloud Storage or Squid); try --log-format (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const PipedRun run = RunPiped(dir, c.input, {.args = c.args});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(dir.Exists("x.json"));
  }
}

TEST(PipeEndToEnd, ConsoleRefusesAPipe) {
  TempDir dir;
  // This FIFO never gets a writer: a program that blocked on opening it would be ended by
  // RunPiped's 30-second alarm and give status -1, not 0.
  ASSERT_EQ(mkfifo(dir.File("log.fifo").c_str(), 0600), 0);
  for (const char* name : {"log.fifo", "-"}) {
    SCOPED_TRACE(name);
    // For "-", the pipe named as the log is the very one that carries the keyboard's "exit".
    const PipedRun run = RunPiped(dir, "exit\n", {.args = {name}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--- File Name Invalid ---\nA pipe can be read "
                           "once only: use --html or --json\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Current File = None"), std::string::npos);
  }
}

}  // namespace
}  // namespace la
