#include "files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "files/compression.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Runs `open_it`, which must not wait for the other end of the FIFO at
// `fifo`. Should it hang, the FIFO is opened from the other side to release
// it, and the test fails instead of hanging.
void ExpectNoWaitOnFifo(const std::string& fifo, int other_side_flags,
                        const std::function<void()>& open_it) {
  auto done = std::async(std::launch::async, open_it);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    done.get();
    return;
  }
  ADD_FAILURE() << "opening the FIFO blocked";
  int fd = ::open(fifo.c_str(), other_side_flags);
  done.wait();
  if (fd >= 0) ::close(fd);
}

// The names in the folder `path`, sorted, each followed by a space.
std::string Listing(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

// `names` as Listing() shows them.
std::string ListingOf(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

std::string ReadAll(InputFile& file) {
  std::string out;
  char buffer[7];  // small, so that reads end inside the file
  while (size_t n = file.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(InputFile, ReadsARegularFileInPiecesAndRewinds) {
  TempDir dir;
  std::string path = dir.Write("log", "0123456789abcdefghij\xff");
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  EXPECT_EQ(file.Length(), 21);
  EXPECT_EQ(ReadAll(file), "0123456789abcdefghij\xff");
  char c;
  EXPECT_EQ(file.Read(&c, 1), 0u);  // the end is no error
  file.Rewind();
  EXPECT_EQ(ReadAll(file), "0123456789abcdefghij\xff");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(&c, 1), 0u);
}

TEST(InputFile, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  ::mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"empty name", ""},
      {"missing file", dir.File("missing")},
      {"directory", dir.File("folder")},
      {"device", "/dev/null"},
      {"missing folder", dir.File("nothere/log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputFile file;
    std::string error;
    EXPECT_FALSE(file.Open(c.path, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(dir.Exists("missing"));
}

TEST(InputFile, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ExpectNoWaitOnFifo(fifo, O_WRONLY, [&] {
    InputFile file;
    std::string error;
    EXPECT_FALSE(file.Open(fifo, &error));
    EXPECT_EQ(error, "not a regular file");
  });
}

TEST(InputFile, RefusesASocket) {
  TempDir dir;
  std::string path = dir.File("sock");
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(
      ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(server, 1);
  InputFile file;
  std::string error;
  EXPECT_FALSE(file.Open(path, &error));
  ::close(server);
}

TEST(InputFile, RefusesAFileItMayNotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  std::string path = dir.Write("secret", "x - - y");
  ::chmod(path.c_str(), 0);
  InputFile file;
  std::string error;
  EXPECT_FALSE(file.Open(path, &error));
  EXPECT_FALSE(error.empty());
}

// The descriptor through which this process reads `path`, -1 when none.
int DescriptorOf(const std::string& path) {
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST(InputFile, AReadErrorFailsTheFileWithTheBytesReadBeforeIt) {
  TempDir dir;
  const std::string path = dir.Write("log", "0123456789abcdefghij");
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  EXPECT_EQ(file.Name(), path);
  char buffer[7];
  ASSERT_EQ(file.Read(buffer, sizeof buffer), 7u);
  // A descriptor that refuses reads stands in for a failing disk.
  const int fd = DescriptorOf(path);
  ASSERT_GE(fd, 0);
  const int write_only = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  ASSERT_EQ(::dup2(write_only, fd), fd);
  ::close(write_only);

  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.Failed());
  EXPECT_EQ(file.FailureText(),
            "Cannot read " + path + " after 7 bytes: Bad file descriptor");
  EXPECT_FALSE(file.FinishPass());
  file.Rewind();  // a failure stays for the rest of the command
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.Failed());
  file.Close();
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(file.FailureText(), "");
}

TEST(InputFile, AFileThatChangesWhileItIsReadFails) {
  struct Case {
    const char* what;
    // Changes the file after the first 7 of its 20 bytes were read.
    std::function<void(TempDir&)> change;
    bool fails;
  };
  const Case cases[] = {
      {"untouched", [](TempDir&) {}, false},
      {"grown",
       [](TempDir& dir) {
         std::ofstream(dir.File("log"), std::ios::app) << "more";
       },
       false},
      {"shrunk to a byte after the position",
       [](TempDir& dir) { std::filesystem::resize_file(dir.File("log"), 10); },
       true},
      {"shrunk to nothing",
       [](TempDir& dir) { std::filesystem::resize_file(dir.File("log"), 0); },
       true},
      {"replaced by another file of the same length",
       [](TempDir& dir) {
         dir.Write("other", "ABCDEFGHIJKLMNOPQRST");
         std::filesystem::rename(dir.File("other"), dir.File("log"));
       },
       true},
      {"removed",
       [](TempDir& dir) { std::filesystem::remove(dir.File("log")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Write("log", "0123456789abcdefghij");
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    char buffer[7];
    ASSERT_EQ(file.Read(buffer, sizeof buffer), 7u);
    c.change(dir);
    ReadAll(file);
    EXPECT_EQ(file.FinishPass(), !c.fails);
    EXPECT_EQ(file.Failed(), c.fails);
    EXPECT_EQ(file.FailureText(),
              c.fails ? path + " changed while it was read" : "");
  }
}

TEST(InputFile, ACompressedFileCutBackToAMemberEndFails) {
  // Each member holds more than the reader decompresses ahead, so that a cut
  // during a pass comes before the reader reaches it.
  std::string text;
  for (int i = 0; text.size() < (size_t{3} << 20); ++i) {
    text += "192.0.2." + std::to_string(i % 250) + " line " +
            std::to_string(i) + "\n";
  }
  struct Case {
    const char* what;
    // Changes the file, of two members, once the first 7 bytes were read
    // (`rewound`: once a whole pass was read, and before a second pass).
    std::function<void(TempDir&, size_t member_size)> change;
    bool rewound;
    bool fails;
  };
  const auto cut_to_member = [](TempDir& dir, size_t member_size) {
    std::filesystem::resize_file(dir.File("log.x"), member_size);
  };
  const Case cases[] = {
      {"untouched", [](TempDir&, size_t) {}, false, false},
      {"cut back to the end of the first member", cut_to_member, false, true},
      {"cut back between passes", cut_to_member, true, true},
      {"cut back within the second member",
       [](TempDir& dir, size_t member_size) {
         std::filesystem::resize_file(dir.File("log.x"), member_size + 100);
       },
       false, true},
      {"grown by a member",
       [](TempDir& dir, size_t) {
         std::string more;
         Encoder::Make(CompressionOf(dir.Read("log.x").substr(0, 4)))
             ->Encode("192.0.2.1 late\n", true, &more);
         std::ofstream(dir.File("log.x"), std::ios::app) << more;
       },
       false, false},
  };
  for (Compression format : {Compression::kGzip, Compression::kZstd}) {
    std::string member;
    Encoder::Make(format)->Encode(text, true, &member);
    for (const Case& c : cases) {
      SCOPED_TRACE(
          std::string(format == Compression::kGzip ? "gzip: " : "zstd: ") +
          c.what);
      TempDir dir;
      const std::string path = dir.Write("log.x", member + member);
      InputFile file;
      std::string error;
      ASSERT_TRUE(file.Open(path, &error)) << error;
      if (c.rewound) {
        ReadAll(file);
        ASSERT_TRUE(file.FinishPass());
        c.change(dir, member.size());
        file.Rewind();
      } else {
        char buffer[7];
        ASSERT_EQ(file.Read(buffer, sizeof buffer), 7u);
        c.change(dir, member.size());
      }
      std::string got;
      std::vector<char> buffer(1 << 16);
      while (size_t n = file.Read(buffer.data(), buffer.size())) {
        got.append(buffer.data(), n);
      }
      EXPECT_EQ(file.FinishPass(), !c.fails);
      EXPECT_EQ(file.FailureText(),
                c.fails ? path + " changed while it was read" : "");
      if (!c.fails) {
        EXPECT_EQ(got.size() + (c.rewound ? 0 : 7), 2 * text.size());
      }
    }
  }
}

TEST(InputFile, APassThatReadsFewerBytesThanExpectedFails) {
  TempDir dir;
  std::string gzip;
  Encoder::Make(Compression::kGzip)->Encode("192.0.2.1 one\n", true, &gzip);
  const struct {
    std::string name, bytes;
    int64_t expected;
    bool fails;
  } cases[] = {
      {"plain", "0123456789", 10, false},
      {"plain, one byte more expected", "0123456789", 11, true},
      {"gzip", gzip, 14, false},
      // The second member overwritten in place by zero bytes: a file of the
      // same size that reads as less.
      {"gzip, second member blanked", gzip + std::string(gzip.size(), '\0'), 28,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir.Write("log", c.bytes), &error)) << error;
    ReadAll(file);
    EXPECT_EQ(file.FinishPass(c.expected), !c.fails);
    EXPECT_EQ(file.FailureText(),
              c.fails ? dir.File("log") + " changed while it was read" : "");
  }
}

TEST(InputFile, AnEmptyFileAndARewoundFileAreNoFailure) {
  TempDir dir;
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.Write("empty", ""), &error)) << error;
  char buffer[7];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.FinishPass());

  ASSERT_TRUE(file.Open(dir.Write("log", "0123456789"), &error)) << error;
  EXPECT_EQ(ReadAll(file), "0123456789");
  EXPECT_TRUE(file.FinishPass());
  file.Rewind();
  EXPECT_EQ(ReadAll(file), "0123456789");  // the second pass counts afresh
  EXPECT_TRUE(file.FinishPass());
}

TEST(InputFile, ACompressedFileReadsAsTheBytesItHolds) {
  TempDir dir;
  const std::string text = "192.0.2.1 - - [x] \"GET / H\"\n";
  for (Compression format : {Compression::kGzip, Compression::kZstd}) {
    std::string compressed;
    Encoder::Make(format)->Encode(text, true, &compressed);
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir.Write("log.x", compressed), &error)) << error;
    EXPECT_EQ(file.GetCompression(), format);
    EXPECT_EQ(file.Length(), InputFile::kUnknownLength);
    EXPECT_EQ(file.PlainDescriptor(), -1);
    EXPECT_EQ(ReadAll(file), text);
    EXPECT_FALSE(file.Failed());
    file.Rewind();
    EXPECT_EQ(ReadAll(file), text);
    EXPECT_TRUE(file.FinishPass());
  }
  InputFile plain;
  std::string error;
  ASSERT_TRUE(plain.Open(dir.Write("plain", text), &error));
  EXPECT_EQ(plain.GetCompression(), Compression::kNone);
  EXPECT_GE(plain.PlainDescriptor(), 0);
}

TEST(InputFile, DamagedCompressedDataFailsAfterTheGoodBytes) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string gzip;
  Encoder::Make(Compression::kGzip)->Encode(text, true, &gzip);
  std::string zstd;
  Encoder::Make(Compression::kZstd)->Encode(text, true, &zstd);
  std::string corrupt = gzip;
  corrupt[corrupt.size() - 5] ^= 1;  // the CRC: every byte comes out first
  const struct {
    std::string name, bytes, failure;
  } cases[] = {
      {"access.log.gz", corrupt,
       "access.log.gz: compressed data corrupt after " +
           std::to_string(text.size()) + " bytes"},
      {"cut.zst", zstd.substr(0, zstd.size() - 4),
       "cut.zst: compressed data truncated after " +
           std::to_string(text.size()) + " bytes"},
      {"head.gz", gzip.substr(0, 5),
       "head.gz: compressed data truncated after 0 bytes"},
      // "one\n" as `zstd --long=31` writes it, after the text.
      {"long.zst",
       zstd + std::string("\x28\xb5\x2f\xfd\x04\xa8\x21\x00\x00\x6f\x6e"
                          "\x65\x0a\xdf\x16\x68\x09",
                          17),
       "long.zst: compressed data needs a 2048 MiB window, more than the 128 "
       "MiB this program allows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.name, c.bytes);
    dir.ChangeInto();
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(c.name, &error)) << error;
    ReadAll(file);
    EXPECT_TRUE(file.Failed());
    EXPECT_EQ(file.FailureText(), c.failure);
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
  }
}

TEST(IdentityOf, SameFileWhateverTheNameThatReachesIt) {
  TempDir dir;
  dir.Write("log", "data");
  dir.Write("other", "data");
  ::mkdir(dir.File("sub").c_str(), 0755);
  ASSERT_EQ(::link(dir.File("log").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink("log", dir.File("soft").c_str()), 0);
  const FileIdentity log = IdentityOf(dir.File("log"));
  ASSERT_TRUE(log.valid);

  const std::string same[] = {
      dir.File("hard"),           dir.File("soft"),     dir.Path() + "/./log",
      dir.Path() + "/sub/../log", dir.Path() + "//log",
  };
  for (const std::string& name : same) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IdentityOf(name) == log);
  }
  EXPECT_FALSE(IdentityOf(dir.File("other")) == log);

  // Names that reach no file never match, not even each other.
  EXPECT_FALSE(IdentityOf(dir.File("missing")).valid);
  EXPECT_FALSE(IdentityOf(dir.File("missing")) == IdentityOf(""));

  // An open file knows its identity too.
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.File("soft"), &error));
  EXPECT_TRUE(file.Identity() == log);
}

TEST(IdentityOf, RelativeNamesAreTakenFromTheCurrentDirectory) {
  TempDir dir;
  dir.Write("x", "data");
  ::mkdir(dir.File("d").c_str(), 0755);
  dir.ChangeInto();
  const FileIdentity x = IdentityOf("x");
  ASSERT_TRUE(x.valid);
  EXPECT_TRUE(IdentityOf("./x") == x);
  EXPECT_TRUE(IdentityOf("d/../x") == x);
  EXPECT_TRUE(IdentityOf(dir.File("x")) == x);
}

TEST(OutputFile, TracksTheColumnSinceTheLastLineFeed) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.File("out.txt")));
  struct Step {
    std::string bytes;
    int64_t column;
  };
  const Step steps[] = {
      {"abc", 3},     {"de", 5}, {"\r\n", 0}, {"x\r\ny", 1},
      {"12\n345", 3}, {"", 3},   {"\n", 0},   {"\r", 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes);
    out.Write(step.bytes);
    EXPECT_EQ(out.Column(), step.column);
  }
  out.EndLine();
  EXPECT_EQ(out.Column(), 0);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(dir.Read("out.txt"), "abcde\r\nx\r\ny12\n345\n\r\r\n");
}

TEST(OutputFile, CreateEmptiesAnExistingFile) {
  TempDir dir;
  dir.Write("out.txt", "old content that is longer");
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.File("out.txt")));
  out.Write("new");
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(dir.Read("out.txt"), "new");
  EXPECT_EQ(out.BytesWritten(), 3);
}

TEST(OutputFile, TruncateCutsBackWithinTheBufferAndAfterAFlush) {
  TempDir dir;
  {
    SCOPED_TRACE("within the buffer");
    OutputFile out;
    ASSERT_TRUE(out.Create(dir.File("small")));
    out.Write("keep\r\ndrop");
    out.Truncate(6);
    EXPECT_EQ(out.BytesWritten(), 6);
    EXPECT_EQ(out.Column(), 0);
    out.Write("more");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(dir.Read("small"), "keep\r\nmore");
  }
  {
    SCOPED_TRACE("after a flush");
    // Far more than the write buffer holds, so that most of it is on disk
    // when the cut comes.
    const std::string head(300000, 'h');
    OutputFile out;
    ASSERT_TRUE(out.Create(dir.File("big")));
    out.Write(head);
    out.Write(std::string(200000, 't'));
    out.Truncate(1000);
    out.Write("end");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(dir.Read("big"), head.substr(0, 1000) + "end");
  }
  {
    SCOPED_TRACE("a size beyond what was written is ignored");
    OutputFile out;
    ASSERT_TRUE(out.Create(dir.File("beyond")));
    out.Write("abc");
    out.Truncate(10);
    out.Truncate(-1);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(dir.Read("beyond"), "abc");
  }
}

TEST(OutputFile, CreateReplacingReplacesTheFileOnlyWhenComplete) {
  TempDir dir;
  dir.Write("copy.log", "old");
  {
    SCOPED_TRACE("success");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("copy.log")));
    out.Write(std::string(200000, 'x'));  // more than the buffer holds
    out.Truncate(0);
    out.Write("new content");
    // Nothing shows in the folder while it is written.
    EXPECT_EQ(dir.Read("copy.log"), "old");
    EXPECT_EQ(Listing(dir.Path()), "copy.log ");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(dir.Read("copy.log"), "new content");
  }
  {
    SCOPED_TRACE("a failed write");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("copy.log")));
    out.Write("half");
    out.Fail("gave up");
    out.Write("ignored");
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.ErrorText(), "gave up");
    EXPECT_EQ(dir.Read("copy.log"), "new content");
  }
  {
    SCOPED_TRACE("abandoned without Close");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("copy.log")));
    out.Write("never finished");
  }
  EXPECT_EQ(dir.Read("copy.log"), "new content");
  {
    SCOPED_TRACE("a new file");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("fresh.log")));
    out.Write("x");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(dir.Read("fresh.log"), "x");
  }
  // No temporary file is left behind by any of them.
  EXPECT_EQ(Listing(dir.Path()), "copy.log fresh.log ");
}

TEST(OutputFile, NeverWritesThroughASymbolicLink) {
  TempDir dir;
  ::mkdir(dir.File("else").c_str(), 0755);
  dir.Write("else/imp.txt", "important");
  ASSERT_EQ(::symlink("else/imp.txt", dir.File("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("else/new.txt", dir.File("dangling").c_str()), 0);
  for (const char* link : {"to-file", "dangling"}) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(link) + (replacing ? " (replacing)" : ""));
      OutputFile out;
      const std::string path = dir.File(link);
      EXPECT_FALSE(replacing ? out.CreateReplacing(path) : out.Create(path));
      EXPECT_EQ(out.ErrorText(), "is a symbolic link");
      out.Write("dropped");
      EXPECT_FALSE(out.Close());
      EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
  }
  EXPECT_EQ(dir.Read("else/imp.txt"), "important");
  EXPECT_EQ(Listing(dir.File("else")), "imp.txt ");
}

TEST(OutputFile, AReplacedFileKeepsItsModeAndOwner) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    if (mode == 0444 && !root) continue;  // refused, see below
    const std::string path = dir.Write("report.txt", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // Root may give the file away, and the new one follows.
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(path)) << out.ErrorText();
    out.Write("new");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(dir.Read("report.txt"), "new");
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
    ::unlink(path.c_str());
  }
  {
    SCOPED_TRACE("a new file gets the usual mode");
    const mode_t mask = ::umask(022);
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("fresh.txt")));
    ASSERT_TRUE(out.Close());
    ::umask(mask);
    struct stat info;
    ASSERT_EQ(::stat(dir.File("fresh.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
  }
}

TEST(OutputFile, RefusesAFileItMayNotWrite) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
  TempDir dir;
  const std::string path = dir.Write("report.txt", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "direct");
    OutputFile out;
    EXPECT_FALSE(replacing ? out.CreateReplacing(path) : out.Create(path));
    EXPECT_EQ(out.ErrorText(), "Permission denied");
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(dir.Read("report.txt"), "old");
  }
  EXPECT_EQ(Listing(dir.Path()), "report.txt ");
}

TEST(OutputFile, TheLongestNameTheFileSystemTakesWorks) {
  TempDir dir;
  const long longest = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 0);
  const std::string name(static_cast<size_t>(longest), 'n');
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a new file");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File(name))) << out.ErrorText();
    out.Write(existing ? "second" : "first");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
  }
  EXPECT_EQ(dir.Read(name), "second");
  EXPECT_EQ(Listing(dir.Path()), name + " ");
}

TEST(TemporaryNamePrefix, NamesTheTargetWithinTheLongestName) {
  // 255 bytes at most with the six random characters: 244 of the target.
  const std::string n244(244, 'n');
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    std::string target;
    std::string prefix;
  };
  const Case cases[] = {
      {"copy.log", ".copy.log.la-"},
      {"report.txt", ".report.txt.la-"},
      {n244, "." + n244 + ".la-"},
      {n244 + "x", "." + n244 + ".la-"},
      {n244 + std::string(11, 'x'), "." + n244 + ".la-"},
      // A character across the cut is left out whole.
      {n244.substr(1) + e_acute, "." + n244.substr(1) + ".la-"},
      {n244.substr(2) + euro, "." + n244.substr(2) + ".la-"},
      {n244.substr(1) + euro, "." + n244.substr(1) + ".la-"},
      {n244.substr(3) + clef, "." + n244.substr(3) + ".la-"},
      {n244.substr(1) + clef, "." + n244.substr(1) + ".la-"},
      {n244.substr(2) + e_acute, "." + n244.substr(2) + e_acute + ".la-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target.size()) + " bytes: " +
                 c.target.substr(c.target.size() -
                                 std::min<size_t>(c.target.size(), 8)));
    const std::string prefix = TemporaryNamePrefix(c.target);
    EXPECT_EQ(prefix, c.prefix);
    EXPECT_LE(prefix.size() + 6, 255u);
  }
}

TEST(OutputFile, AReplacementRemovesTheUnlockedLeftoversOfItsTarget) {
  const std::string longest(255, 'n');
  for (const std::string& target : {std::string("copy.log"), longest}) {
    SCOPED_TRACE(target.size());
    const std::string prefix =
        "." + (target.size() > 244 ? target.substr(0, 244) : target) + ".la-";
    TempDir dir;
    dir.Write(target, "old");
    // Left by writers killed with SIGKILL: the unlocked one goes. The one
    // locked is being written; the others are not this target's.
    dir.Write(prefix + "a1B2c3", std::string(100000, 'x'));
    dir.Write(prefix + "Locked", "being written");
    dir.Write(".la-a1B2c3", "the older form");
    dir.Write(".other.log.la-a1B2c3", "another target's");
    dir.Write(prefix + "a1B2c", "not a temporary name");
    ASSERT_EQ(::mkfifo(dir.File(prefix + "FIFO00").c_str(), 0644), 0);
    const int writer =
        ::open(dir.File(prefix + "Locked").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    const std::vector<std::string> others = {prefix + "FIFO00",
                                             prefix + "a1B2c", ".la-a1B2c3",
                                             ".other.log.la-a1B2c3", target};
    std::vector<std::string> kept = others;
    kept.push_back(prefix + "Locked");

    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File(target))) << out.ErrorText();
    out.Write("new");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(dir.Read(target), "new");
    EXPECT_EQ(Listing(dir.Path()), ListingOf(kept));

    // Once its writer is gone, the next replacement removes it too.
    ::close(writer);
    ASSERT_TRUE(out.CreateReplacing(dir.File(target))) << out.ErrorText();
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(Listing(dir.Path()), ListingOf(others));
  }
}

TEST(OutputFile, ATargetThatCannotBeWrittenFailsWithAMessage) {
  TempDir dir;
  ::mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"empty name", ""},
      {"directory", dir.File("folder")},
      {"missing folder", dir.File("nothere/out.txt")},
      {"device", "/dev/null"},
  };
  for (const Case& c : cases) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (replacing ? " (replacing)" : " (direct)"));
      OutputFile out;
      bool opened =
          replacing ? out.CreateReplacing(c.path) : out.Create(c.path);
      EXPECT_FALSE(opened);
      EXPECT_FALSE(out.Ok());
      EXPECT_FALSE(out.ErrorText().empty());
      out.Write("dropped");
      EXPECT_FALSE(out.Close());
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

TEST(OutputFile, RefusesAFifoWithoutWaitingForAReader) {
  TempDir dir;
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ExpectNoWaitOnFifo(fifo, O_RDONLY | O_NONBLOCK, [&] {
    OutputFile out;
    EXPECT_FALSE(out.Create(fifo));
    EXPECT_FALSE(out.ErrorText().empty());
  });
  ExpectNoWaitOnFifo(fifo, O_RDONLY | O_NONBLOCK, [&] {
    OutputFile out;
    EXPECT_FALSE(out.CreateReplacing(fifo));
  });
}

TEST(OutputFile, ReopeningClosesTheEarlierFile) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.File("first")));
  out.Write("unfinished");
  ASSERT_TRUE(out.CreateReplacing(dir.File("second")));
  out.Write("abandoned");
  ASSERT_TRUE(out.Create(dir.File("third")));
  out.Write("3");
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(dir.Read("first"), "unfinished");
  EXPECT_EQ(dir.Read("third"), "3");
  EXPECT_FALSE(dir.Exists("second"));
}

// The text a file reads as through InputFile.
std::string TextOf(const std::string& path) {
  InputFile file;
  std::string error;
  EXPECT_TRUE(file.Open(path, &error)) << error;
  std::string text;
  std::vector<char> buffer(1 << 16);
  while (size_t n = file.Read(buffer.data(), buffer.size())) {
    text.append(buffer.data(), n);
  }
  EXPECT_FALSE(file.Failed()) << file.FailureText();
  return text;
}

TEST(OutputFile, ACompressedOutputHoldsTheBytesWrittenAndCutsBackToLineStarts) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 30000; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string long_line(3 << 20, 'L');
  for (Compression format : {Compression::kGzip, Compression::kZstd}) {
    SCOPED_TRACE(format == Compression::kGzip ? "gzip" : "zstd");
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("out")));
    out.CompressAs(format);
    // Lines in pieces, a short unfinished line cut off, a long one cut off
    // after it went out in part, then more lines.
    for (size_t at = 0; at < lines.size(); at += 1000) {
      out.Write(std::string_view(lines).substr(at, 1000));
    }
    out.Write("unfinished");
    out.Truncate(static_cast<int64_t>(lines.size()));
    out.Write(long_line.substr(0, 1 << 20));
    out.Write(long_line);
    EXPECT_EQ(
        out.BytesWritten(),
        static_cast<int64_t>(lines.size() + long_line.size() + (1 << 20)));
    out.Truncate(static_cast<int64_t>(lines.size()));
    out.Write("last\n");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(CompressionOf(dir.Read("out").substr(0, 4)), format);
    EXPECT_TRUE(TextOf(dir.File("out")) == lines + "last\n");

    // Everything cut away, also past a long line's member: an empty stream.
    ASSERT_TRUE(out.Create(dir.File("empty")));
    out.CompressAs(format);
    out.Write(lines);
    out.Write(long_line);
    out.Write(long_line);
    out.Truncate(0);
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(TextOf(dir.File("empty")), "");

    // A cut into bytes already compressed, not at a line start, fails.
    ASSERT_TRUE(out.Create(dir.File("bad")));
    out.CompressAs(format);
    out.Write(lines);
    out.Write(lines);
    out.Truncate(10);
    EXPECT_FALSE(out.Ok());
  }
}

TEST(OutputFile, ALongLineOfACompressedOutputIsCutOrKeptWholeHoweverLong) {
  // Lines past the bound on what is held, written in pieces as the clean
  // writes them, so that parts of them go into the stream before they end.
  const size_t bound = OutputFile::kHeldLineBytes;
  const std::string lines = "first\nsecond\n";
  for (Compression format : {Compression::kGzip, Compression::kZstd}) {
    for (size_t length : {bound + 1, 3 * bound, 5 * bound + 12345}) {
      SCOPED_TRACE(std::string(format == Compression::kGzip ? "gzip" : "zstd") +
                   ", " + std::to_string(length) + " bytes");
      const std::string long_line(length, 'L');
      TempDir dir;
      OutputFile out;
      ASSERT_TRUE(out.CreateReplacing(dir.File("out")));
      out.CompressAs(format);
      out.Write(lines);
      // Cut off at its start, then written again and kept.
      for (bool kept : {false, true}) {
        for (size_t at = 0; at < length; at += 65536) {
          out.Write(std::string_view(long_line).substr(at, 65536));
        }
        if (!kept) out.Truncate(static_cast<int64_t>(lines.size()));
      }
      out.Write("\nlast\n");
      ASSERT_TRUE(out.Close()) << out.ErrorText();
      EXPECT_TRUE(TextOf(dir.File("out")) == lines + long_line + "\nlast\n");
    }
  }
}

}  // namespace
}  // namespace la
