// Records made on one thread and handed to the record action on another:
// the parse ahead of a plain log's chunk and the format scan's batches keep
// the records they parse here, and the scan hands them on in order. Each
// record's fields lie one after the other in one text; its flags are packed
// into a byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/program_state.h"

namespace la::scanner_internal {

class HandedRecords {
 public:
  // Drops every record kept.
  void Clear();

  // Keeps the record in `state`: its four fields, its classification flags,
  // whether its first token is anonymised and the "anon-" flag; where
  // state.FullRecords is set, its RecordFields too.
  // REQUIRES: FullRecords is the same for every record kept until Clear.
  void Keep(const ProgramState& state);

  // Hands each record kept to state.Action in turn, with the fields and
  // flags it had when kept (RecordFields where they were kept), as the
  // parser hands on a complete record. The records were kept chosen: the
  // state's Chooser does not test them again.
  void Dispatch(ProgramState& state) const;

  // A place among the records kept, to go back to.
  struct Mark {
    size_t records = 0;
    size_t text = 0;
  };
  // The place after the records kept so far.
  Mark Here() const { return {records_.size(), text_.size()}; }
  // Drops the records kept after `mark`.
  void BackTo(Mark mark);

 private:
  struct Record {
    uint32_t address_size = 0;
    uint32_t host_size = 0;
    uint32_t time_size = 0;
    uint32_t path_size = 0;
    uint8_t flags = 0;  // the kFlag... bits of handed_records.cpp
  };
  // The RecordFields of a record kept with them: the sizes of its texts,
  // which follow its four fields in text_, and its numbers.
  struct Details {
    uint32_t target_size = 0;
    uint32_t method_size = 0;
    uint32_t protocol_size = 0;
    uint32_t referrer_size = 0;
    uint32_t agent_size = 0;
    uint32_t vhost_size = 0;
    int status = 0;
    int64_t size = 0;
  };
  std::string text_;
  std::vector<Record> records_;
  // One for each record when the records were kept with their RecordFields;
  // empty otherwise.
  std::vector<Details> details_;
};

}  // namespace la::scanner_internal
