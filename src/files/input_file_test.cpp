/*
 * Checks that InputFile reads regular, compressed and marked files as the right bytes, and that it
 * turns refusals, read errors and changes on disk into the right result and text. The tests write
 * real files into a TempDir, open one, read it to its end, and then ask FinishPass, because a read
 * that returns 0 does not tell an end from a failure. Several tests alter the file between the
 * first read and FinishPass, so the order of those calls is what is being tested. Compressed input
 * is made with Encoder at run time, and the expected counts are taken from the text before
 * compression. The last tests compare IdentityOf for several names of one file.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/compression.h"
#include "testing/fifo_open.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Stops at the first read that returns 0, which is the end of the file or a failure alike; a
// caller that cares which it was must ask Failed() or FinishPass() afterwards.
std::string ReadAll(InputFile& file) {
  std::string out;
  char buffer[7];  // small, so that reads end inside the file
  while (size_t n = file.Read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

TEST(InputFile, ReadsARegularFileInPiecesAndRewinds) {
  TempDir dir;
  // The text is 21 bytes, three full reads of ReadAll's buffer, so the end falls exactly where a
  // read ended and only a fourth read, returning 0, shows it. The last byte, 0xff, is not valid
  // UTF-8 and must come through unchanged.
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
  // After Close a read gives 0 bytes, just as at the end of a file.
  EXPECT_EQ(file.Read(&c, 1), 0u);
}

TEST(InputFile, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  ::mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    const char* what;
    std::string path;
  };
  // The device can be opened and read by anyone, so it is refused for its type, while the missing
  // names fail because there is nothing to open.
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
  // A refused open must not leave a new file behind under the missing name.
  EXPECT_FALSE(dir.Exists("missing"));
}

TEST(InputFile, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A plain blocking open of a FIFO for reading waits until some process opens it for writing.
  // Nobody has done so here, so Open must return by itself, and with the text for a wrong file
  // type.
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
  // sun_path is a small fixed array and strcpy also writes the closing zero byte, so the path must
  // be strictly shorter than the array; a long temporary directory name stops the test here rather
  // than overrunning it.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(
      ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(server, 1);
  InputFile file;
  std::string error;
  // The error text is left unchecked: on Linux the open call itself fails for a socket, before the
  // type of an opened file could be looked at.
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
    // Each entry is a link whose target is the path of the open file, compared here as text, so
    // `path` must be absolute and free of links itself. Passing `error` keeps an unreadable entry
    // from throwing; it yields an empty path, which does not match.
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
  // dup2 puts the write-only file under the number InputFile already holds, so the object notices
  // nothing until its next read fails with EBADF. Closing `write_only` afterwards does no harm, as
  // `fd` keeps the file open.
  ASSERT_EQ(::dup2(write_only, fd), fd);
  ::close(write_only);

  // 13 of the 20 bytes are still unread, so this 0 comes from the error and not from the end. The
  // failure text counts the 7 bytes handed out before it.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.Failed());
  EXPECT_EQ(file.FailureText(),
            "Cannot read " + path + " after 7 bytes: Bad file descriptor");
  EXPECT_FALSE(file.FinishPass());
  file.Rewind();  // a failure stays for the rest of the command
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(file.Failed());
  // Close clears the failure and its text, so the object can be used for another file.
  file.Close();
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(file.FailureText(), "");
}

// The scan reads ahead of the records it hands on: a log cut back after its
// last byte was read, while the command still works on it, has changed too.
TEST(InputFile, AFileCutBackAfterItWasReadToItsEndFails) {
  TempDir dir;
  const std::string path = dir.Write("log", "0123456789abcdefghij");
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  ReadAll(file);
  ASSERT_FALSE(file.Failed());
  // One byte less is the smallest cut. All 20 bytes were already handed out, so no read can notice
  // it; FinishPass has to look at the file again.
  std::filesystem::resize_file(path, 19);
  EXPECT_FALSE(file.FinishPass());
  EXPECT_EQ(file.FailureText(), path + " changed while it was read");
}

TEST(InputFile, AFileThatChangesWhileItIsReadFails) {
  struct Case {
    const char* what;
    // Changes the file after the first 7 of its 20 bytes were read.
    std::function<void(TempDir&)> change;
    bool fails;
  };
  // After a cut to 10 bytes only 3 more can be read before the end, short of the 20 measured at
  // open. Growth passes, because reading stops at those 20 bytes whatever follows them.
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
         // The open descriptor still reads the old file's 20 bytes in full and the new file is
         // just as long, so only the identity behind the name gives the replacement away. A
         // removed file is found out the same way: its name no longer reaches anything.
         dir.Write("other", "ABCDEFGHIJKLMNOPQRST");
         std::filesystem::rename(dir.File("other"), dir.File("log"));
       },
       true},
      {"removed",
       [](TempDir& dir) { std::filesystem::remove(dir.File("log")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, as the changes would otherwise carry over to the next one.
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

// A cut exactly at a member's end leaves a complete, shorter compressed file, in which the
// decompressor finds nothing wrong. Only comparing the size on disk with the size at open shows
// that text is missing.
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
         // This leaves 100 bytes of the second member, which would also read as truncated data.
         // The expected text is still the one for a changed file, since the cut happened during
         // the pass.
         std::filesystem::resize_file(dir.File("log.x"), member_size + 100);
       },
       false, true},
      {"grown by a member",
       [](TempDir& dir, size_t) {
         std::string more;
         // The appended member is made in the file's own format, told from its first four bytes,
         // so that it is a valid continuation. Its line must still not be read, as it lies beyond
         // the size at open.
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
      // Members or frames put one after the other decompress to their texts one after the other,
      // so this file reads as `text` twice.
      const std::string path = dir.Write("log.x", member + member);
      InputFile file;
      std::string error;
      ASSERT_TRUE(file.Open(path, &error)) << error;
      if (c.rewound) {
        ReadAll(file);
        ASSERT_TRUE(file.FinishPass());
        c.change(dir, member.size());
        // Rewinding after the change makes the second pass start on the file already cut. It reads
        // one whole `text` without an error and must fail all the same.
        file.Rewind();
      } else {
        char buffer[7];
        ASSERT_EQ(file.Read(buffer, sizeof buffer), 7u);
        c.change(dir, member.size());
      }
      std::string got;
      // A larger buffer than ReadAll's: 6 MiB in pieces of 7 bytes would take about 900,000 calls
      // for each case.
      std::vector<char> buffer(1 << 16);
      while (size_t n = file.Read(buffer.data(), buffer.size())) {
        got.append(buffer.data(), n);
      }
      EXPECT_EQ(file.FinishPass(), !c.fails);
      EXPECT_EQ(file.FailureText(),
                c.fails ? path + " changed while it was read" : "");
      if (!c.fails) {
        // Without a rewind the first 7 bytes went into the small buffer and not into `got`, so
        // they are added back; after a rewind `got` holds the whole text.
        EXPECT_EQ(got.size() + (c.rewound ? 0 : 7), 2 * text.size());
      }
    }
  }
}

TEST(InputFile, APassThatReadsFewerBytesThanExpectedFails) {
  TempDir dir;
  std::string gzip;
  Encoder::Make(Compression::kGzip)->Encode("192.0.2.1 one\n", true, &gzip);
  // The line in `gzip` is 14 bytes long, so two members would read as 28. With the second one
  // blanked, the pass ends after 14 bytes without a complaint about the data, and only the
  // expected length shows the loss.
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

  // Opens a second file on the same object without a Close between, so Open must drop the position
  // and length of the first.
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
    // Decompressed bytes are not kept for a second pass, at least not visibly to the caller; what
    // matters is that the text comes out again from its first byte.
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

TEST(InputFile, AByteOrderMarkAtTheStartIsPassedOverByEveryRead) {
  TempDir dir;
  const std::string bom(kByteOrderMark);
  const std::string text = "#Fields: date\n2023-10-10\n";
  struct Case {
    const char* what;
    std::string text;  // as the file holds it, before any compression
    std::string reads_as;
    bool marked;
  };
  // At most one mark of 3 bytes is passed over, and only as the very first bytes. Two marks
  // therefore leave the second in the text, and 2 bytes of a mark stay where they are.
  const Case cases[] = {
      {"mark", bom + text, text, true},
      {"mark alone", bom, "", true},
      {"mark twice: the second is text", bom + bom + text, bom + text, true},
      {"mark not at the start", text + bom, text + bom, false},
      {"part of a mark", bom.substr(0, 2) + text, bom.substr(0, 2) + text,
       false},
  };
  for (const Case& c : cases) {
    for (Compression format :
         {Compression::kNone, Compression::kGzip, Compression::kZstd}) {
      SCOPED_TRACE(std::string(c.what) + " " +
                   std::to_string(static_cast<int>(format)));
      std::string bytes = c.text;
      if (format != Compression::kNone) {
        bytes.clear();
        // The mark is compressed along with the text, so it can be recognised only in the
        // decompressed bytes, not in the first bytes on disk.
        Encoder::Make(format)->Encode(c.text, true, &bytes);
      }
      InputFile file;
      std::string error;
      ASSERT_TRUE(file.Open(dir.Write("log", bytes), &error)) << error;
      EXPECT_EQ(file.HasByteOrderMark(), c.marked);
      if (format == Compression::kNone) {
        EXPECT_EQ(file.Length(), static_cast<int64_t>(c.reads_as.size()));
        // Reading in place, from any offset.
        for (size_t from = 0; from <= c.reads_as.size(); ++from) {
          // The buffer is 4 bytes longer than the text, so each ReadAt meets the end and must say
          // so with error 0; starting `read_error` at -1 shows that it was really set. The last
          // offset equals the length and gives an empty result.
          std::string got(c.reads_as.size() + 4, '?');
          int read_error = -1;
          got.resize(file.ReadAt(got.data(), got.size(), from, &read_error));
          EXPECT_EQ(got, c.reads_as.substr(from)) << from;
          EXPECT_EQ(read_error, 0);
        }
        // Going on with reads after an offset read in place.
        if (c.reads_as.size() > 1) {
          // Offsets count from the first byte after the mark, so reading goes on with the second
          // byte of the text. The guard above leaves out the file that holds a mark alone, which
          // has no such byte.
          file.ContinueAfter(1);
          EXPECT_EQ(ReadAll(file), c.reads_as.substr(1));
          file.Rewind();
        }
      }
      EXPECT_EQ(ReadAll(file), c.reads_as);
      // The length passed in leaves the mark out, so FinishPass must not count the mark's 3 bytes
      // as read or as missing.
      EXPECT_TRUE(file.FinishPass(static_cast<int64_t>(c.reads_as.size())));
      file.Rewind();
      EXPECT_EQ(file.HasByteOrderMark(), c.marked);
      // The second pass starts at the front of the file again, where the mark still is, and has to
      // pass over it once more.
      EXPECT_EQ(ReadAll(file), c.reads_as);
      EXPECT_TRUE(file.FinishPass(static_cast<int64_t>(c.reads_as.size())));
    }
  }
}

TEST(InputFile, DamagedCompressedDataFailsAfterTheGoodBytes) {
  TempDir dir;
  std::string text;
  // The lines come to 208,890 bytes: 6 for "line ", and the line feed, times 20,000, plus 88,890
  // digits. That is the count the first two failure texts must show.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string gzip;
  Encoder::Make(Compression::kGzip)->Encode(text, true, &gzip);
  std::string zstd;
  Encoder::Make(Compression::kZstd)->Encode(text, true, &zstd);
  // A gzip member ends with 4 bytes of CRC and 4 bytes of length, so the fifth byte from the end
  // is the last one of the CRC.
  std::string corrupt = gzip;
  corrupt[corrupt.size() - 5] ^= 1;  // the CRC: every byte comes out first
  // Open succeeds for all of these, as their first bytes still tell the format; the damage shows
  // only in reading. Five bytes are less than a gzip header, hence a failure after 0 bytes. The
  // explicit 17 is needed because the literal contains zero bytes, at which a plain C string would
  // end.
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
    // The failure text repeats the name given to Open, so the file is opened by its bare name from
    // within the directory to match the expected texts.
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
  // The target "log" is relative and is resolved from the folder the link lies in, not from the
  // current directory.
  ASSERT_EQ(::symlink("log", dir.File("soft").c_str()), 0);
  const FileIdentity log = IdentityOf(dir.File("log"));
  ASSERT_TRUE(log.valid);

  // A hard link shares the inode, a soft link is followed to its target, and the other spellings
  // are resolved by the system; "sub/../log" works only because the folder `sub` exists.
  const std::string same[] = {
      dir.File("hard"),           dir.File("soft"),     dir.Path() + "/./log",
      dir.Path() + "/sub/../log", dir.Path() + "//log",
  };
  for (const std::string& name : same) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IdentityOf(name) == log);
  }
  // Equal contents do not make two files the same; device and inode decide.
  EXPECT_FALSE(IdentityOf(dir.File("other")) == log);

  // Names that reach no file never match, not even each other.
  EXPECT_FALSE(IdentityOf(dir.File("missing")).valid);
  // Both identities hold device 0 and inode 0, so without the test of `valid` in operator== they
  // would compare equal.
  EXPECT_FALSE(IdentityOf(dir.File("missing")) == IdentityOf(""));

  // An open file knows its identity too.
  InputFile file;
  std::string error;
  // Opened through the soft link, the file must report the identity of the log and not that of the
  // link.
  ASSERT_TRUE(file.Open(dir.File("soft"), &error));
  EXPECT_TRUE(file.Identity() == log);
}

TEST(IdentityOf, RelativeNamesAreTakenFromTheCurrentDirectory) {
  TempDir dir;
  dir.Write("x", "data");
  ::mkdir(dir.File("d").c_str(), 0755);
  // From here on relative names start in the test's directory. The folder `d` has to exist for
  // "d/../x" to resolve.
  dir.ChangeInto();
  const FileIdentity x = IdentityOf("x");
  ASSERT_TRUE(x.valid);
  EXPECT_TRUE(IdentityOf("./x") == x);
  EXPECT_TRUE(IdentityOf("d/../x") == x);
  EXPECT_TRUE(IdentityOf(dir.File("x")) == x);
}

}  // namespace
}  // namespace la
