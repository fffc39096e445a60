/*
 * Checks the decoders and the reader over them by round trip: text is compressed in memory,
 * written to a temporary file, read back through a DecompressingReader and compared, along with
 * the failure the reader ends with. Most tests go through ReadAll, which drives one reader to its
 * end; tests that need the error number, the refused window, a length other than the file's or an
 * early exit build their own. Damage, cuts, padding and joined members are made by editing the
 * compressed strings. Bytes written by the command-line tools are kept as constants, so that the
 * decoders are also tried on data the encoders here did not make.
 */
#include "files/decompressing_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/compression.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

using Failure = DecompressingReader::Failure;

// "one\n" and "two\n", each compressed on its own by the command-line tools
// and joined as `cat a.gz b.gz` joins them.
const std::string kToolGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\xcf\x4b\xe5\x02\x00\x9f\xa8"
    "\x17\xf8\x04\x00\x00\x00"
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x2b\x29\xcf\xe7\x02\x00\x74\x08"
    "\x17\x96\x04\x00\x00\x00",
    48);
// Two frames of 17 bytes each. The length is passed because the bytes include zeros, at which a
// string built from a plain literal would end.
const std::string kToolZstd(
    "\x28\xb5\x2f\xfd\x24\x04\x21\x00\x00\x6f\x6e\x65\x0a\xdf\x16\x68\x09"
    "\x28\xb5\x2f\xfd\x24\x04\x21\x00\x00\x74\x77\x6f\x0a\x0f\x2d\x04\xf9",
    34);

// "one\n" as `zstd --long=31` writes it: the frame asks for a window of
// 2048 MiB.
const std::string kLongWindowZstd(
    "\x28\xb5\x2f\xfd\x04\xa8\x21\x00\x00\x6f\x6e\x65\x0a\xdf\x16\x68\x09", 17);

// That frame with window descriptor `descriptor` instead.
std::string WithWindowDescriptor(char descriptor) {
  // The window descriptor follows the four magic bytes and the frame header descriptor, hence
  // index 5. Its upper five bits are an exponent e and its low three a mantissa m, for a window of
  // 2^(10+e) * (1 + m/8) bytes. 0x89 has e = 17 and m = 1, so 128 MiB + 16 MiB; 0xa8 has e = 21
  // and m = 0, so 2048 MiB.
  std::string frame = kLongWindowZstd;
  frame[5] = descriptor;
  return frame;
}

// A zstd skippable frame holding `content`; `variant` (0 to 15) is the low
// four bits of its magic number.
std::string SkippableFrame(const std::string& content, int variant = 0) {
  std::string frame = {static_cast<char>(0x50 + variant), '\x2a', '\x4d',
                       '\x18'};
  // The content's size follows the magic as four bytes, lowest first: 300000 is 0x000493E0 and is
  // written E0 93 04 00.
  for (int shift = 0; shift < 32; shift += 8) {
    frame += static_cast<char>(content.size() >> shift & 0xff);
  }
  return frame + content;
}

// Log-like lines of about `bytes` bytes that do not repeat exactly, so that
// the compressed form is not tiny.
std::string LogText(size_t bytes) {
  // The seed is fixed and its arithmetic wraps at 32 bits, so equal sizes give equal text on every
  // run. Whole lines are added until the size is reached, so the result can exceed `bytes` by part
  // of a line; callers compare with text.size(), not with the number they asked for.
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < bytes) {
    seed = seed * 1103515245 + 12345;
    text += "192.0.2." + std::to_string(seed % 251) +
            " - - [01/Aug/1995:" + std::to_string(seed % 24) +
            ":00:00 -0400] \"GET /page" + std::to_string(seed % 977) +
            ".htm HTTP/1.0\" 200 " + std::to_string(seed % 9000) + "\n";
  }
  return text;
}

// `parts`, each compressed as a member or frame of its own, one after the
// other.
std::string Compress(Compression format,
                     const std::vector<std::string>& parts) {
  // One encoder serves all parts, so this also tests that it starts afresh after `finish`. An
  // empty part still yields a member or frame, one that holds no bytes.
  std::unique_ptr<Encoder> encoder = Encoder::Make(format);
  std::string out;
  for (const std::string& part : parts) encoder->Encode(part, true, &out);
  return out;
}

// The size of the file open as `fd`.
int64_t SizeOf(int fd) {
  // Asking with fstat leaves the file position at the start, which is where the reader begins to
  // read.
  struct stat info;
  EXPECT_EQ(::fstat(fd, &info), 0);
  return info.st_size;
}

// What one reader gave from start to end. `delivered` is the reader's own count, kept apart from
// bytes.size() so that tests can compare the two.
struct ReadResult {
  std::string bytes;
  Failure failure;
  int64_t delivered;
};

// Decompresses the file `path` in `format`, reading `piece` bytes at a time.
ReadResult ReadAll(const std::string& path, Compression format,
                   size_t piece = 100000) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  ReadResult result;
  {
    // The inner scope ends the reader, and with it the thread that reads from `fd`, before the
    // descriptor is closed.
    DecompressingReader reader(fd, format, SizeOf(fd));
    std::vector<char> buffer(piece);
    // Read returns 0 only at the end of the data or after a failure. The failure may be asked for
    // only then, as the filling thread sets it before it hands out the last slot.
    while (size_t n = reader.Read(buffer.data(), piece)) {
      result.bytes.append(buffer.data(), n);
    }
    EXPECT_EQ(reader.Read(buffer.data(), piece), 0u) << "it stays ended";
    result.failure = reader.GetFailure();
    result.delivered = reader.Delivered();
  }
  ::close(fd);
  return result;
}

// kNone is left out, as Decoder::Make and Encoder::Make return null for it.
const Compression kFormats[] = {Compression::kGzip, Compression::kZstd};

std::string Name(Compression format) {
  return format == Compression::kGzip ? "gzip" : "zstd";
}

TEST(CompressionOf, TellsTheFormatByTheFirstBytes) {
  const struct {
    std::string first_bytes;
    Compression expected;
  } cases[] = {
      {"", Compression::kNone},
      {"\x1f", Compression::kNone},
      {"\x1f\x8b", Compression::kGzip},
      {"\x1f\x8b\x08\x00", Compression::kGzip},
      {"\x8b\x1f\x08\x00", Compression::kNone},
      {"\x28\xb5\x2f\xfd", Compression::kZstd},
      {"\x28\xb5\x2f", Compression::kNone},
      {"\x28\xb5\x2f\xfe", Compression::kNone},
      // zstd's skippable frames: 50 to 5F, then 2A 4D 18.
      {"\x50\x2a\x4d\x18", Compression::kZstd},
      {"\x5f\x2a\x4d\x18\x00", Compression::kZstd},
      {"\x4f\x2a\x4d\x18", Compression::kNone},
      {"\x60\x2a\x4d\x18", Compression::kNone},
      {"\x50\x2a\x4d\x19", Compression::kNone},
      {"\x50\x2a\x4d", Compression::kNone},
      {"192.0.2.1 - - [", Compression::kNone},
  };
  for (const auto& c : cases) {
    // PrintToString writes unprintable bytes as escapes, so a failing case can be told from the
    // trace.
    SCOPED_TRACE(testing::PrintToString(c.first_bytes));
    EXPECT_EQ(CompressionOf(c.first_bytes), c.expected);
  }
}

// Only the very end of the name counts, and case matters: "clean.gz.log" and "clean.GZ" both ask
// for no compression.
TEST(CompressionForName, AsksForTheFormatByTheEnding) {
  EXPECT_EQ(CompressionForName("clean.log.gz"), Compression::kGzip);
  EXPECT_EQ(CompressionForName("clean.zst"), Compression::kZstd);
  EXPECT_EQ(CompressionForName("clean.log"), Compression::kNone);
  EXPECT_EQ(CompressionForName("clean.gz.log"), Compression::kNone);
  EXPECT_EQ(CompressionForName("clean.GZ"), Compression::kNone);
}

TEST(DecompressingReader, ReadsWhatTheCommandLineToolsWrite) {
  TempDir dir;
  EXPECT_EQ(ReadAll(dir.Write("a.gz", kToolGzip), Compression::kGzip).bytes,
            "one\ntwo\n");
  EXPECT_EQ(ReadAll(dir.Write("a.zst", kToolZstd), Compression::kZstd).bytes,
            "one\ntwo\n");
}

TEST(DecompressingReader, ReadsEveryMemberAndFrame) {
  TempDir dir;
  // At 256 KiB a slot this text needs six slots, more than the ring's four, so slots are reused
  // while reading.
  const std::string big = LogText(1500000);  // several slots
  const struct {
    std::string label;
    std::vector<std::string> parts;
  } cases[] = {
      {"empty", {""}},
      {"one line", {"192.0.2.1 - - [x] \"GET / HTTP/1.0\" 200 1\n"}},
      {"large", {big}},
      {"three parts", {big.substr(0, 700000), "middle\n", big.substr(700000)}},
      {"empty part between", {"first\n", "", "second\n"}},
      {"many small parts",
       std::vector<std::string>(2000, std::string("a line\n"))},
  };
  for (Compression format : kFormats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(Name(format) + ": " + c.label);
      std::string expected;
      for (const std::string& part : c.parts) expected += part;
      const ReadResult result =
          ReadAll(dir.Write("log", Compress(format, c.parts)), format);
      EXPECT_EQ(result.failure, Failure::kNone);
      EXPECT_EQ(result.bytes.size(), expected.size());
      // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both strings, up to 1.5
      // MB each, on a mismatch.
      EXPECT_TRUE(result.bytes == expected);
      EXPECT_EQ(result.delivered, static_cast<int64_t>(expected.size()));
    }
  }
}

TEST(DecompressingReader, SmallAndOddReadsGiveTheSameBytes) {
  TempDir dir;
  const std::string text = LogText(600000);
  for (Compression format : kFormats) {
    const std::string path = dir.Write("log", Compress(format, {text}));
    // A slot holds 262144 bytes, and these sizes meet its edge differently. Pieces of 1 end
    // exactly on it; with 7, one Read takes the slot's last byte and six bytes of the next (262144
    // = 7 * 37449 + 1); 262145 makes the first Read empty a whole slot and take one byte more.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, size_t{262145}}) {
      SCOPED_TRACE(Name(format) + " pieces of " + std::to_string(piece));
      EXPECT_TRUE(ReadAll(path, format, piece).bytes == text);
    }
  }
}

TEST(DecompressingReader, TruncatedDataEndsWithTheBytesBeforeTheCut) {
  TempDir dir;
  const std::string text = LogText(400000);
  for (Compression format : kFormats) {
    const std::string whole = Compress(format, {text, text});
    // The length of the first member in `whole`, as each member is compressed independently of the
    // one before.
    const size_t member = Compress(format, {text}).size();
    // The cuts fall within the magic or header, in the middle of the first member, one byte short
    // of its end, three bytes into the second, and one byte short of the whole. After member + 3
    // the first text is complete, yet the decoder has begun another member and so is not
    // Complete(), which makes the end a truncation.
    for (size_t keep : {size_t{2}, size_t{4}, size_t{12}, whole.size() / 3,
                        member - 1, member + 3, whole.size() - 1}) {
      SCOPED_TRACE(Name(format) + " cut to " + std::to_string(keep));
      const ReadResult result =
          ReadAll(dir.Write("log", whole.substr(0, keep)), format);
      EXPECT_EQ(result.failure, Failure::kTruncated);
      EXPECT_EQ(result.delivered, static_cast<int64_t>(result.bytes.size()));
      EXPECT_LE(result.bytes.size(), 2 * text.size());
      // How much comes out before the cut is up to the decoder, so any correct prefix of the two
      // texts passes.
      EXPECT_TRUE(result.bytes == (text + text).substr(0, result.bytes.size()));
    }
  }
}

TEST(DecompressingReader, CorruptDataEndsInAFailure) {
  TempDir dir;
  const std::string text = LogText(400000);
  for (Compression format : kFormats) {
    const std::string whole = Compress(format, {text});
    std::string flipped = whole;
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) {
      // Inverting all bits is sure to change each byte, whatever it was.
      flipped[i] = static_cast<char>(~flipped[i]);
    }
    std::string bad_checksum = whole;
    bad_checksum[whole.size() - 6] ^= 1;  // in gzip's CRC, zstd's checksum
    std::string bad_method = whole;
    // The first byte after the magic: gzip's compression method, or zstd's frame header
    // descriptor, where 0x7f sets a bit that must be zero. The magic stays intact, so it is the
    // rest of the header that gets refused.
    bad_method[format == Compression::kGzip ? 2 : 4] = '\x7f';
    const struct {
      std::string label;
      std::string bytes;
    } cases[] = {
        {"bytes flipped in the middle", flipped},
        {"wrong checksum", bad_checksum},
        {"bad header", bad_method},
        {"text after the last member", whole + "192.0.2.1 - - [x]\n"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(Name(format) + ": " + c.label);
      const ReadResult result = ReadAll(dir.Write("log", c.bytes), format);
      EXPECT_EQ(result.failure, Failure::kCorrupt);
      EXPECT_EQ(result.delivered, static_cast<int64_t>(result.bytes.size()));
      // Only the amount is checked, not the text: a checksum is tested at the end of the data,
      // when bytes that do not match it may already have been handed out.
      EXPECT_LE(result.bytes.size(), text.size());
    }
  }
}

TEST(DecompressingReader, PaddingAndSkippableFramesHoldNoData) {
  TempDir dir;
  const std::string text = LogText(300000);
  const std::string gzip = Compress(Compression::kGzip, {text});
  const std::string zstd = Compress(Compression::kZstd, {text});
  // The file is read 128 KiB at a time, so this padding spans several Decode calls and the gzip
  // decoder has to remember that it is in padding. A member that follows even one zero byte is
  // therefore corrupt data, and only the text before it is expected.
  const std::string zeros(300000, '\0');  // more than one read of the file
  const struct {
    std::string label;
    Compression format;
    std::string bytes;
    std::string expected;
    Failure failure;
  } cases[] = {
      {"gzip, one zero byte after", Compression::kGzip, gzip + '\0', text,
       Failure::kNone},
      {"gzip, many zero bytes after", Compression::kGzip, gzip + zeros, text,
       Failure::kNone},
      {"gzip, two members and zero bytes", Compression::kGzip,
       gzip + gzip + zeros, text + text, Failure::kNone},
      {"gzip, zero bytes between members", Compression::kGzip,
       gzip + zeros + gzip, text, Failure::kCorrupt},
      {"gzip, a zero byte between members", Compression::kGzip,
       gzip + '\0' + gzip, text, Failure::kCorrupt},
      {"gzip, zero bytes and text after", Compression::kGzip,
       gzip + zeros + "x", text, Failure::kCorrupt},
      {"zstd, a skippable frame first", Compression::kZstd,
       SkippableFrame("meta") + zstd, text, Failure::kNone},
      {"zstd, skippable frames between and after", Compression::kZstd,
       zstd + SkippableFrame(zeros, 15) + zstd + SkippableFrame(""),
       text + text, Failure::kNone},
      {"zstd, only skippable frames", Compression::kZstd,
       SkippableFrame("a") + SkippableFrame("b", 7), "", Failure::kNone},
      {"zstd, a skippable frame cut short", Compression::kZstd,
       zstd + SkippableFrame(zeros).substr(0, 1000), text, Failure::kTruncated},
      {"zstd, zero bytes after", Compression::kZstd, zstd + zeros, text,
       Failure::kCorrupt},
  };
  // The bytes before a failure are compared too: whatever follows the first good member or frame
  // must not cost any of its text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ReadResult result = ReadAll(dir.Write("log", c.bytes), c.format);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.bytes.size(), c.expected.size());
    EXPECT_TRUE(result.bytes == c.expected);
  }
}

TEST(DecompressingReader, AFrameThatNeedsTooLargeAWindowIsRefusedWithItsSize) {
  TempDir dir;
  const std::string text = LogText(1000);
  const std::string sound = Compress(Compression::kZstd, {text});
  // The limit of 2^27 bytes is itself allowed, so 0x88 is read whole while the next descriptor,
  // 0x89, is refused. The cases with a frame in front check that the size reported is that of the
  // refused frame, for which the decoder must drop the header bytes kept from the earlier one.
  const struct {
    std::string label;
    std::string bytes;
    std::string expected;
    uint64_t refused;  // 0: read whole
  } cases[] = {
      {"2048 MiB", kLongWindowZstd, "", uint64_t{1} << 31},
      {"2048 MiB after a sound frame", sound + kLongWindowZstd, text,
       uint64_t{1} << 31},
      {"after a skippable frame", SkippableFrame("x") + kLongWindowZstd, "",
       uint64_t{1} << 31},
      {"128 MiB and an eighth", WithWindowDescriptor('\x89'), "",
       (uint64_t{1} << 27) + (uint64_t{1} << 24)},
      {"3840 MiB, the largest", WithWindowDescriptor('\xaf'), "",
       uint64_t{15} << 28},
      {"128 MiB, the most allowed", WithWindowDescriptor('\x88'), "one\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int fd = ::open(dir.Write("log", c.bytes).c_str(), O_RDONLY);
    DecompressingReader reader(fd, Compression::kZstd, SizeOf(fd));
    // Ten bytes more than the text, so that this one Read runs into the end of the data and the
    // failure can be asked for right after it.
    std::string bytes(text.size() + 10, '\0');
    bytes.resize(reader.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, c.expected);
    EXPECT_EQ(reader.GetFailure(),
              c.refused > 0 ? Failure::kWindowTooLarge : Failure::kNone);
    EXPECT_EQ(reader.RefusedWindow(), c.refused);
    ::close(fd);

    // Fed a byte at a time, the refused frame's header comes in pieces.
    std::unique_ptr<Decoder> decoder = Decoder::Make(Compression::kZstd);
    // The room to spare keeps the output from filling up; with a full output Decode could stop
    // taking input and the loop below would not end.
    std::vector<uint8_t> out(text.size() + 10);
    uint8_t* made = out.data();
    const uint8_t* next = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const uint8_t* const end = next + c.bytes.size();
    bool good = true;
    while (good && next < end) {
      // The input ends one byte after `next`, so each call offers a single byte and the header has
      // to be gathered over several calls.
      good = decoder->Decode(&next, next + 1, &made, out.data() + out.size());
    }
    EXPECT_EQ(good, c.refused == 0);
    EXPECT_EQ(decoder->RefusedWindow(), c.refused);
  }
}

TEST(DecompressingReader, ReadsNoFurtherThanTheLengthGiven) {
  TempDir dir;
  const std::string text = LogText(300000);
  for (Compression format : kFormats) {
    SCOPED_TRACE(Name(format));
    const std::string member = Compress(format, {text});
    const std::string path = dir.Write("log", member + member);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    {
      // The second member came after the length was taken: left unread.
      DecompressingReader reader(fd, format,
                                 static_cast<int64_t>(member.size()));
      // Room for both members, so that a second one read by mistake would show up in the bytes.
      std::string bytes(2 * text.size(), '\0');
      bytes.resize(reader.Read(bytes.data(), bytes.size()));
      EXPECT_TRUE(bytes == text);
      EXPECT_EQ(reader.GetFailure(), Failure::kNone);
    }
    ::lseek(fd, 0, SEEK_SET);
    {
      // The file is shorter than the length: it was cut back, even though
      // it ends where a member ends.
      DecompressingReader reader(fd, format,
                                 static_cast<int64_t>(3 * member.size()));
      // Both members are delivered first. Then a third of the promised length is still due, read
      // returns 0, and that counts as a shrunken file although the decoder is Complete().
      std::string bytes(3 * text.size(), '\0');
      bytes.resize(reader.Read(bytes.data(), bytes.size()));
      EXPECT_TRUE(bytes == text + text);
      EXPECT_EQ(reader.GetFailure(), Failure::kShrank);
    }
    ::close(fd);
  }
}

TEST(DecompressingReader, AReadErrorEndsInAFailureWithItsErrno) {
  TempDir dir;
  // A folder opens for reading, but reading it fails with EISDIR.
  const ReadResult result = ReadAll(dir.Path(), Compression::kGzip);
  EXPECT_EQ(result.failure, Failure::kReadError);
  EXPECT_EQ(result.bytes, "");
  const int fd = ::open(dir.Path().c_str(), O_RDONLY | O_CLOEXEC);
  // A length above 0 is what makes the reader call read at all; with 0 it would take the input as
  // already ended.
  DecompressingReader reader(fd, Compression::kZstd, SizeOf(fd));
  char byte;
  // Read has to come before ErrorNumber(): the thread stores the errno before it hands out the
  // last slot, and Read waits for that slot.
  EXPECT_EQ(reader.Read(&byte, 1), 0u);
  EXPECT_EQ(reader.ErrorNumber(), EISDIR);
  ::close(fd);
}

TEST(DecompressingReader, StopsWhenLeftBeforeTheEnd) {
  TempDir dir;
  // About twelve slots' worth for a ring of four. Reading ten bytes leaves the first slot held, so
  // the thread can fill the ring but not finish, and the destructor has to wake it from its wait
  // for a free slot before joining it.
  const std::string text = LogText(3000000);
  for (Compression format : kFormats) {
    const std::string path = dir.Write("log", Compress(format, {text}));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    {
      DecompressingReader reader(fd, format, SizeOf(fd));
      char start[10];
      ASSERT_EQ(reader.Read(start, sizeof start), sizeof start);
      EXPECT_EQ(std::string(start, sizeof start), text.substr(0, 10));
    }  // the thread, blocked on a full ring, must end here
    ::close(fd);
  }
}

}  // namespace
}  // namespace la
