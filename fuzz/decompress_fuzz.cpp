// Fuzz target: the decompressing reader never crashes, hangs or loops on any
// input, hands out exactly the bytes a sound stream holds, and ends damaged
// or cut-short data with a failure after the bytes it handed out.
//
// Input: the first byte chooses the format (bit 0) and what the rest is:
// raw compressed data as it comes (bit 1 clear), or text that is compressed
// here in one to three members or frames, or in one followed by bytes that
// hold no data (zero bytes after gzip, a skippable frame after zstd) (bits
// 2-3), and then, by bits 4-7, left whole, cut short or given one damaged
// byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "files/compression.h"
#include "files/decompressing_reader.h"

namespace {

using la::Compression;
using la::DecompressingReader;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "decompress_fuzz: %s\n", what);
    std::abort();
  }
}

struct Result {
  std::string bytes;
  DecompressingReader::Failure failure;
};

// Decompresses `data` in `format` from a file in memory.
Result Decompress(std::string_view data, Compression format) {
  const int fd = ::memfd_create("decompress_fuzz", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  Check(::write(fd, data.data(), data.size()) ==
            static_cast<ssize_t>(data.size()),
        "write failed");
  ::lseek(fd, 0, SEEK_SET);
  Result result;
  {
    DecompressingReader reader(fd, format, static_cast<int64_t>(data.size()));
    char buffer[4096];
    while (size_t n = reader.Read(buffer, sizeof buffer)) {
      result.bytes.append(buffer, n);
    }
    result.failure = reader.GetFailure();
    Check(reader.Delivered() == static_cast<int64_t>(result.bytes.size()),
          "Delivered() differs from the bytes read");
  }
  ::close(fd);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const Compression format =
      (mode & 1) != 0 ? Compression::kZstd : Compression::kGzip;
  if ((mode & 2) == 0) {
    Decompress(rest, format);
    return 0;
  }
  const int layout = mode >> 2 & 3;
  const int parts = layout == 3 ? 1 : 1 + layout;
  std::unique_ptr<la::Encoder> encoder = la::Encoder::Make(format);
  std::string packed;
  std::string ends;  // where members end, one byte each: 'e' at its end
  for (int i = 0; i < parts; ++i) {
    encoder->Encode(
        rest.substr(rest.size() * i / parts,
                    rest.size() * (i + 1) / parts - rest.size() * i / parts),
        true, &packed);
    ends.resize(packed.size() + 1, ' ');
    ends[packed.size()] = 'e';
  }
  if (layout == 3) {
    const size_t filler = rest.size() % 64;
    if (format == Compression::kGzip) {
      // The data may end anywhere in the zero bytes.
      packed.append(filler + 1, '\0');
      ends.resize(packed.size() + 1, 'e');
    } else {
      packed += static_cast<char>(0x50 + filler % 16);
      packed += "\x2a\x4d\x18";
      for (int shift = 0; shift < 32; shift += 8) {
        packed += static_cast<char>(filler >> shift & 0xff);
      }
      packed.append(filler, 's');
      ends.resize(packed.size() + 1, ' ');
      ends[packed.size()] = 'e';
    }
  }
  const int damage = mode >> 4;
  if (damage == 0) {
    const Result result = Decompress(packed, format);
    Check(result.failure == DecompressingReader::Failure::kNone,
          "a sound stream failed");
    Check(result.bytes == rest, "a sound stream gave other bytes");
  } else if (damage < 8) {
    const size_t keep = packed.size() * damage / 8;
    const Result result = Decompress(packed.substr(0, keep), format);
    // A cut where a member ends leaves a sound stream.
    Check(result.failure == (ends[keep] == 'e'
                                 ? DecompressingReader::Failure::kNone
                                 : DecompressingReader::Failure::kTruncated),
          "a cut-short stream did not fail as truncated");
    Check(std::string_view(rest).starts_with(result.bytes),
          "a cut-short stream gave other bytes");
  } else {
    std::string damaged = packed;
    damaged[packed.size() * (damage - 8) / 8] ^= 0x5a;
    Decompress(damaged, format);
  }
  return 0;
}
