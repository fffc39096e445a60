// Records made on one thread and handed to the record action on another:
// the parse ahead of a plain log's chunk and the format scan's batches keep
// the records they parse here, and the scan hands them on in order. Each
// record's fields lie one after the other in one text; its flags are packed
// into a byte. Records kept with every field (FullRecords) may instead
// leave their texts where they lie in the chunk parsed (KeepInChunk).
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

  // The chunk whose bytes KeepInChunk leaves texts in; the records kept
  // then read their texts there, so its bytes are to stay as they are while
  // the records do. Clear forgets it.
  void SetChunk(std::string_view chunk) { chunk_ = chunk; }

  // Keeps a record with its RecordFields, as Keep keeps a state whose
  // fields and flags `record` gives (its client_hash aside, which is made
  // here): each of its texts that lies within the chunk given to SetChunk
  // is kept where it lies, the others are copied. `span`: the bytes of the
  // chunk that hold its texts there, for TextsOf.
  // REQUIRES: every record kept until Clear is kept with its RecordFields.
  struct View;
  void KeepInChunk(const View& record, std::string_view span);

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
  // The four fields of record `i` that Read gives first (address, host,
  // time and path), without reading the rest of its details: for a look
  // along the page views that needs only them.
  // REQUIRES: i < size().
  struct Fields {
    std::string_view address, host, time, path;
  };
  void ReadFields(size_t i, Fields& fields) const {
    if (!details_.empty()) {
      const Details& details = details_[i];
      fields.address = DetailText(details, 0);
      fields.host = DetailText(details, 1);
      fields.time = DetailText(details, 2);
      fields.path = DetailText(details, 3);
      return;
    }
    const Record& record = records_[i];
    const char* at = text_.data() + record.text_at;
    fields.address = std::string_view(at, record.address_size);
    at += record.address_size;
    fields.host = std::string_view(at, record.host_size);
    at += record.host_size;
    fields.time = std::string_view(at, record.time_size);
    at += record.time_size;
    fields.path = std::string_view(at, record.path_size);
  }
  // Bytes that hold the texts of record `i` (to fetch them early): those
  // of its texts one after the other, or for a record kept in its chunk,
  // its bytes there.
  // REQUIRES: i < size().
  // For a record kept with its RecordFields, its own entries here are
  // fetched early too, for Read.
  std::string_view TextsOf(size_t i) const {
    if (!details_.empty()) {
      const char* const details = reinterpret_cast<const char*>(&details_[i]);
      __builtin_prefetch(details);
      __builtin_prefetch(details + sizeof(Details) - 1);
      const Span& span = spans_[i];
      return {(span.in_chunk ? chunk_.data() : text_.data()) + span.at,
              span.size};
    }
    const size_t end =
        i + 1 < records_.size() ? records_[i + 1].text_at : text_used_;
    return std::string_view(text_).substr(records_[i].text_at,
                                          end - records_[i].text_at);
  }
  // The client_hash of record `i`, as Read gives it.
  uint64_t ClientHashOf(size_t i) const {
    return client_hashes_.empty() ? 0 : client_hashes_[i];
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
  // Where a text of a record kept with its RecordFields lies: `size` bytes
  // from `at` in the chunk or in text_.
  // Left unset when made: KeepDetails sets every one (see Details).
  struct Place {
    uint32_t at;
    uint32_t size;
  };
  // The texts of a record kept with its RecordFields, in the order of View.
  static constexpr int kTexts = 10;
  // A record kept with its RecordFields: where each of its texts lies, its
  // numbers and its flags (those of records_ too), all that Read reads.
  // The record's four sizes in records_ are unused. Made with its fields
  // unset, as KeepDetails sets every one: clearing them first, once a
  // record, costs more than the rest of the keeping.
  struct Details {
    Details() {}  // NOLINT: leaves the fields unset on purpose
    Place texts[kTexts];
    int64_t size;
    int status;
    uint16_t in_chunk;  // bit t: texts[t] lies in the chunk
    uint8_t flags;
  };
  // What TextsOf gives for a record kept with its RecordFields: `size`
  // bytes from `at` in the chunk or in text_.
  struct Span {
    uint32_t at = 0;
    uint32_t size = 0;
    bool in_chunk = false;
  };
  // Keeps `record`'s details; `texts` point to its texts in the order of
  // View, `span` the bytes of the chunk that hold them (empty when none
  // do), `flags` its flags as records_ holds them.
  void KeepDetails(const View& record, const std::string_view* const* texts,
                   std::string_view span, uint8_t flags);
  // Room for `bytes` more bytes of texts: where they go, at the end of
  // those kept.
  char* Room(size_t bytes);
  // Text `t` of a record kept with its details, where it lies: in the
  // chunk or among the texts kept.
  std::string_view DetailText(const Details& details, int t) const {
    const char* base =
        (details.in_chunk & (1u << t)) != 0 ? chunk_.data() : text_.data();
    return std::string_view(base + details.texts[t].at, details.texts[t].size);
  }

  // The records' texts are text_'s first text_used_ bytes; the rest is room
  // for more, written in place without a check of each field's append.
  std::string text_;
  size_t text_used_ = 0;
  std::string_view chunk_;
  std::vector<Record> records_;
  std::vector<uint32_t> page_views_;
  // One for each record when the records were kept with their RecordFields;
  // empty otherwise.
  std::vector<Details> details_;
  // The client_hash of each record kept with its RecordFields, apart from
  // the rest, so that a look along them to share the records out reads
  // only them.
  std::vector<uint64_t> client_hashes_;
  std::vector<Span> spans_;
};

}  // namespace la::scanner_internal
