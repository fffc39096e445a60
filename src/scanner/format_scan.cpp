#include "scanner/format_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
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

// Reads the log in pieces and its lines into batches of records.
class LineReading {
 public:
  LineReading(InputFile& log, int64_t length, formats::LogFormat format)
      : log_(log),
        remaining_(length == InputFile::kUnknownLength ? INT64_MAX : length),
        reader_(formats::EntryOf(format).make_reader()),
        buffer_(kMaxLineBytes + kPieceBytes + kLinePadding) {}

  // Reads the next piece into `batch`.
  // REQUIRES: the batch before was not the last.
  void Fill(Batch& batch) {
    batch.common.clear();
    batch.text.clear();
    batch.records.clear();
    batch.not_in_format = 0;
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(remaining_, kPieceBytes));
    batch.got = log_.ReadFully(buffer_.data() + kept_, want);
    remaining_ -= static_cast<int64_t>(batch.got);
    // A log that fails or shrank ends here; the file tells which.
    batch.last = remaining_ == 0 || batch.got < want;
    TakePiece(batch);
  }

 private:
  // Reads the complete lines among the bytes just read and the bytes kept
  // before them, and keeps the start of the unfinished line.
  void TakePiece(Batch& batch) {
    const char* p = buffer_.data();
    const char* scan = p + kept_;
    const char* const end = scan + batch.got;
    if (overlong_) {
      // The rest of a line cut to its first kMaxLineBytes bytes.
      const char* line_feed =
          static_cast<const char*>(std::memchr(scan, '\n', batch.got));
      if (line_feed == nullptr) return;
      ReadLine(std::string_view(p, kept_), batch);
      overlong_ = false;
      p = scan = line_feed + 1;
    }
    while (const void* found = std::memchr(scan, '\n', end - scan)) {
      const char* line_feed = static_cast<const char*>(found);
      ReadLine(std::string_view(p, line_feed - p), batch);
      p = scan = line_feed + 1;
    }
    kept_ = std::min(static_cast<size_t>(end - p), kMaxLineBytes);
    overlong_ = static_cast<size_t>(end - p) > kMaxLineBytes;
    std::memmove(buffer_.data(), p, kept_);
  }

  void ReadLine(std::string_view line, Batch& batch) {
    if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
    if (line.ends_with('\r')) line.remove_suffix(1);
    formats::LineRecord record;
    std::string_view common;
    const formats::LineKind kind =
        line.empty() ? formats::LineKind::kNotInFormat
                     : reader_->ReadCommon(line, common, record);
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

  InputFile& log_;
  int64_t remaining_;
  std::unique_ptr<formats::LineReader> reader_;
  // The unfinished line (kept_ bytes), then the piece read; room for
  // kLinePadding bytes after the longest line.
  std::vector<char> buffer_;
  size_t kept_ = 0;
  bool overlong_ = false;  // the kept line goes on beyond kMaxLineBytes
};

// The reading on a thread of its own, a few batches ahead of the record
// actions, so that reading the lines and the actions share the two cores.
class ReadingAhead {
 public:
  explicit ReadingAhead(LineReading& reading)
      : reading_(reading),
        thread_([this](std::stop_token stop) { Run(stop); }) {}
  // Stops the thread after the batch it is on, also when a record action
  // ended the scan early.
  ~ReadingAhead() {
    {
      // Under the lock, so that the thread cannot miss it between its test
      // and its wait.
      std::lock_guard lock(mutex_);
      thread_.request_stop();
    }
    changed_.notify_all();
  }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;

  // The next batch, once read. REQUIRES: the one before was not the last.
  const Batch& Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > taken_; });
    return batches_[taken_++ % kBatches];
  }

  // Gives the batch taken back.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = taken_;
    }
    changed_.notify_all();
  }

 private:
  static constexpr uint64_t kBatches = 3;

  void Run(std::stop_token stop) {
    for (uint64_t n = 0;; ++n) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stop.stop_requested() || n - released_ < kBatches;
        });
        if (stop.stop_requested()) return;
      }
      Batch& batch = batches_[n % kBatches];
      reading_.Fill(batch);
      {
        std::lock_guard lock(mutex_);
        filled_ = n + 1;
      }
      changed_.notify_all();
      if (batch.last) return;
    }
  }

  LineReading& reading_;
  Batch batches_[kBatches];
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t filled_ = 0;    // batches read
  uint64_t taken_ = 0;     // batches the scan took
  uint64_t released_ = 0;  // batches the scan gave back
  std::jthread thread_;    // last: it starts once the rest is ready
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

// Logs from this size on are read on a second thread; a smaller one is over
// before the thread would help.
constexpr int64_t kReadAheadFrom = 4 * static_cast<int64_t>(kPieceBytes);

}  // namespace

bool ScanFormattedLog(ProgramState& state, formats::LogFormat format,
                      ReadAction between_reads) {
  const int64_t length = state.LogFile.Length();
  const bool length_known = length != InputFile::kUnknownLength;
  LineReading reading(state.LogFile, length, format);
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
    ReadingAhead ahead(reading);
    for (bool more = true; more; ahead.Release()) more = dispatch(ahead.Take());
  } else {
    Batch batch;
    do {
      reading.Fill(batch);
    } while (dispatch(batch));
  }
  if (not_in_format > 0) {
    state.LinesNotInFormat[std::string(formats::EntryOf(format).name)] +=
        not_in_format;
  }
  state.FileLength = length_known ? length : read;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  state.BlockStart = read / kBlockBytes * kBlockBytes + 1;
  if (state.LogFile.Failed()) return false;
  return state.LogFile.FinishPass();
}

}  // namespace la::scanner_internal
