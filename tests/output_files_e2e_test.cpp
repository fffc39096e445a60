// The files the real program writes, seen from the folder: nothing
// half-written is ever left, and an output never goes where it should not.
// The program runs with its keyboard and its screen on pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_session.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The user the tests run as when root would be allowed what they test.
constexpr uid_t kNobody = 65534;

// Whether nobody may start the program: not when the build lies under a
// folder only root may enter (a checkout in /root, say).
bool NobodyCanRunTheProgram() {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    _exit(access(LA_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The program, started in `folder` with `script` as its keyboard and its
// screen on a pipe. The keyboard stays open until Finish(), so the program
// waits at its next prompt instead of ending.
class PipedProgram {
 public:
  struct Options {
    std::vector<std::string> environment;  // each "NAME=value"
    bool slow_output = false;              // preload the slow-output shim
    rlim_t file_size_limit = RLIM_INFINITY;
    bool as_nobody = false;  // when root: run as nobody
  };

  PipedProgram(const std::string& folder, const std::string& script,
               const Options& options) {
    // A program that could not start must fail the test, not kill the runner
    // with the script's write into a pipe nobody reads.
    signal(SIGPIPE, SIG_IGN);
    int keyboard[2];
    int screen[2];
    if (pipe(keyboard) != 0 || pipe(screen) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(keyboard[0], 0);
      dup2(screen[1], 1);
      dup2(screen[1], 2);
      for (int fd : {keyboard[0], keyboard[1], screen[0], screen[1]}) {
        close(fd);
      }
      if (chdir(folder.c_str()) != 0) _exit(126);
      SetTestEnvironment();
      for (const std::string& setting : options.environment) {
        putenv(const_cast<char*>(setting.c_str()));
      }
      if (options.slow_output) {
        setenv("LD_PRELOAD",
               (std::string(getenv("LD_PRELOAD")) + ":" + LA_SLOW_OUTPUT_SHIM)
                   .c_str(),
               1);
      }
      // What a user's shell gives the program, whatever the test runner has.
      for (int signal_number : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT}) {
        signal(signal_number, SIG_DFL);
      }
      rlimit size = {options.file_size_limit, RLIM_INFINITY};
      if (options.file_size_limit != RLIM_INFINITY) {
        setrlimit(RLIMIT_FSIZE, &size);
      }
      if (options.as_nobody && geteuid() == 0 &&
          (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        _exit(125);
      }
      alarm(60);  // the last resort against a hang
      execl(LA_BINARY, LA_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(keyboard[0]);
    close(screen[1]);
    keyboard_ = keyboard[1];
    screen_ = screen[0];
    fcntl(screen_, F_SETFL, O_NONBLOCK);
    ssize_t written = write(keyboard_, script.data(), script.size());
    EXPECT_EQ(written, static_cast<ssize_t>(script.size()));
  }

  ~PipedProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (keyboard_ >= 0) close(keyboard_);
    if (screen_ >= 0) close(screen_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits until the program has written to a file it has open in `folder`,
  // other than the log. False when that does not happen within 20 s.
  bool WaitUntilWritingInto(const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    for (long long deadline = MonotonicMs() + 20000; MonotonicMs() < deadline;
         ReadScreen(5)) {
      std::error_code error;
      for (const auto& entry :
           std::filesystem::directory_iterator(fds, error)) {
        const std::string target =
            std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind(folder + "/", 0) != 0 ||
            target == folder + "/access.log") {
          continue;
        }
        struct stat info;
        if (stat(entry.path().c_str(), &info) == 0 && info.st_size > 0) {
          return true;
        }
      }
    }
    return false;
  }

  // Closes the keyboard, reads the screen until the program ends and returns
  // its wait status (-1 when it does not end within 20 s).
  int Finish() {
    close(keyboard_);
    keyboard_ = -1;
    for (long long deadline = MonotonicMs() + 20000; MonotonicMs() < deadline;
         ReadScreen(20)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        ReadScreen(0);
        return status;
      }
    }
    return -1;
  }

  const std::string& Screen() const { return screen_text_; }

 private:
  void ReadScreen(int timeout_ms) {
    pollfd ready = {screen_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(screen_, buffer, sizeof buffer)) > 0) {
      screen_text_.append(buffer, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int keyboard_ = -1;
  int screen_ = -1;
  std::string screen_text_;
};

// The names in `folder` with their sizes, sorted.
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_symlink()) name += " " + std::to_string(entry.file_size());
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}

// A log of `lines` lines from as many addresses, one in ten a crawler's.
std::string ManyVisitorsLog(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const std::string address =
        "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    const std::string path =
        i % 10 == 5 ? "/robots.txt" : "/p" + std::to_string(i) + ".htm";
    log += address + " - - [03/Mar/2025:09:12:01 +0000] \"GET " + path +
           " HTTP/1.1\" 200 1 \"-\" \"M\"\n";
  }
  return log;
}

std::string ScriptFor(const std::string& command) {
  if (command == "clean") return "file\naccess.log\nclean\nout.log\n \n";
  if (command == "report") return "file\naccess.log\nreport\n \n";
  return "file\naccess.log\n192.0.2.10\n \n";  // a search
}

TEST(UnfinishedOutputs, ASignalWhileAnOutputIsWrittenLeavesTheFolderAsItWas) {
  // Both outputs are written at 1 MB/s, in pieces of 64 KiB, so the signal
  // comes while most of the file is still to be written.
  const std::string log = ManyVisitorsLog(20000);
  for (const char* command : {"clean", "report"}) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      for (bool nameless : {true, false}) {
        SCOPED_TRACE(std::string(command) + ", " + strsignal(signal_number) +
                     (nameless ? "" : ", named temporary file"));
        TempDir dir;
        dir.Write("access.log", log);
        dir.Write("out.log", "old copy\r\n");
        dir.Write("report.txt", "old report\r\n");
        const std::string before = Listing(dir.Path());
        PipedProgram::Options options;
        options.slow_output = true;
        options.environment = {"LA_SLOW_OUTPUT_BYTES_PER_SECOND=1000000"};
        if (!nameless) options.environment.push_back("LA_NO_NAMELESS_FILES=1");
        PipedProgram program(dir.Path(), ScriptFor(command), options);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitUntilWritingInto(dir.Path()))
            << program.Screen();
        kill(program.Pid(), signal_number);
        const int status = program.Finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(Listing(dir.Path()), before);
        EXPECT_EQ(dir.Read("out.log"), "old copy\r\n");
        EXPECT_EQ(dir.Read("report.txt"), "old report\r\n");
      }
    }
  }
}

// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether another open of the file at `path` holds a lock on it that a
// read lock would conflict with.
bool LockedElsewhere(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  const bool locked =
      fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return locked;
}

TEST(UnfinishedOutputs, AKilledWritersTemporaryFileGoesAtTheNextReplacement) {
  // Where files cannot be without a name, a SIGKILL, which no program can
  // catch, leaves the named temporary file behind. Its name tells the
  // target; it is locked while the program writes it; the next replacement
  // of the target removes it, but not a file of the older ".la-" form.
  const std::string log = ManyVisitorsLog(20000);
  for (const std::string command : {"clean", "report"}) {
    SCOPED_TRACE(command);
    const std::string target = command == "clean" ? "out.log" : "report.txt";
    TempDir dir;
    dir.Write("access.log", log);
    dir.Write(target, "old\r\n");
    dir.Write(".la-a1B2c3", "from an older version\n");
    const std::vector<std::string> before = NamesIn(dir.Path());
    PipedProgram::Options options;
    options.slow_output = true;
    options.environment = {"LA_SLOW_OUTPUT_BYTES_PER_SECOND=1000000",
                           "LA_NO_NAMELESS_FILES=1"};
    std::string temporary;
    {
      PipedProgram program(dir.Path(), ScriptFor(command), options);
      ASSERT_TRUE(program.Started());
      ASSERT_TRUE(program.WaitUntilWritingInto(dir.Path())) << program.Screen();
      for (const std::string& name : NamesIn(dir.Path())) {
        if (name.starts_with("." + target + ".la-")) temporary = name;
      }
      ASSERT_EQ(temporary.size(), target.size() + 11) << temporary;
      EXPECT_TRUE(LockedElsewhere(dir.File(temporary)));
      kill(program.Pid(), SIGKILL);
      const int status = program.Finish();
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }
    EXPECT_TRUE(dir.Exists(temporary));
    EXPECT_FALSE(LockedElsewhere(dir.File(temporary)));
    EXPECT_EQ(dir.Read(target), "old\r\n");

    options.environment = {"LA_NO_NAMELESS_FILES=1"};
    PipedProgram again(dir.Path(), ScriptFor(command) + "exit\n", options);
    ASSERT_TRUE(again.Started());
    const int status = again.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(NamesIn(dir.Path()), before) << again.Screen();
    EXPECT_NE(dir.Read(target), "old\r\n");
  }
}

TEST(UnfinishedOutputs, AFileSizeLimitIsAWriteErrorNotTheEnd) {
  // SIGXFSZ at its default, as a shell with "ulimit -f" gives it.
  struct Case {
    const char* command;
    const char* target;
    const char* status_line;
  };
  const Case cases[] = {
      {"report", "report.txt",
       "--- report.txt not written: File too large ---"},
      {"clean", "out.log",
       "--- Cannot write out.log: File too large - nothing written ---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    dir.Write("access.log", ManyVisitorsLog(100));
    dir.Write(c.target, "old\r\n");
    const std::string before = Listing(dir.Path());
    PipedProgram::Options options;
    options.file_size_limit = 1024;
    PipedProgram program(dir.Path(), ScriptFor(c.command) + "exit\n", options);
    ASSERT_TRUE(program.Started());
    const int status = program.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(program.Screen().find(c.status_line), std::string::npos)
        << program.Screen();
    EXPECT_EQ(Listing(dir.Path()), before);
    EXPECT_EQ(dir.Read(c.target), "old\r\n");
  }
}

// The three outputs, each with the status line that tells why it was not
// written.
struct OutputCase {
  const char* command;
  const char* target;
  const char* status_line;  // after "--- " and up to the reason
};
const OutputCase kOutputs[] = {
    {"search", "stout.txt", "--- Results not saved: stout.txt: "},
    {"report", "report.txt", "--- report.txt not written: "},
    {"clean", "out.log", "--- Cannot create out.log: "},
};

TEST(OutputTargets, ASymbolicLinkIsRefusedAndWhatItPointsAtKept) {
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const std::string work = dir.File("work");
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(dir.File("else"));
    dir.Write("else/imp.txt", "important\r\n");
    dir.Write("work/access.log", ManyVisitorsLog(20));
    ASSERT_EQ(symlink("../else/imp.txt", (work + "/" + c.target).c_str()), 0);
    PipedProgram program(work, ScriptFor(c.command) + "exit\n", {});
    ASSERT_TRUE(program.Started());
    const int status = program.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(program.Screen().find(std::string(c.status_line) +
                                    "is a symbolic link ---"),
              std::string::npos)
        << program.Screen();
    EXPECT_EQ(dir.Read("else/imp.txt"), "important\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(work + "/" + c.target));
    EXPECT_EQ(Listing(dir.File("else")), "imp.txt 11\n");
  }
}

TEST(OutputTargets, AReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  // Root may write any file: the program then runs as nobody.
  if (geteuid() == 0 && !NobodyCanRunTheProgram()) {
    GTEST_SKIP() << "nobody may not start " << LA_BINARY;
  }
  struct Case {
    const OutputCase& output;
    mode_t mode;
    bool written;
  };
  const Case cases[] = {
      {kOutputs[0], 0600, true},  {kOutputs[1], 0600, true},
      {kOutputs[2], 0600, true},  {kOutputs[0], 0444, false},
      {kOutputs[1], 0444, false}, {kOutputs[2], 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output.command) + " " + std::to_string(c.mode));
    TempDir dir;
    const std::string work = dir.File("work");
    std::filesystem::create_directory(work);
    dir.Write("work/access.log", ManyVisitorsLog(20));
    const std::string target =
        dir.Write(std::string("work/") + c.output.target, "old\r\n");
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
      for (const std::string& path : {work, target}) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
      }
    }
    PipedProgram::Options options;
    options.as_nobody = true;
    PipedProgram program(work, ScriptFor(c.output.command) + "exit\n", options);
    ASSERT_TRUE(program.Started());
    const int status = program.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Screen();
    const bool refused =
        program.Screen().find(std::string(c.output.status_line) +
                              "Permission denied ---") != std::string::npos;
    EXPECT_EQ(refused, !c.written) << program.Screen();
    EXPECT_EQ(dir.Read(std::string("work/") + c.output.target) == "old\r\n",
              !c.written);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST(OutputTargets, ACleanTargetOfTheLongestNameTheFolderTakesIsWritten) {
  TempDir dir;
  const long longest = pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 0);
  const std::string name(static_cast<size_t>(longest), 'n');
  const std::string log = ManyVisitorsLog(20);
  dir.Write("access.log", log);
  std::string copy;
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start) + 1;
    const std::string line = log.substr(start, end - start);
    if (line.find("robots") == std::string::npos) copy += line;
    start = end;
  }
  PipedProgram program(dir.Path(),
                       "file\naccess.log\nclean\n" + name + "\nexit\n", {});
  ASSERT_TRUE(program.Started());
  const int status = program.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(program.Screen().find("Current File = " + name), std::string::npos)
      << program.Screen();
  EXPECT_EQ(dir.Read(name), copy);
  EXPECT_EQ(Listing(dir.Path()), "access.log " + std::to_string(log.size()) +
                                     "\n" + name + " " +
                                     std::to_string(copy.size()) + "\n");
}

}  // namespace
}  // namespace la
