// The record of one line at a time, as the scan makes it: for a command
// that judges a log's lines one by one (the clean's copy of the chosen
// records) rather than scanning it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/log_format.h"
#include "state/program_state.h"

namespace la {

class LineRecords {
 public:
  // Reads lines of a log in `format`; with `full_records`, RecordFields too.
  LineRecords(formats::LogFormat format, bool full_records);
  ~LineRecords();
  LineRecords(const LineRecords&) = delete;
  LineRecords& operator=(const LineRecords&) = delete;

  // What a line is: the record of `Record()`, a line its format writes
  // besides its records (a W3C directive), or neither.
  enum class Kind { kRecord, kOwn, kNone };

  // Reads the next line of the log, `line` without its line feed, into
  // Record(): its four fields and flags as the scan makes them, where the
  // line is the whole record (a native line whose record would run on into
  // the next line, having no "[", "]" or path, is no record here).
  Kind Read(std::string_view line);

  // The state holding the last record read.
  const ProgramState& Record() const { return state_; }

 private:
  ProgramState state_;
  bool native_ = true;
  std::unique_ptr<formats::LineReader> reader_;
  std::string padded_;  // a line and the padding the reader needs
};

namespace scanner_internal {

// Sets the state's record from a line reader's `record`, as the record
// parser would make it from the equivalent common-format line: its four
// fields (each cut to kMaxFieldBytes) and classification flags and, where
// state.FullRecords is set, its RecordFields.
void StoreLineRecord(ProgramState& state, const formats::LineRecord& record);

}  // namespace scanner_internal

}  // namespace la
