#include "scanner/format_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "scanner/fast_feeder.h"
#include "scanner/path_rules.h"
#include "scanner/record_steps.h"

namespace la::scanner_internal {
namespace {

using formats::kLinePadding;
using formats::kMaxLineBytes;

// Bytes asked for by each read of the log.
constexpr size_t kPieceBytes = size_t{1} << 20;

// A text of up to eight bytes as a little-endian word, as memcpy loads it.
constexpr uint64_t WordOf(std::string_view text) {
  uint64_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

constexpr size_t kExtensions = std::size(kSearchedExtensions);
struct ExtensionWords {
  uint32_t words[kExtensions];
};
constexpr ExtensionWords kExtensionWords = [] {
  ExtensionWords out{};
  for (size_t i = 0; i < kExtensions; ++i) {
    out.words[i] = static_cast<uint32_t>(WordOf(kSearchedExtensions[i].text));
  }
  return out;
}();
constexpr uint64_t kRobotsMask = (uint64_t{1} << (8 * kRobotsText.size())) - 1;
constexpr uint64_t kRobotsWord = WordOf(kRobotsText);

// SearchedTextBits(path), comparing a word at once where eight bytes of
// the path are left.
unsigned PathBits(std::string_view path) {
  unsigned bits = 0;
  const char* const p = path.data();
  const size_t size = path.size();
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != '.' && p[i] != kRobotsText[0]) continue;
    if (size - i < 8) {
      bits |= SearchedTextsAtStart(path.substr(i));
      continue;
    }
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    const auto four = static_cast<uint32_t>(word);
    for (size_t e = 0; e < kExtensions; ++e) {
      if (four == kExtensionWords.words[e]) bits |= kSearchedExtensions[e].bit;
    }
    if ((word & kRobotsMask) == kRobotsWord) bits |= kRobotsBit;
  }
  return bits;
}

// Hands the record of one line to the record action.
void DispatchLineRecord(ProgramState& state,
                        const formats::LineRecord& record) {
  ClearRecordFields(state);
  DecidePlainToken(state, record.token.substr(0, kMaxFieldBytes));
  state.RecordTime.assign(record.time.substr(0, kMaxFieldBytes));
  const std::string_view path = record.path.substr(0, kMaxFieldBytes);
  state.RecordPath.assign(path);
  CompleteClassifiedPath(state, PathBits(path));
  state.ParseState = 100;
  DispatchRecord(state);
}

// Reads the lines of a log as they come, in pieces of any size.
class LineScan {
 public:
  LineScan(ProgramState& state, formats::LogFormat format)
      : state_(state),
        reader_(formats::EntryOf(format).make_reader()),
        buffer_(kMaxLineBytes + kPieceBytes + kLinePadding) {}

  // Where the next piece is to be read to, and how many bytes fit.
  char* Space() { return buffer_.data() + kept_; }

  // Reads the complete lines among the `got` bytes just read into Space()
  // and the bytes kept before them, and keeps the start of the unfinished
  // line.
  void TakePiece(size_t got) {
    const char* p = buffer_.data();
    const char* scan = Space();
    const char* const end = scan + got;
    if (overlong_) {
      // The rest of a line cut to its first kMaxLineBytes bytes.
      const char* line_feed =
          static_cast<const char*>(std::memchr(scan, '\n', got));
      if (line_feed == nullptr) return;
      ReadLine(std::string_view(p, kept_));
      overlong_ = false;
      p = scan = line_feed + 1;
    }
    while (const void* found = std::memchr(scan, '\n', end - scan)) {
      const char* line_feed = static_cast<const char*>(found);
      ReadLine(std::string_view(p, line_feed - p));
      p = scan = line_feed + 1;
    }
    kept_ = std::min(static_cast<size_t>(end - p), kMaxLineBytes);
    overlong_ = static_cast<size_t>(end - p) > kMaxLineBytes;
    std::memmove(buffer_.data(), p, kept_);
  }

  int64_t NotInFormat() const { return not_in_format_; }

 private:
  void ReadLine(std::string_view line) {
    if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
    if (line.ends_with('\r')) line.remove_suffix(1);
    formats::LineRecord record;
    const formats::LineKind kind = line.empty()
                                       ? formats::LineKind::kNotInFormat
                                       : reader_->Read(line, record);
    if (kind == formats::LineKind::kRecord) {
      DispatchLineRecord(state_, record);
    } else if (kind == formats::LineKind::kNotInFormat) {
      ++not_in_format_;
    }
  }

  ProgramState& state_;
  std::unique_ptr<formats::LineReader> reader_;
  // The unfinished line (kept_ bytes), then the piece read; room for
  // kLinePadding bytes after the longest line.
  std::vector<char> buffer_;
  size_t kept_ = 0;
  bool overlong_ = false;  // the kept line goes on beyond kMaxLineBytes
  int64_t not_in_format_ = 0;
};

}  // namespace

bool ScanFormattedLog(ProgramState& state, formats::LogFormat format,
                      ReadAction between_reads) {
  const int64_t length = state.LogFile.Length();
  const bool length_known = length != InputFile::kUnknownLength;
  LineScan scan(state, format);
  int64_t remaining = length_known ? length : INT64_MAX;
  int64_t read = 0;
  while (remaining > 0) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining, kPieceBytes));
    const size_t got = state.LogFile.ReadFully(scan.Space(), want);
    read += static_cast<int64_t>(got);
    scan.TakePiece(got);
    if (got < want) break;
    remaining -= static_cast<int64_t>(got);
    if (remaining > 0 && between_reads != nullptr) between_reads(state);
  }
  if (scan.NotInFormat() > 0) {
    state.LinesNotInFormat[std::string(formats::EntryOf(format).name)] +=
        scan.NotInFormat();
  }
  state.FileLength = length_known ? length : read;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  state.BlockStart = read / kBlockBytes * kBlockBytes + 1;
  if (state.LogFile.Failed()) return false;
  return state.LogFile.FinishPass();
}

}  // namespace la::scanner_internal
