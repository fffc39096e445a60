/*
 * Turns one log line at a time into the record held in state_. A native line runs byte by byte
 * through ParseLogChar, while a line of another format goes to reader_, whose result
 * StoreLineRecord turns into the same fields and flags. When Read returns kNone or kOwn, the
 * fields of the last record stay in place. AnonymisedFormat carries over between native lines, so
 * they must come in log order.
 */
#include "scanner/line_records.h"

#include <cstring>

#include "scanner/fast_feeder.h"
#include "scanner/path_bits.h"
#include "scanner/record_steps.h"
#include "scanner/scanner.h"

namespace la {

namespace {

// The record action of a native line: notes that the line gave a record.
struct LineState : ProgramState {
  bool* dispatched = nullptr;
};
// The downcast holds because Read installs this action only on a LineState.
void NoteRecord(ProgramState& state) {
  *static_cast<LineState&>(state).dispatched = true;
}

}  // namespace

LineRecords::LineRecords(formats::LogFormat format, bool full_records)
    : native_(format == formats::LogFormat::kNative) {
  state_.FullRecords = full_records;
  if (!native_) {
    reader_ = formats::EntryOf(format).make_reader();
    reader_->ReadDetails(full_records);
  }
}

LineRecords::~LineRecords() = default;

LineRecords::Kind LineRecords::Read(std::string_view line) {
  if (line.size() > formats::kMaxLineBytes) {
    line = line.substr(0, formats::kMaxLineBytes);
  }
  if (native_) {
    // The anonymised format is known from its first line on.
    if (line.starts_with(scanner_internal::kAnonMarker)) {
      state_.AnonymisedFormat = 1;
    }
    // A fresh parser state for each line keeps an unfinished record from running on into the next.
    LineState parse;
    parse.FullRecords = state_.FullRecords;
    parse.AnonymisedFormat = state_.AnonymisedFormat;
    bool dispatched = false;
    parse.dispatched = &dispatched;
    parse.Action = NoteRecord;
    for (const char c : line) {
      parse.CurrentChar = static_cast<unsigned char>(c);
      ParseLogChar(parse);
    }
    // The caller has stripped the line feed, so the parser gets one here, even after a line cut to
    // kMaxLineBytes.
    parse.CurrentChar = '\n';
    ParseLogChar(parse);
    if (!dispatched) return Kind::kNone;
    state_.RecordAddress = std::move(parse.RecordAddress);
    state_.RecordHost = std::move(parse.RecordHost);
    state_.RecordTime = std::move(parse.RecordTime);
    state_.RecordPath = std::move(parse.RecordPath);
    state_.RecordFields = std::move(parse.RecordFields);
    state_.FirstTokenAnonymised = parse.FirstTokenAnonymised;
    state_.HtmFlag = parse.HtmFlag;
    state_.TxtFlag = parse.TxtFlag;
    state_.MediaFlag = parse.MediaFlag;
    state_.RobotsFlag = parse.RobotsFlag;
    return Kind::kRecord;
  }
  // Done before the empty test, so that a lone carriage return gives kNone.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return Kind::kNone;
  // The zeros lie past the end of the view given to the reader, so they do not count as line text.
  padded_.assign(line).append(formats::kLinePadding, '\0');
  formats::LineRecord record;
  const formats::LineKind kind =
      reader_->Read(std::string_view(padded_.data(), line.size()), record);
  if (kind == formats::LineKind::kOwn) return Kind::kOwn;
  if (kind != formats::LineKind::kRecord) return Kind::kNone;
  scanner_internal::StoreLineRecord(state_, record);
  return Kind::kRecord;
}

namespace scanner_internal {

void StoreLineRecord(ProgramState& state, const formats::LineRecord& record) {
  ClearRecordFields(state);
  DecidePlainToken(state, record.token.substr(0, kMaxFieldBytes));
  state.RecordTime.assign(record.time.substr(0, kMaxFieldBytes));
  // The cut comes before classification, so a path cut right after ".ht" gets no bit for ".htm".
  const std::string_view path = record.path.substr(0, kMaxFieldBytes);
  state.RecordPath.assign(path);
  CompleteClassifiedPath(state, PathBits(path));
  // Of these texts only the target is cut here.
  if (state.FullRecords) {
    RecordDetails& fields = state.RecordFields;
    fields.target.assign(path);
    fields.method.assign(record.method);
    fields.protocol.assign(record.protocol);
    fields.status = record.status;
    fields.size = record.size;
    fields.referrer.assign(record.referrer);
    fields.agent.assign(record.agent);
    fields.vhost.assign(record.vhost);
  }
}

}  // namespace scanner_internal

}  // namespace la
