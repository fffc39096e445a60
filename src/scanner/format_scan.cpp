#include "scanner/format_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cores/usable_cores.h"
#include "files/bounded_ring.h"
#include "scanner/fast_feeder.h"
#include "scanner/handed_records.h"
#include "scanner/line_records.h"
#include "scanner/log_input.h"
#include "scanner/path_bits.h"
#include "scanner/record_steps.h"
#include "select/record_chooser.h"

namespace la::scanner_internal {
namespace {

using formats::kLinePadding;
using formats::kMaxLineBytes;

// Bytes asked for by each read of the log.
constexpr size_t kPieceBytes = size_t{1} << 20;

// One piece of the log, and its records read ahead of the record actions.
struct Batch {
  // The piece: lines_from to lines_end are whole lines, each with its line
  // feed; before them, when cut_line is not 0, its first cut_line bytes are
  // a line cut to kMaxLineBytes. kLinePadding bytes follow.
  std::unique_ptr<char[]> bytes;
  size_t cut_line = 0;
  size_t lines_from = 0;
  size_t lines_end = 0;
  // For a format with state lines: the last before the piece (or the text
  // they begin with alone), its first state_line_size bytes, kLinePadding
  // bytes after them.
  std::string state_line;
  size_t state_line_size = 0;
  // For a piece read at its place (PlacedPieces): its place; after
  // lines_end, when tail_cut is not 0, its first tail_cut bytes are a line
  // cut to kMaxLineBytes; and where the reading ended early, with the errno
  // (0: the log ended there).
  int64_t offset = 0;
  size_t tail_cut = 0;
  bool short_read = false;
  int64_t short_at = 0;
  int error = 0;
  HandedRecords records;
  int64_t not_in_format = 0;
  int64_t left_out = 0;  // records the scan's Chooser left out
  size_t got = 0;        // bytes of the log read for it
  bool last = false;     // no batch follows
};

// Reads the log in pieces of whole lines, in order, into batches.
class PieceReading {
 public:
  // `state_lines`: as the format's entry says.
  PieceReading(InputFile& log, int64_t length, std::string_view state_lines)
      : log_(log),
        remaining_(length == InputFile::kUnknownLength ? INT64_MAX : length),
        state_lines_(state_lines),
        state_line_(state_lines) {}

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
    batch.state_line_size = state_line_.size();
    if (!state_lines_.empty()) {
      batch.state_line.assign(state_line_).append(kLinePadding, '\0');
    }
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
    if (!state_lines_.empty()) TakeStateLines(batch);
    kept_.assign(rest, std::min(unfinished, kMaxLineBytes));
    overlong_ = unfinished > kMaxLineBytes;
  }

 private:
  // Keeps the last state line among the batch's lines, as long as the scan
  // reads it.
  void TakeStateLines(const Batch& batch) {
    const std::string_view bytes(batch.bytes.get(), batch.lines_end);
    const auto take = [&](size_t at, size_t end) {
      state_line_.assign(bytes.substr(at, std::min(end - at, kMaxLineBytes)));
    };
    if (batch.cut_line > 0 && bytes.starts_with(state_lines_)) {
      take(0, batch.cut_line);
    }
    // State lines are few: look for their first byte, then whether it
    // begins a line.
    size_t at = batch.lines_from;
    while (at < bytes.size()) {
      const void* found =
          std::memchr(bytes.data() + at, state_lines_[0], bytes.size() - at);
      if (found == nullptr) break;
      at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
      if ((at == batch.lines_from || bytes[at - 1] == '\n') &&
          bytes.substr(at).starts_with(state_lines_)) {
        take(at, bytes.find('\n', at));
      }
      ++at;
    }
  }

  InputFile& log_;
  int64_t remaining_;
  const std::string_view state_lines_;
  // The last state line read, or state_lines_ alone.
  std::string state_line_;
  std::string kept_;       // the start of the unfinished line
  bool overlong_ = false;  // the kept line goes on beyond kMaxLineBytes
};

// Reads the pieces of a plain log at their places, each on the thread that
// then reads its lines, so that the copies of the log's bytes are made on
// the reading threads at once rather than one at a time. A piece holds the
// lines that begin in its kPieceBytes of the log, read on past its end to
// the line feed of its last line. For a format without state lines.
class PlacedPieces {
 public:
  // REQUIRES: `log` is a plain file, read by nothing else meanwhile;
  // 0 < length <= its Length().
  PlacedPieces(const InputFile& log, int64_t length)
      : log_(log), length_(length) {}

  // Gives `batch` the next piece's place: one thread at a time, in order.
  // REQUIRES: the batch before was not the last.
  void Claim(Batch& batch) {
    batch.offset = next_;
    next_ = std::min(next_ + static_cast<int64_t>(kPieceBytes), length_);
    batch.got = static_cast<size_t>(next_ - batch.offset);
    batch.last = next_ == length_;
  }

  // Reads the lines that begin in the batch's piece. Several threads may
  // load batches at once.
  void Load(Batch& batch) const {
    if (batch.bytes == nullptr) {
      batch.bytes = std::make_unique_for_overwrite<char[]>(kBatchBytes);
    }
    char* const bytes = batch.bytes.get();
    batch.cut_line = batch.tail_cut = 0;
    batch.lines_from = batch.lines_end = 0;
    batch.state_line_size = 0;
    batch.short_read = false;
    // From the byte before the piece: whether a line begins at its start.
    const int64_t end = batch.offset + static_cast<int64_t>(batch.got);
    const int64_t from = batch.offset == 0 ? 0 : batch.offset - 1;
    const size_t want = static_cast<size_t>(end - from);
    int error = 0;
    size_t have = log_.ReadAt(bytes, want, from, &error);
    if (have < want)
      EndedEarly(batch, from + static_cast<int64_t>(have), error);
    size_t first = 0;
    if (batch.offset > 0) {
      const void* line_feed = std::memchr(bytes, '\n', have);
      if (line_feed == nullptr) {
        // The piece lies inside a line begun before it.
        std::memset(bytes + have, 0, kLinePadding);
        return;
      }
      first =
          static_cast<size_t>(static_cast<const char*>(line_feed) - bytes) + 1;
    }
    size_t rest = have;
    while (rest > first && bytes[rest - 1] != '\n') --rest;
    batch.lines_from = first;
    batch.lines_end = rest;
    if (rest < have && !batch.short_read && end < length_) {
      have = ReadLastLine(batch, rest, have, end);
    }
    std::memset(bytes + have, 0, kLinePadding);
  }

 private:
  // Room for the byte before a piece, the piece, the rest of its last line
  // up to kMaxLineBytes and one byte more, the padding, and the bytes in
  // which the line feed of a longer line is looked for.
  static constexpr size_t kSearchBytes = size_t{64} << 10;
  static constexpr size_t kBatchBytes =
      2 + kPieceBytes + kMaxLineBytes + kLinePadding + kSearchBytes;

  static void EndedEarly(Batch& batch, int64_t at, int error) {
    batch.short_read = true;
    batch.short_at = at;
    batch.error = error;
  }

  // Reads on past the piece's end `end` the line that begins at `rest` in
  // the batch, whose bytes end at `have`, to its line feed: the line is then
  // one of the batch's whole lines, or when longer than kMaxLineBytes its
  // cut tail line. Returns where the bytes read end.
  size_t ReadLastLine(Batch& batch, size_t rest, size_t have,
                      int64_t end) const {
    char* const bytes = batch.bytes.get();
    int64_t at = end;
    size_t grow = size_t{4} << 10;
    int error = 0;
    while (have - rest <= kMaxLineBytes) {
      // The log's last line, without a line feed: not read.
      if (at >= length_) return have;
      const size_t n = static_cast<size_t>(std::min<int64_t>(
          {static_cast<int64_t>(grow), length_ - at,
           static_cast<int64_t>(kMaxLineBytes + 1 - (have - rest))}));
      const size_t got = log_.ReadAt(bytes + have, n, at, &error);
      const void* line_feed = std::memchr(bytes + have, '\n', got);
      have += got;
      at += static_cast<int64_t>(got);
      if (line_feed != nullptr) {
        batch.lines_end =
            static_cast<size_t>(static_cast<const char*>(line_feed) - bytes) +
            1;
        return have;
      }
      if (got < n) {
        EndedEarly(batch, at, error);
        return have;
      }
      grow *= 2;
    }
    // A line longer than kMaxLineBytes: its first kMaxLineBytes bytes, when
    // a line feed ends it.
    const size_t padded = rest + kMaxLineBytes + kLinePadding;
    if (have < padded) std::memset(bytes + have, 0, padded - have);
    char* const search = bytes + padded;
    while (at < length_) {
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(kSearchBytes), length_ - at));
      const size_t got = log_.ReadAt(search, n, at, &error);
      at += static_cast<int64_t>(got);
      if (std::memchr(search, '\n', got) != nullptr) {
        batch.tail_cut = kMaxLineBytes;
        break;
      }
      if (got < n) {
        EndedEarly(batch, at, error);
        break;
      }
    }
    return std::max(have, padded);
  }

  const InputFile& log_;
  const int64_t length_;
  int64_t next_ = 0;  // the next piece's place
};

// Reads the lines of batches filled by PieceReading into their records, as
// the record parser makes them from the equivalent common-format lines: the
// first token decided as a plain one, the path classified. A line that wraps
// a common-format line is parsed by the record parser, a run of them at a
// time. Where the scan's state has a Filter, a record it turns away right
// after another that it turned away is not kept.
class BatchReader {
 public:
  // `command`: the scan's state, read by its Filter.
  BatchReader(const formats::FormatEntry& entry,
              const ReaderFactory& make_reader, const ProgramState& command)
      : reader_(make_reader()),
        // The line-head parser makes no RecordFields.
        line_head_(entry.wraps_common_lines && !command.FullRecords
                       ? BestLineHeadParser()
                       : nullptr),
        state_(*this),
        command_(command),
        filter_(command.Filter) {
    state_.Action = KeepParsed;
    state_.FullRecords = command.FullRecords;
    reader_->ReadDetails(command.FullRecords);
    if (command.Chooser != nullptr) chooser_ = command.Chooser->Clone();
  }
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  // Reads the lines of `batch`, filled by PieceReading, into its records.
  void Read(Batch& batch) {
    batch_ = &batch;
    batch.records.Clear();
    batch.not_in_format = 0;
    batch.left_out = 0;
    // The record before the batch's first is not known to be turned away.
    turned_away_ = false;
    if (batch.state_line_size > 0) {
      ReadLine(
          std::string_view(batch.state_line.data(), batch.state_line_size));
    }
    const char* p = batch.bytes.get();
    if (batch.cut_line > 0) ReadLine({p, batch.cut_line});
    const char* const end = p + batch.lines_end;
    p += batch.lines_from;
    while (p < end) {
      if (line_head_ != nullptr && end - p >= kWrappedWindowBytes) {
        if (const char* line_feed = ReadWrappedLine(p, end)) {
          p = line_feed + 1;
          continue;
        }
      }
      const char* line_feed =
          static_cast<const char*>(std::memchr(p, '\n', end - p));
      ReadLine(std::string_view(p, line_feed - p));
      p = line_feed + 1;
    }
    if (batch.tail_cut > 0) ReadLine({end, batch.tail_cut});
    ParseCommon();
    batch_ = nullptr;
  }

 private:
  struct State : ProgramState {
    explicit State(BatchReader& reader) : reader(reader) {}
    BatchReader& reader;
  };

  // The most bytes a wrapper's prefix is looked for in.
  static constexpr size_t kMaxPrefixBytes = 256;
  // The bytes ReadWrappedLine reads.
  static constexpr ptrdiff_t kWrappedWindowBytes =
      kMaxPrefixBytes + kLineHeadReadable;

  // Reads the line at `p` when it is a prefix and a common-format line whose
  // record the line-head parser takes from its first bytes, as the record
  // parser would take it from the common line alone; returns the line feed
  // that ends it. Returns null, having read nothing, for any other line.
  // REQUIRES: kWrappedWindowBytes bytes readable at `p`; a line feed in
  // [p, end).
  const char* ReadWrappedLine(const char* p, const char* end) {
    const size_t start = reader_->CommonStart({p, kMaxPrefixBytes});
    if (start >= kMaxPrefixBytes) return nullptr;
    // The lines gathered for the record parser come first.
    ParseCommon();
    const char* const line_feed = line_head_(state_, p + start, end);
    if (line_feed != nullptr) Keep();
    return line_feed;
  }

  // Reads one line of the log, as the scan cuts it.
  void ReadLine(std::string_view line) {
    if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
    if (line.ends_with('\r')) line.remove_suffix(1);
    formats::LineRecord record;
    std::string_view common;
    const formats::LineKind kind =
        line.empty() ? formats::LineKind::kNotInFormat
                     : reader_->ReadCommon(line, common, record);
    if (kind == formats::LineKind::kNotInFormat) ++batch_->not_in_format;
    if (kind != formats::LineKind::kRecord) return;
    if (!common.empty()) {
      common_.append(common).push_back('\n');
      common_ends_.push_back(common_.size());
      common_lines_.push_back(line);
      if (state_.FullRecords) {
        common_vhosts_.append(record.vhost);
        common_vhost_ends_.push_back(common_vhosts_.size());
      }
      return;
    }
    ParseCommon();
    KeepFields(record);
  }

  // Keeps the record of `record`'s fields, as the record parser makes it.
  void KeepFields(const formats::LineRecord& record) {
    StoreLineRecord(state_, record);
    Keep();
  }

  // Parses the common-format lines gathered since the last call. Each must
  // give one record, ending at its own line feed; when one does not (it
  // lacks a part of the line, and the parser read on into the next), the
  // lines are read again one by one by the format's reader.
  void ParseCommon() {
    if (common_.empty()) return;
    const HandedRecords::Mark before = batch_->records.Here();
    const bool turned_away = turned_away_;
    const int64_t left_out = batch_->left_out;
    parsed_ = 0;
    lost_ = false;
    state_.ParseState = 0;
    state_.AnonymisedFormat = 0;
    FastFeeder feeder(state_);
    feeder_ = &feeder;
    feeder.FeedPlain(common_);
    feeder_ = nullptr;
    if (lost_ || parsed_ != common_ends_.size() || state_.ParseState != 0) {
      batch_->records.BackTo(before);
      turned_away_ = turned_away;
      batch_->left_out = left_out;
      for (const std::string_view line : common_lines_) {
        formats::LineRecord record;
        const formats::LineKind kind = reader_->Read(line, record);
        if (kind == formats::LineKind::kRecord) KeepFields(record);
        if (kind == formats::LineKind::kNotInFormat) ++batch_->not_in_format;
      }
    }
    common_.clear();
    common_ends_.clear();
    common_lines_.clear();
    common_vhosts_.clear();
    common_vhost_ends_.clear();
  }

  // The record action of the parse of the common-format lines.
  static void KeepParsed(ProgramState& base) {
    BatchReader& self = static_cast<State&>(base).reader;
    if (self.lost_) return;
    if (self.parsed_ >= self.common_ends_.size() ||
        self.feeder_->LastRecordEnd() !=
            static_cast<int64_t>(self.common_ends_[self.parsed_])) {
      self.lost_ = true;
      return;
    }
    if (base.FullRecords) {
      // The wrapper's virtual host, beside the fields of the line it wraps.
      const size_t from =
          self.parsed_ == 0 ? 0 : self.common_vhost_ends_[self.parsed_ - 1];
      base.RecordFields.vhost.assign(
          self.common_vhosts_, from,
          self.common_vhost_ends_[self.parsed_] - from);
    }
    ++self.parsed_;
    self.Keep();
  }

  // Keeps the record in state_ in the batch, unless the chooser leaves it
  // out or the filter drops it.
  void Keep() {
    if (chooser_ != nullptr && !chooser_->Chooses(state_)) {
      ++batch_->left_out;
      return;
    }
    if (filter_ != nullptr) {
      const bool turned_away = !filter_(command_, state_);
      const bool dropped = turned_away && turned_away_;
      turned_away_ = turned_away;
      if (dropped) return;
    }
    batch_->records.Keep(state_);
  }

  std::unique_ptr<formats::LineReader> reader_;
  // The parser of the records of wrapped common lines from their first
  // bytes: null unless the format wraps common lines and the processor has
  // the parser.
  const LineHeadParser line_head_;
  State state_;  // where the records are made
  const ProgramState& command_;
  const RecordFilter filter_;
  // This thread's chooser of the scan's records; null without one.
  std::shared_ptr<select::RecordChooser> chooser_;
  Batch* batch_ = nullptr;
  bool turned_away_ = false;  // the filter turned the last record away
  // The common-format lines not parsed yet, each with a line feed; where
  // each ends in it; and the log's lines they lie in.
  std::string common_;
  std::vector<size_t> common_ends_;
  std::vector<std::string_view> common_lines_;
  // Where FullRecords is set: the virtual hosts their wrappers name, one
  // after the other, and where each ends.
  std::string common_vhosts_;
  std::vector<size_t> common_vhost_ends_;
  // The parse of common_: the feeder, the records it gave, and whether one
  // did not end at its line's end.
  const FastFeeder* feeder_ = nullptr;
  size_t parsed_ = 0;
  bool lost_ = false;
};

// The reading on threads of their own, a few batches ahead of the record
// actions, so that reading the lines and the actions share the cores. The
// threads take the pieces in turn and read the lines of each with a reader
// of their own; the scan takes the batches in the log's order.
class ReadingAhead {
 public:
  // `threads`: how many read. The pieces are those of `placed` when it is
  // given, otherwise of `pieces`.
  ReadingAhead(PieceReading& pieces, PlacedPieces* placed,
               const formats::FormatEntry& entry,
               const ReaderFactory& make_reader, const ProgramState& command,
               int threads)
      : pieces_(pieces), placed_(placed) {
    for (int i = 0; i < threads; ++i) {
      readers_.push_back(
          std::make_unique<BatchReader>(entry, make_reader, command));
    }
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] { Run(*readers_[i]); });
    }
  }
  // Stops the threads after the batch each is on, also when a record action
  // ended the scan early.
  ~ReadingAhead() {
    batches_.Stop();
    for (std::thread& thread : threads_) thread.join();
  }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;

  // The next batch, once read. REQUIRES: the one before was not the last.
  const Batch& Take() { return batches_.Take(); }

  // Gives the batch taken back.
  void Release() { batches_.Release(); }

 private:
  // Twice the reading threads: each has a batch to fill while the scan
  // hands on the records of the others.
  static constexpr uint64_t kBatches = 8;

  void Run(BatchReader& reader) {
    for (;;) {
      std::optional<uint64_t> n;
      {
        // One thread at a time claims and fills, so that the pieces come in
        // order.
        std::lock_guard reading(reading_);
        n = batches_.Claim();
        if (!n) return;
        if (placed_ != nullptr) {
          placed_->Claim(batches_.At(*n));
        } else {
          pieces_.Fill(batches_.At(*n));
        }
        if (batches_.At(*n).last) batches_.Close();
      }
      if (placed_ != nullptr) placed_->Load(batches_.At(*n));
      reader.Read(batches_.At(*n));
      batches_.Publish(*n);
    }
  }

  PieceReading& pieces_;
  PlacedPieces* const placed_;
  std::vector<std::unique_ptr<BatchReader>> readers_;
  std::mutex reading_;
  BoundedRing<Batch, kBatches> batches_;
  std::vector<std::thread> threads_;  // last: they start once the rest is
                                      // ready
};

// Logs from this size on are read on threads of their own; a smaller one is
// over before they would help.
constexpr int64_t kReadAheadFrom = 4 * static_cast<int64_t>(kPieceBytes);

// The threads that read a log. Reading the lines costs more than the record
// actions, so four read while the scan hands the records on: with two, the
// long lines of a load balancer's log (twice the bytes of the same requests
// in the common format) took four times as long as the native scan.
constexpr int kReadingThreads = 4;

}  // namespace

bool ScanFormattedLog(ProgramState& state, formats::LogFormat format,
                      ReadAction between_reads) {
  const formats::FormatEntry& entry = formats::EntryOf(format);
  return ScanFormattedLog(state, entry, entry.make_reader, between_reads);
}

bool ScanFormattedLog(ProgramState& state, const formats::FormatEntry& entry,
                      const ReaderFactory& make_reader,
                      ReadAction between_reads) {
  const int64_t length = LogFile(state).Length();
  const bool length_known = length != InputFile::kUnknownLength;
  PieceReading pieces(LogFile(state), length, entry.state_lines);
  int64_t read = 0;
  int64_t not_in_format = 0;
  // Hands on one batch; returns whether another follows.
  state.BytesFed = 0;
  const auto dispatch = [&](const Batch& batch) {
    read += static_cast<int64_t>(batch.got);
    not_in_format += batch.not_in_format;
    state.RecordsLeftOut += batch.left_out;
    batch.records.Dispatch(state);
    if (batch.short_read) {
      LogFile(state).ContinueAfter(batch.short_at, true, batch.error);
      return false;
    }
    if (batch.last) return false;
    state.BytesFed = read;
    if (between_reads != nullptr) between_reads(state);
    return true;
  };
  if ((!length_known || length >= kReadAheadFrom) && cores::UsableCores() > 1) {
    // A plain log's pieces are read at their places, when no state line
    // runs from one into the next.
    std::optional<PlacedPieces> placed;
    if (length_known && entry.state_lines.empty() &&
        LogFile(state).PlainDescriptor() >= 0) {
      placed.emplace(LogFile(state), length);
    }
    ReadingAhead ahead(pieces, placed ? &*placed : nullptr, entry, make_reader,
                       state, kReadingThreads);
    for (bool more = true; more; ahead.Release()) more = dispatch(ahead.Take());
    if (placed && !LogFile(state).Failed()) LogFile(state).ContinueAfter(read);
  } else {
    BatchReader reader(entry, make_reader, state);
    Batch batch;
    do {
      pieces.Fill(batch);
      reader.Read(batch);
    } while (dispatch(batch));
  }
  if (not_in_format > 0) {
    state.LinesNotInFormat[std::string(entry.name)] += not_in_format;
  }
  state.FileLength = length_known ? length : read;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  state.BlockStart = read / kBlockBytes * kBlockBytes + 1;
  if (LogFile(state).Failed()) return false;
  return LogFile(state).FinishPass();
}

}  // namespace la::scanner_internal
