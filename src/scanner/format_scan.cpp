#include "scanner/format_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// SearchedTextBits(path), comparing a word at once where the bytes of one
// are left.
unsigned PathBits(std::string_view path) {
  unsigned bits = 0;
  const char* const p = path.data();
  const size_t size = path.size();
  for (size_t i = 0; i < size; ++i) {
    if (p[i] == '.') {
      if (size - i < sizeof(uint32_t)) continue;
      uint32_t four;
      std::memcpy(&four, p + i, sizeof four);
      for (size_t e = 0; e < kExtensions; ++e) {
        if (four == kExtensionWords.words[e])
          bits |= kSearchedExtensions[e].bit;
      }
    } else if (p[i] == kRobotsText[0] && size - i >= kRobotsText.size() &&
               std::memcmp(p + i, kRobotsText.data(), kRobotsText.size()) ==
                   0) {
      bits |= kRobotsBit;
    }
  }
  return bits;
}

// The records of one piece of the log, read ahead of the record actions:
// the common-format lines that its lines wrap, each with a line feed, in
// `common`, for the record parser; and the records given field by field,
// whose fields lie one after the other in `text`, in `records`. A record in
// `records` comes after the records of the first `common_end` bytes of
// `common`.
struct Batch {
  struct Record {
    uint32_t token_size, time_size, path_size;
    uint32_t common_end;
  };
  // The piece: lines_from to lines_end are whole lines, each with its line
  // feed; before them, when cut_line is not 0, its first cut_line bytes are
  // a line cut to kMaxLineBytes. kLinePadding bytes follow.
  std::unique_ptr<char[]> bytes;
  size_t cut_line = 0;
  size_t lines_from = 0;
  size_t lines_end = 0;
  std::string common;
  std::string text;
  std::vector<Record> records;
  int64_t not_in_format = 0;
  size_t got = 0;     // bytes of the log read for it
  bool last = false;  // no batch follows
};

// Hands the records of `batch` to the record action, each as the record
// parser hands on the record of the equivalent common-format line; `feeder`
// parses the common-format lines.
void DispatchBatch(ProgramState& state, FastFeeder& feeder,
                   const Batch& batch) {
  const char* p = batch.text.data();
  const std::string_view common = batch.common;
  size_t fed = 0;
  for (const Batch::Record& record : batch.records) {
    if (record.common_end > fed) {
      feeder.FeedPlain(common.substr(fed, record.common_end - fed));
      fed = record.common_end;
    }
    ClearRecordFields(state);
    DecidePlainToken(state, std::string_view(p, record.token_size));
    p += record.token_size;
    state.RecordTime.assign(p, record.time_size);
    p += record.time_size;
    const std::string_view path(p, record.path_size);
    p += record.path_size;
    state.RecordPath.assign(path);
    CompleteClassifiedPath(state, PathBits(path));
    state.ParseState = 100;
    DispatchRecord(state);
  }
  if (common.size() > fed) feeder.FeedPlain(common.substr(fed));
}

// Reads the log in pieces of whole lines, in order, into batches.
class PieceReading {
 public:
  PieceReading(InputFile& log, int64_t length)
      : log_(log),
        remaining_(length == InputFile::kUnknownLength ? INT64_MAX : length) {}

  // Reads the next piece into `batch`: the line begun in the piece before,
  // then the bytes read, whose complete lines the batch is to hold.
  // REQUIRES: the batch before was not the last.
  void Fill(Batch& batch) {
    if (batch.bytes == nullptr) {
      // Room for the longest line kept and a piece, with padding after.
      batch.bytes = std::make_unique_for_overwrite<char[]>(
          kMaxLineBytes + kPieceBytes + kLinePadding);
    }
    char* const bytes = batch.bytes.get();
    std::memcpy(bytes, kept_.data(), kept_.size());
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining_, kPieceBytes));
    char* const scan = bytes + kept_.size();
    batch.got = log_.ReadFully(scan, want);
    remaining_ -= static_cast<int64_t>(batch.got);
    // A log that fails or shrank ends here; the file tells which.
    batch.last = remaining_ == 0 || batch.got < want;
    char* const end = scan + batch.got;
    std::memset(end, 0, kLinePadding);
    batch.cut_line = 0;
    batch.lines_from = batch.lines_end = 0;
    const char* p = bytes;
    if (overlong_) {
      // The rest of a line cut to its first kMaxLineBytes bytes.
      const void* line_feed = std::memchr(scan, '\n', batch.got);
      if (line_feed == nullptr) return;
      batch.cut_line = kept_.size();
      overlong_ = false;
      p = static_cast<const char*>(line_feed) + 1;
    }
    const char* rest = end;
    while (rest > p && rest[-1] != '\n') --rest;
    batch.lines_from = static_cast<size_t>(p - bytes);
    batch.lines_end = static_cast<size_t>(rest - bytes);
    const size_t unfinished = static_cast<size_t>(end - rest);
    kept_.assign(rest, std::min(unfinished, kMaxLineBytes));
    overlong_ = unfinished > kMaxLineBytes;
  }

 private:
  InputFile& log_;
  int64_t remaining_;
  std::string kept_;       // the start of the unfinished line
  bool overlong_ = false;  // the kept line goes on beyond kMaxLineBytes
};

// Reads the lines of a batch filled by PieceReading into its records.
void ReadLine(formats::LineReader& reader, std::string_view line,
              Batch& batch) {
  if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
  if (line.ends_with('\r')) line.remove_suffix(1);
  formats::LineRecord record;
  std::string_view common;
  const formats::LineKind kind = line.empty()
                                     ? formats::LineKind::kNotInFormat
                                     : reader.ReadCommon(line, common, record);
  if (kind == formats::LineKind::kNotInFormat) ++batch.not_in_format;
  if (kind != formats::LineKind::kRecord) return;
  if (!common.empty()) {
    batch.common.append(common).push_back('\n');
    return;
  }
  const std::string_view token = record.token.substr(0, kMaxFieldBytes);
  const std::string_view time = record.time.substr(0, kMaxFieldBytes);
  const std::string_view path = record.path.substr(0, kMaxFieldBytes);
  batch.text.append(token).append(time).append(path);
  batch.records.push_back({static_cast<uint32_t>(token.size()),
                           static_cast<uint32_t>(time.size()),
                           static_cast<uint32_t>(path.size()),
                           static_cast<uint32_t>(batch.common.size())});
}

void ReadLines(formats::LineReader& reader, Batch& batch) {
  batch.common.clear();
  batch.text.clear();
  batch.records.clear();
  batch.not_in_format = 0;
  const char* p = batch.bytes.get();
  if (batch.cut_line > 0) ReadLine(reader, {p, batch.cut_line}, batch);
  const char* const end = p + batch.lines_end;
  p += batch.lines_from;
  while (p < end) {
    const char* line_feed =
        static_cast<const char*>(std::memchr(p, '\n', end - p));
    ReadLine(reader, std::string_view(p, line_feed - p), batch);
    p = line_feed + 1;
  }
}

// The reading on threads of their own, a few batches ahead of the record
// actions, so that reading the lines and the actions share the cores. The
// threads take the pieces in turn and read the lines of each with a reader
// of their own; the scan takes the batches in the log's order.
class ReadingAhead {
 public:
  // `threads`: how many read; more than one only for a format whose lines
  // read alone.
  ReadingAhead(PieceReading& pieces, const formats::FormatEntry& entry,
               int threads)
      : pieces_(pieces) {
    for (int i = 0; i < threads; ++i) readers_.push_back(entry.make_reader());
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] { Run(*readers_[i]); });
    }
  }
  // Stops the threads after the batch each is on, also when a record action
  // ended the scan early.
  ~ReadingAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;

  // The next batch, once read. REQUIRES: the one before was not the last.
  const Batch& Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_[taken_ % kBatches]; });
    return batches_[taken_++ % kBatches];
  }

  // Gives the batch taken back.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      done_[(taken_ - 1) % kBatches] = false;
      released_ = taken_;
    }
    changed_.notify_all();
  }

 private:
  static constexpr uint64_t kBatches = 4;

  void Run(formats::LineReader& reader) {
    for (;;) {
      uint64_t n;
      Batch* batch;
      {
        // One thread at a time reads, so that the pieces come in order.
        std::lock_guard reading(reading_);
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] {
            return stop_ || ended_ || next_ - released_ < kBatches;
          });
          if (stop_ || ended_) return;
          n = next_++;
        }
        batch = &batches_[n % kBatches];
        pieces_.Fill(*batch);
        if (batch->last) {
          {
            std::lock_guard lock(mutex_);
            ended_ = true;
          }
          changed_.notify_all();
        }
      }
      ReadLines(reader, *batch);
      {
        std::lock_guard lock(mutex_);
        done_[n % kBatches] = true;
      }
      changed_.notify_all();
    }
  }

  PieceReading& pieces_;
  std::vector<std::unique_ptr<formats::LineReader>> readers_;
  Batch batches_[kBatches];
  bool done_[kBatches] = {};  // read, and not yet given back
  std::mutex reading_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool ended_ = false;                // the last batch was filled
  uint64_t next_ = 0;                 // batches begun
  uint64_t taken_ = 0;                // batches the scan took
  uint64_t released_ = 0;             // batches the scan gave back
  std::vector<std::thread> threads_;  // last: they start once the rest is
                                      // ready
};

// Holds AnonymisedFormat at 0 for the scan, and gives it its value back
// after, also when a record action ends the scan: the common-format lines
// within the log's lines are of the plain format, whatever the logs before
// said.
class PlainForTheScan {
 public:
  explicit PlainForTheScan(ProgramState& state)
      : state_(state), anonymised_(state.AnonymisedFormat) {
    state.AnonymisedFormat = 0;
    state.ParseState = 0;
  }
  ~PlainForTheScan() { state_.AnonymisedFormat = anonymised_; }
  PlainForTheScan(const PlainForTheScan&) = delete;
  PlainForTheScan& operator=(const PlainForTheScan&) = delete;

 private:
  ProgramState& state_;
  int anonymised_;
};

// Logs from this size on are read on threads of their own; a smaller one is
// over before they would help.
constexpr int64_t kReadAheadFrom = 4 * static_cast<int64_t>(kPieceBytes);

// The threads that read a log whose lines read alone. Reading the lines
// costs more than the record actions, so two read while the scan hands the
// records on.
constexpr int kReadingThreads = 2;

}  // namespace

bool ScanFormattedLog(ProgramState& state, formats::LogFormat format,
                      ReadAction between_reads) {
  const int64_t length = state.LogFile.Length();
  const bool length_known = length != InputFile::kUnknownLength;
  PieceReading pieces(state.LogFile, length);
  const formats::FormatEntry& entry = formats::EntryOf(format);
  int64_t read = 0;
  int64_t not_in_format = 0;
  // The common-format lines within the log's lines are of the plain format,
  // whatever the log before said.
  const PlainForTheScan plain(state);
  FastFeeder feeder(state);
  // Hands on one batch; returns whether another follows.
  state.BytesFed = 0;
  const auto dispatch = [&](const Batch& batch) {
    read += static_cast<int64_t>(batch.got);
    not_in_format += batch.not_in_format;
    DispatchBatch(state, feeder, batch);
    if (batch.last) return false;
    state.BytesFed = read;
    if (between_reads != nullptr) between_reads(state);
    return true;
  };
  if ((!length_known || length >= kReadAheadFrom) &&
      std::thread::hardware_concurrency() > 1) {
    ReadingAhead ahead(pieces, entry, entry.lines_alone ? kReadingThreads : 1);
    for (bool more = true; more; ahead.Release()) more = dispatch(ahead.Take());
  } else {
    const std::unique_ptr<formats::LineReader> reader = entry.make_reader();
    Batch batch;
    do {
      pieces.Fill(batch);
      ReadLines(*reader, batch);
    } while (dispatch(batch));
  }
  if (not_in_format > 0) {
    state.LinesNotInFormat[std::string(entry.name)] += not_in_format;
  }
  state.FileLength = length_known ? length : read;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  state.BlockStart = read / kBlockBytes * kBlockBytes + 1;
  if (state.LogFile.Failed()) return false;
  return state.LogFile.FinishPass();
}

}  // namespace la::scanner_internal
