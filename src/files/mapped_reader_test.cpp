#include "files/mapped_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "files/input_file.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Bytes that differ from their neighbours and from zero, so that a view at
// the wrong place or a page of zeros shows.
std::string Pattern(size_t size) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) {
    text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  }
  return text;
}

class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(MappedReader, ViewsHoldTheFileBytesAcrossWindowsAsPagesAreReleased) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string text = Pattern(20 * static_cast<size_t>(page) + 123);
  TempDir dir;
  const OpenFile file(dir.Write("log", text));
  // Windows of three pages, views of up to 5000 bytes: most views cross
  // from one window's own bytes into the next one's.
  constexpr size_t kView = 5000;
  auto windows =
      MappedReader::Open(file.fd(), static_cast<int64_t>(text.size()),
                         3 * static_cast<size_t>(page), kView);
  ASSERT_NE(windows, nullptr);
  for (size_t at = 0; at < text.size(); at += 1000) {
    SCOPED_TRACE(at);
    const size_t n = std::min(kView, text.size() - at);
    const char* view = windows->View(static_cast<int64_t>(at), n);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(std::string(view, n), text.substr(at, n));
    windows->Release(static_cast<int64_t>(at));
  }
  EXPECT_EQ(windows->FaultBefore(static_cast<int64_t>(text.size())),
            MappedReader::Fault::kNone);
}

// The file is cut back while mapped: its bytes up to the new end stay, the
// rest read as zeros instead of killing the program, and the fault is noted
// from the first page that could not be read.
TEST(MappedReader, AFileShrunkUnderTheWindowsReadsAsZerosAndIsNoted) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string text = Pattern(12 * page);
  for (const size_t new_end : {size_t{0}, page, 5 * page + 17, 12 * page - 1}) {
    SCOPED_TRACE(new_end);
    TempDir dir;
    const std::string path = dir.Write("log", text);
    const OpenFile file(path);
    auto windows = MappedReader::Open(
        file.fd(), static_cast<int64_t>(text.size()), 4 * page, 2 * page);
    ASSERT_NE(windows, nullptr);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(new_end)), 0);
    std::string seen;
    for (size_t at = 0; at < text.size(); at += 2 * page) {
      const char* view = windows->View(static_cast<int64_t>(at), 2 * page);
      ASSERT_NE(view, nullptr);
      seen.append(view, 2 * page);
    }
    EXPECT_EQ(seen.substr(0, new_end), text.substr(0, new_end));
    EXPECT_EQ(seen.substr(new_end), std::string(text.size() - new_end, '\0'));
    const size_t first_missing = (new_end + page - 1) / page * page;
    if (first_missing < text.size()) {
      EXPECT_EQ(windows->FaultBefore(static_cast<int64_t>(first_missing)),
                MappedReader::Fault::kNone);
      EXPECT_EQ(windows->FaultBefore(static_cast<int64_t>(first_missing) + 1),
                MappedReader::Fault::kShrank);
    }
    // Cut within its last page, the file faults nowhere: its size tells.
    EXPECT_EQ(windows->FaultBefore(static_cast<int64_t>(text.size())),
              MappedReader::Fault::kShrank);
  }
}

// The handlers a program may have had before the windows: each still gets
// the SIGBUS that is not about a window.
int exits_with = 0;
void ExitHandler(int) { ::_exit(exits_with); }
void RestoreTerminalAndRaise(int signal_number) {
  // As a console's cleanup does: SA_RESETHAND put the default back.
  ::raise(signal_number);
}

void Install(void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

// Opens windows onto a small file, which installs their handler.
void OpenSomeWindows(const TempDir& dir) {
  const OpenFile file(dir.Write("log", Pattern(10000)));
  auto windows = MappedReader::Open(file.fd(), 10000, 4096, 4096);
  ASSERT_NE(windows, nullptr);
  ASSERT_NE(windows->View(0, 4096), nullptr);
}

// A fault in a mapping of a shrunk file that is no window.
void FaultOutsideTheWindows(const TempDir& dir) {
  const std::string path = dir.Write("other", Pattern(3 * 4096));
  const OpenFile file(path);
  void* mapped =
      ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, file.fd(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  (void)static_cast<const volatile char*>(mapped)[2 * 4096];
}

TEST(MappedReaderDeathTest, OtherBusErrorsKeepTheHandlingTheyHadBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_EXIT(
      {
        exits_with = 42;
        Install(ExitHandler, 0);
        OpenSomeWindows(dir);
        FaultOutsideTheWindows(dir);
      },
      testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        exits_with = 43;
        Install(ExitHandler, 0);
        OpenSomeWindows(dir);
        ::raise(SIGBUS);
      },
      testing::ExitedWithCode(43), "");
  EXPECT_EXIT(
      {
        Install(RestoreTerminalAndRaise, SA_RESETHAND | SA_NODEFER);
        OpenSomeWindows(dir);
        FaultOutsideTheWindows(dir);
      },
      testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        Install(SIG_DFL, 0);
        OpenSomeWindows(dir);
        FaultOutsideTheWindows(dir);
      },
      testing::KilledBySignal(SIGBUS), "");
}

// Windows still read as zeros past the end when a handler was put in after
// theirs and they are opened again.
TEST(MappedReader, HandlerPutBackWhenAnotherTookItsPlace) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  TempDir dir;
  OpenSomeWindows(dir);
  struct sigaction before;
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  Install(SIG_DFL, 0);
  const std::string path = dir.Write("log2", Pattern(4 * page));
  const OpenFile file(path);
  auto windows = MappedReader::Open(file.fd(), 4 * page, 4 * page, page);
  ASSERT_NE(windows, nullptr);
  const char* view = windows->View(2 * page, page);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_EQ(static_cast<const volatile char*>(view)[0], '\0');
  EXPECT_EQ(windows->FaultBefore(4 * page), MappedReader::Fault::kShrank);
  ::sigaction(SIGBUS, &before, nullptr);
}

TEST(InputFile, WindowsLeaveOutAByteOrderMark) {
  TempDir dir;
  const std::string text = Pattern(100000);
  InputFile file;
  std::string error;
  ASSERT_TRUE(
      file.Open(dir.Write("log", std::string(kByteOrderMark) + text), &error))
      << error;
  ASSERT_EQ(file.Length(), static_cast<int64_t>(text.size()));
  file.SetMapping(InputFile::Mapping::kAlways, 8192);
  const std::unique_ptr<MappedReader> windows =
      file.MapReader(file.Length(), 4096);
  ASSERT_NE(windows, nullptr);
  for (size_t at = 0; at < text.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, text.size() - at);
    const char* view = windows->View(static_cast<int64_t>(at), n);
    ASSERT_NE(view, nullptr) << at;
    ASSERT_EQ(std::string_view(view, n), text.substr(at, n)) << at;
    windows->Release(static_cast<int64_t>(at));
  }
  EXPECT_EQ(windows->FaultBefore(file.Length()), MappedReader::Fault::kNone);
}

TEST(InputFile, MapsOnlyPlainFilesAndOnlyWhenAllowed) {
  TempDir dir;
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.Write("log", Pattern(100000)), &error)) << error;
  file.SetMapping(InputFile::Mapping::kAlways, 8192);
  EXPECT_NE(file.MapReader(100000, 4096), nullptr);
  file.SetMapping(InputFile::Mapping::kNever);
  EXPECT_EQ(file.MapReader(100000, 4096), nullptr);
  // Too small to gain from the mapping.
  file.SetMapping(InputFile::Mapping::kWherePays);
  EXPECT_EQ(file.MapReader(100000, 4096), nullptr);

  const std::string gzip(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00",
      20);
  ASSERT_TRUE(file.Open(dir.Write("log.gz", gzip), &error)) << error;
  file.SetMapping(InputFile::Mapping::kAlways);
  EXPECT_EQ(file.MapReader(20, 4096), nullptr);
}

}  // namespace
}  // namespace la
