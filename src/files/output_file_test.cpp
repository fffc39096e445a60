/*
 * Runs OutputFile against real files in a fresh temporary folder and judges it by what is left on
 * disk: content, names in the folder, mode and owner. Plain outputs are read back byte for byte,
 * while compressed ones go through InputFile, so those tests also depend on the reader. Several
 * tests reuse one OutputFile for a series of files, which relies on each creation resetting the
 * state of the last. Buffer and line sizes are chosen against the 65536-byte write buffer and
 * kHeldLineBytes, so changing either limit can move a test onto another branch.
 */
#include "files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/compression.h"
#include "files/input_file.h"
#include "testing/fifo_open.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The names in the folder `path`, sorted, each followed by a space.
std::string Listing(const std::string& path) {
  std::vector<std::string> names;
  // The iterator gives entries in no fixed order, hence the sort below. It does return dot files,
  // so a leftover ".NAME.la-XXXXXX" would show in the listing.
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
  // Sorted on its own copy, so callers may list names in whatever order reads best; the trailing
  // space must match Listing().
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

TEST(OutputFile, TracksTheColumnSinceTheLastLineFeed) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.File("out.txt")));
  struct Step {
    std::string bytes;
    int64_t column;
  };
  // The steps share one output, so each column builds on the one before: "de" has no line feed and
  // adds 2 to 3, giving 5, while "x\r\ny" counts afresh after its line feed, giving 1. A carriage
  // return alone counts as an ordinary byte.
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
  // The count outlives Close(); it goes back to 0 when the next file is started.
  EXPECT_EQ(out.BytesWritten(), 3);
}

TEST(OutputFile, TruncateCutsBackWithinTheBufferAndAfterAFlush) {
  TempDir dir;
  {
    SCOPED_TRACE("within the buffer");
    OutputFile out;
    ASSERT_TRUE(out.Create(dir.File("small")));
    out.Write("keep\r\ndrop");
    // "keep\r\n" is 6 bytes and nothing has been flushed yet, so the cut merely shortens the
    // buffer.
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
    // Both writes exceed the buffer and go straight to the file, leaving its offset at 500000. The
    // cut to 1000 must therefore move the offset as well as shorten the file, or "end" would land
    // behind a gap of zeros.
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
    // Neither call sets an error: sizes above the 3 bytes written or below 0 return early, and
    // Close() still succeeds.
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
    // With an error set, Close() skips both the flush and Publish(), so the target keeps its
    // content and the first message stays.
    out.Fail("gave up");
    out.Write("ignored");
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.ErrorText(), "gave up");
    EXPECT_EQ(dir.Read("copy.log"), "new content");
  }
  {
    SCOPED_TRACE("abandoned without Close");
    // The inner block matters: the destructor has to run before the check below, and it releases
    // the new file without publishing it.
    OutputFile out;
    ASSERT_TRUE(out.CreateReplacing(dir.File("copy.log")));
    out.Write("never finished");
  }
  EXPECT_EQ(dir.Read("copy.log"), "new content");
  {
    SCOPED_TRACE("a new file");
    OutputFile out;
    // No file has this name yet, so there is no old mode or owner to pass on and nothing to rename
    // over.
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
  // Following this link with O_CREAT would create else/new.txt, which the listing at the end would
  // reveal.
  ASSERT_EQ(::symlink("else/new.txt", dir.File("dangling").c_str()), 0);
  for (const char* link : {"to-file", "dangling"}) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(link) + (replacing ? " (replacing)" : ""));
      OutputFile out;
      const std::string path = dir.File(link);
      EXPECT_FALSE(replacing ? out.CreateReplacing(path) : out.Create(path));
      EXPECT_EQ(out.ErrorText(), "is a symbolic link");
      out.Write("dropped");
      // Close() on an output that never opened returns Ok(), which stays false because the error
      // from the failed creation is kept.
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
    // Set with chmod because it ignores the umask, which could strip bits from a mode given at
    // creation.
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
      // A file newly created by root would belong to uid 0, so this id can only have come from the
      // replaced file.
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
    ::unlink(path.c_str());
  }
  {
    SCOPED_TRACE("a new file gets the usual mode");
    // New files are opened with 0666, and 0666 without the bits of 022 is 0644. The umask belongs
    // to the whole process, so it is put back for later tests.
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
    // Create is refused by the open itself. CreateReplacing has to ask with faccessat, since
    // renaming over a file needs write permission on the folder and not on the file.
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
  // The first round finds the name free. The second must replace a file, and the temporary name
  // used on the way has to fit the same limit although it adds characters to the target's.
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

TEST(OutputFile, AReplacementRemovesTheUnlockedLeftoversOfItsTarget) {
  const std::string longest(255, 'n');
  for (const std::string& target : {std::string("copy.log"), longest}) {
    SCOPED_TRACE(target.size());
    // A temporary name is a dot, at most 244 bytes of the target, ".la-" and six characters: 1 +
    // 244 + 4 + 6 = 255, the length of the longest target here.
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
    // This name fits the pattern in full, yet the entry must stay because it is not a regular
    // file.
    ASSERT_EQ(::mkfifo(dir.File(prefix + "FIFO00").c_str(), 0644), 0);
    const int writer =
        ::open(dir.File(prefix + "Locked").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Zeroed, so the start and length of 0 cover the whole file, and l_pid is 0 as open file
    // description locks require.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A classic F_SETLK lock would not do: it belongs to the process and would not conflict with
    // OutputFile's own attempt from this same process.
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    const std::vector<std::string> others = {prefix + "FIFO00",
                                             prefix + "a1B2c", ".la-a1B2c3",
                                             ".other.log.la-a1B2c3", target};
    std::vector<std::string> kept = others;
    // The unlocked "a1B2c3" file is in neither list, as the first replacement should already
    // remove it.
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
  // The cases stop at different checks: the empty name before a file is opened, the missing folder
  // in the open, and /dev/null under Create only after a successful open, when fstat shows it is
  // not a regular file.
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
    // Without a reader, the O_NONBLOCK open for writing fails at once; with one it succeeds and
    // the file type check refuses the FIFO. Both ways leave an error text.
    EXPECT_FALSE(out.Create(fifo));
    EXPECT_FALSE(out.ErrorText().empty());
  });
  ExpectNoWaitOnFifo(fifo, O_RDONLY | O_NONBLOCK, [&] {
    OutputFile out;
    // Here the FIFO is not opened for writing at all: fstatat already shows its type.
    EXPECT_FALSE(out.CreateReplacing(fifo));
  });
}

TEST(OutputFile, ReopeningClosesTheEarlierFile) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(dir.File("first")));
  out.Write("unfinished");
  // Starting another file closes a direct one, which flushes "unfinished" from the buffer to disk
  // first.
  ASSERT_TRUE(out.CreateReplacing(dir.File("second")));
  out.Write("abandoned");
  // The pending file is a replacing one, so it is dropped instead of being given its name.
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
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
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
  // The lines come to 318890 bytes, several times the write buffer, so most of them are compressed
  // before Close().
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
      // Pieces of 1000 bytes mostly end inside a line, so a flush has to pack up to the last line
      // feed and hold the rest back.
      out.Write(std::string_view(lines).substr(at, 1000));
    }
    out.Write("unfinished");
    out.Truncate(static_cast<int64_t>(lines.size()));
    out.Write(long_line.substr(0, 1 << 20));
    out.Write(long_line);
    // The count is of bytes given, not compressed ones: 318890 + 3145728 + 1048576 = 4513194.
    EXPECT_EQ(
        out.BytesWritten(),
        static_cast<int64_t>(lines.size() + long_line.size() + (1 << 20)));
    out.Truncate(static_cast<int64_t>(lines.size()));
    out.Write("last\n");
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(CompressionOf(dir.Read("out").substr(0, 4)), format);
    // Compared inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
    EXPECT_TRUE(TextOf(dir.File("out")) == lines + "last\n");

    // Everything cut away, also past a long line's member: an empty stream.
    ASSERT_TRUE(out.Create(dir.File("empty")));
    // Needed after each creation, since starting a file sets the compression back to none.
    out.CompressAs(format);
    out.Write(lines);
    out.Write(long_line);
    // This second write flushes the first 3 MiB, which exceed kHeldLineBytes: the member with the
    // lines ends, and the long line starts its own. The cut to 0 must then discard both.
    out.Write(long_line);
    out.Truncate(0);
    ASSERT_TRUE(out.Close()) << out.ErrorText();
    EXPECT_EQ(TextOf(dir.File("empty")), "");

    // A cut into bytes already compressed, not at a line start, fails.
    ASSERT_TRUE(out.Create(dir.File("bad")));
    out.CompressAs(format);
    out.Write(lines);
    // The second write pushes the first into the stream. With one write the text would still sit
    // in the buffer, and the cut at 10 would succeed.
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
    // At bound + 1 the line is still in the buffer when it is cut, as a flush needs more than the
    // bound already held. The longer lines start streaming at their 18th piece, after 17 * 65536 =
    // 1114112 bytes are held. The odd 12345 makes the last piece a partial one.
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
        // The cut goes to byte 13, the end of "second\n". For the longer lines that is the
        // recorded cut point, so the file shrinks to the end of the first member and a new encoder
        // takes over for the second round.
        if (!kept) out.Truncate(static_cast<int64_t>(lines.size()));
      }
      out.Write("\nlast\n");
      ASSERT_TRUE(out.Close()) << out.ErrorText();
      // The file now holds more than one member or frame, so the reader must carry on past the end
      // of the first to see the whole text.
      EXPECT_TRUE(TextOf(dir.File("out")) == lines + long_line + "\nlast\n");
    }
  }
}

}  // namespace
}  // namespace la
