// Records made on one thread and handed to the record action on another:
// the parse ahead of a plain log's chunk and the format scan's batches keep
// the records they parse here, and the scan hands them on in order. Each
// record's fields lie one after the other in one text; its flags are packed
// into a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/program_state.h"

namespace la::scanner_internal {

class HandedRecords {
 public:
  // Drops every record kept.
  void Clear();

  // Keeps the record in `state`: its four fields, its classification flags,
  // whether its first token is anonymised and the "anon-" flag; where
  // state.FullRecords is set, its RecordFields too, and the hash of its
  // client (ClientHash).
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
  Mark Here() const { return {records_.size(), text_used_}; }
  // Drops the records kept after `mark`.
  void BackTo(Mark mark);

  // The hash of a record's client, its first token's address and host parts
  // joined by a space (one part alone where the other is empty), as
  // figures::HashText gives it: the threads a command counts records on
  // may share them out by it.
  static uint64_t ClientHash(std::string_view address, std::string_view host);

  // How many records are kept.
  size_t size() const { return records_.size(); }
  // The "anon-" flag Dispatch leaves in the state: the last record's, or
  // `before` when no record is kept.
  int AnonymisedFormatAfter(int before) const;

  // A record kept, its texts where they lie among the records kept (valid
  // while these records stay as they are): its fields and flags as Dispatch
  // would set them; RecordFields' texts and numbers are empty and 0 for
  // records kept without them.
  struct View {
    std::string_view address, host, time, path;
    std::string_view target, method, protocol, referrer, agent, vhost;
    int status = 0;
    int64_t size = 0;
    uint64_t client_hash = 0;
    bool htm = false;
    bool txt = false;
    bool media = false;
    bool robots = false;
    bool first_token_anonymised = false;
    int anonymised_format = 0;
  };
  // Sets `view` to record `i`, without copying its texts.
  // REQUIRES: i < size().
  void Read(size_t i, View& view) const;
  // The texts of record `i`, one after the other (to fetch them early).
  // REQUIRES: i < size().
  std::string_view TextsOf(size_t i) const {
    const size_t end =
        i + 1 < records_.size() ? records_[i + 1].text_at : text_used_;
    return std::string_view(text_).substr(records_[i].text_at,
                                          end - records_[i].text_at);
  }
  // The client_hash of record `i`, as Read gives it.
  uint64_t ClientHashOf(size_t i) const {
    return details_.empty() ? 0 : details_[i].client_hash;
  }
  // The numbers of the records kept with HtmFlag set, ascending.
  const std::vector<uint32_t>& PageViews() const { return page_views_; }

 private:
  struct Record {
    uint32_t address_size = 0;
    uint32_t host_size = 0;
    uint32_t time_size = 0;
    uint32_t path_size = 0;
    uint32_t text_at = 0;  // where its texts begin in text_
    uint8_t flags = 0;     // the kFlag... bits of handed_records.cpp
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
    uint64_t client_hash = 0;
  };
  // Room for `bytes` more bytes of texts: where they go, at the end of
  // those kept.
  char* Room(size_t bytes);

  // The records' texts are text_'s first text_used_ bytes; the rest is room
  // for more, written in place without a check of each field's append.
  std::string text_;
  size_t text_used_ = 0;
  std::vector<Record> records_;
  std::vector<uint32_t> page_views_;
  // One for each record when the records were kept with their RecordFields;
  // empty otherwise.
  std::vector<Details> details_;
};

}  // namespace la::scanner_internal
