// --follow: the real program keeps its files up to date while the test
// appends to its log, rotates it and truncates it in place, and ends on
// SIGTERM with the files complete; a followed pipe ends with the pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "convert/log_convert.h"
#include "piped_run.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// One log line of client `n` at second `second` of the day.
std::string Line(int n, int second) {
  char time[32];
  std::snprintf(time, sizeof time, "17/May/2015:%02d:%02d:%02d", second / 3600,
                second / 60 % 60, second % 60);
  return "192.0.2." + std::to_string(n % 250) + " - - [" + time +
         " +0000] \"GET /page" + std::to_string(n) +
         ".html HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\n";
}

// Lines of clients `from` to `to` - 1, a second apart.
std::string Lines(int from, int to) {
  std::string lines;
  for (int n = from; n < to; ++n) lines += Line(n, n);
  return lines;
}

// Appends `bytes` to the file `path`.
void Append(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Starts the program in `dir` with `args`, standard input from `input` when
// it is not -1, standard error to the file "err.txt".
pid_t Start(const TempDir& dir, const std::vector<std::string>& args,
            int input = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (input >= 0) dup2(input, 0);
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    SetTestEnvironment();
    alarm(60);  // the last resort against a hang
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(LA_BINARY)};
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(LA_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// The records the JSON document `json` counts, -1 when it has none.
int64_t Records(const std::string& json) {
  static const std::regex records(R"("records": (\d+),)");
  std::smatch match;
  if (!std::regex_search(json, match, records)) return -1;
  return std::stoll(match[1]);
}

// Waits, up to a bound, until the document "out.json" in `dir` counts
// `records`; returns whether it did.
bool WaitForRecords(const TempDir& dir, int64_t records) {
  const auto bound =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < bound) {
    if (dir.Exists("out.json") && Records(dir.Read("out.json")) == records) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "out.json never counted " << records << " records: "
                << (dir.Exists("out.json") ? Records(dir.Read("out.json"))
                                           : -1);
  return false;
}

// The exit status of `pid`, -1 when it did not exit.
int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The document the program writes for a log of `bytes` named access.log,
// read once without following.
std::string DocumentOf(const std::string& bytes) {
  TempDir dir;
  dir.Write("access.log", bytes);
  const PipedRun run =
      RunPiped(dir, "", {.args = {"--json", "out.json", "access.log"}});
  EXPECT_EQ(run.status, 0) << run.err;
  return dir.Read("out.json");
}

TEST(FollowEndToEnd, AppendedRotatedAndTruncatedLinesAreCounted) {
  TempDir dir;
  const std::string log = dir.File("access.log");
  // The last line is not ended yet: it counts once it is.
  const std::string partial = Line(9, 9);
  dir.Write("access.log", Lines(0, 9) + partial.substr(0, 20));
  const pid_t pid = Start(dir, {"--follow=1", "--json", "out.json", "--html",
                                "out.html", "access.log"});
  std::string tallied = Lines(0, 9);
  ASSERT_TRUE(WaitForRecords(dir, 9));
  EXPECT_NE(
      dir.Read("out.html").find("<meta http-equiv=\"refresh\" content=\"1\">"),
      std::string::npos);

  Append(log, partial.substr(20) + Lines(10, 30));
  tallied += partial + Lines(10, 30);
  ASSERT_TRUE(WaitForRecords(dir, 30));

  // Rotated: the old file is read to its end, then the new one.
  ASSERT_EQ(std::rename(log.c_str(), dir.File("access.log.1").c_str()), 0);
  Append(dir.File("access.log.1"), Lines(30, 35));
  dir.Write("access.log", Lines(35, 40));
  tallied += Lines(30, 40);
  ASSERT_TRUE(WaitForRecords(dir, 40));

  // Truncated in place, and written again past where it was read.
  ASSERT_EQ(truncate(log.c_str(), 0), 0);
  Append(log, Lines(100, 120));
  tallied += Lines(100, 120);
  ASSERT_TRUE(WaitForRecords(dir, 60));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_EQ(dir.Read("err.txt"), "");
  // The files are complete, and count what the log read at once would.
  EXPECT_EQ(dir.Read("out.json"), DocumentOf(tallied));
  const std::string page = dir.Read("out.html");
  EXPECT_TRUE(page.ends_with("</html>\n")) << page.size();
}

TEST(FollowEndToEnd, OtherFormatsAreFollowedInTheirFormat) {
  // W3C's header comes again after a restart: the lines after it are read
  // with its columns.
  for (const char* name : {"w3c", "caddy", "vhost"}) {
    SCOPED_TRACE(name);
    const std::string log = convert::ConvertText(
        Lines(0, 40), *convert::TargetNamed(name), {.w3c_restart_after = 15});
    // Cut after the 20th line, and count the records before the cut.
    size_t cut = 0;
    int64_t records = 0;
    for (int line = 0; line < 20; ++line) {
      records += log[cut] != '#';
      cut = log.find('\n', cut) + 1;
    }
    TempDir dir;
    dir.Write("access.log", log.substr(0, cut));
    const pid_t pid =
        Start(dir, {"--follow=1", "--json", "out.json", "access.log"});
    ASSERT_TRUE(WaitForRecords(dir, records));
    Append(dir.File("access.log"), log.substr(cut));
    ASSERT_TRUE(WaitForRecords(dir, 40));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_EQ(dir.Read("out.json"), DocumentOf(log));
  }
}

TEST(FollowEndToEnd, FollowedPipeEndsWithThePipe) {
  // More than recognition's first read, and a few lines that fill less of
  // it, as a quiet server's: the files are written without waiting for
  // more. A line cut by the pipe's first write is read whole once the rest
  // comes, also when it is the first.
  const struct {
    int lines;   // whole lines before the pipe waits
    size_t cut;  // bytes of the next line written with them
  } kCases[] = {{60, 0}, {5, 0}, {5, 30}, {0, 30}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lines) + " " + std::to_string(c.cut));
    TempDir dir;
    int pipe_ends[2];
    // Neither end stays open in the program but its standard input.
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const std::string next = Lines(c.lines, c.lines + 20);
    const std::string first = Lines(0, c.lines) + next.substr(0, c.cut);
    const std::string second = next.substr(c.cut);
    ASSERT_EQ(write(pipe_ends[1], first.data(), first.size()),
              static_cast<ssize_t>(first.size()));
    const pid_t pid =
        Start(dir, {"--follow=1", "--json", "out.json", "-"}, pipe_ends[0]);
    close(pipe_ends[0]);
    if (c.lines > 0) {
      ASSERT_TRUE(WaitForRecords(dir, c.lines));
    }
    ASSERT_EQ(write(pipe_ends[1], second.data(), second.size()),
              static_cast<ssize_t>(second.size()));
    ASSERT_TRUE(WaitForRecords(dir, c.lines + 20));
    close(pipe_ends[1]);
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_EQ(dir.Read("err.txt"), "");
  }
}

TEST(FollowEndToEnd, CompressedNewestFileIsRefused) {
  TempDir dir;
  dir.Write("access.log", Lines(0, 3));
  ASSERT_EQ(std::system(("gzip " + dir.File("access.log")).c_str()), 0);
  const PipedRun run = RunPiped(
      dir, "", {.args = {"--follow", "--json", "out.json", "access.log.gz"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "log-analyser: 'access.log.gz' is compressed: a compressed log "
            "cannot be followed\n");
  EXPECT_FALSE(dir.Exists("out.json"));
}

}  // namespace
}  // namespace la
