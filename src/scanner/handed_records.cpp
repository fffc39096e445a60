/*
 * Packs parsed records into parallel vectors plus one growing text buffer, and gives them back
 * either as views or by replaying them into a ProgramState. There are two layouts: four sizes with
 * texts lying back to back, or a details entry that places each of ten texts in the chunk or in
 * the buffer. Whether details_ is empty decides which layout the reading code follows, so the two
 * can't be mixed. Entry i of each per-record vector belongs to record i. Places are stored as
 * offsets, which stay good when the buffer grows and moves.
 */
#include "scanner/handed_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "figures/text_ids.h"
#include "scanner/scanner.h"

namespace la::scanner_internal {
namespace {

// The flags of a record, one bit each.
constexpr uint8_t kFlagHtm = 1;
constexpr uint8_t kFlagTxt = 2;
constexpr uint8_t kFlagMedia = 4;
constexpr uint8_t kFlagRobots = 8;
constexpr uint8_t kFlagFirstTokenAnonymised = 16;
constexpr uint8_t kFlagAnonymisedFormat = 32;

// Sets `field` to the `size` bytes of `text` at `at`, and moves `at` past
// them.
void SetField(std::string& field, const std::string& text, size_t& at,
              uint32_t size) {
  field.assign(text.data() + at, size);
  at += size;
}

// Copies `field` to `to`, and moves `to` past it. An empty field may have
// no bytes at all to point at.
void Put(char*& to, std::string_view field) {
  if (field.empty()) return;
  std::memcpy(to, field.data(), field.size());
  to += field.size();
}

// The places of a record's texts in the order of HandedRecords::View. Each
// text is then read as its two halves, pointer and size, as they were
// stored: a text copied whole would be loaded from the two halves just
// stored apart, which the processor cannot forward from its stores.
std::array<const std::string_view*, 10> TextsOfView(
    const HandedRecords::View& v) {
  // This order is fixed by position: KeepDetails numbers the texts by it and Read takes them back
  // as 0 to 9, so a change here needs the same change there.
  return {&v.address, &v.host,     &v.time,     &v.path,  &v.target,
          &v.method,  &v.protocol, &v.referrer, &v.agent, &v.vhost};
}

// The flags of a record kept as `view` gives them.
uint8_t FlagsOf(const HandedRecords::View& view) {
  // A page view whose first token is anonymised gives 1 | 16 = 17. Any nonzero anonymised_format
  // becomes one bit, and so reads back as 1.
  return static_cast<uint8_t>(
      (view.htm ? kFlagHtm : 0) | (view.txt ? kFlagTxt : 0) |
      (view.media ? kFlagMedia : 0) | (view.robots ? kFlagRobots : 0) |
      (view.first_token_anonymised ? kFlagFirstTokenAnonymised : 0) |
      (view.anonymised_format ? kFlagAnonymisedFormat : 0));
}

}  // namespace

// Setting text_used_ to 0 leaves text_ at its size, so the next records are written into the room
// already made.
void HandedRecords::Clear() {
  text_used_ = 0;
  chunk_ = {};
  records_.clear();
  details_.clear();
  client_hashes_.clear();
  spans_.clear();
  page_views_.clear();
}

void HandedRecords::BackTo(Mark mark) {
  text_used_ = mark.text;
  records_.resize(mark.records);
  // Records kept without details must leave these vectors empty: resizing them here would add
  // entries and switch the readers to the other layout.
  if (!details_.empty()) {
    details_.resize(mark.records);
    client_hashes_.resize(mark.records);
    spans_.resize(mark.records);
  }
  // The numbers ascend, so those to drop are all at the end: with {0, 2} and a mark after one
  // record, 2 goes and 0 stays.
  while (!page_views_.empty() && page_views_.back() >= mark.records) {
    page_views_.pop_back();
  }
}

void HandedRecords::Keep(const ProgramState& s) {
  Record record;
  record.address_size = static_cast<uint32_t>(s.RecordAddress.size());
  record.host_size = static_cast<uint32_t>(s.RecordHost.size());
  record.time_size = static_cast<uint32_t>(s.RecordTime.size());
  record.path_size = static_cast<uint32_t>(s.RecordPath.size());
  record.flags = (s.HtmFlag ? kFlagHtm : 0) | (s.TxtFlag ? kFlagTxt : 0) |
                 (s.MediaFlag ? kFlagMedia : 0) |
                 (s.RobotsFlag ? kFlagRobots : 0) |
                 (s.FirstTokenAnonymised ? kFlagFirstTokenAnonymised : 0) |
                 (s.AnonymisedFormat ? kFlagAnonymisedFormat : 0);
  // Taken before Room moves text_used_ on, so it is where this record's first text will go.
  record.text_at = static_cast<uint32_t>(text_used_);
  // The size before the push_back below is the number this record is about to get.
  if (s.HtmFlag) page_views_.push_back(static_cast<uint32_t>(records_.size()));
  records_.push_back(record);
  if (!s.FullRecords) {
    // One call makes room for all four texts, so the buffer can't move between the Puts. Their
    // order is the one in which Dispatch and Read cut the texts apart again.
    char* to = Room(s.RecordAddress.size() + s.RecordHost.size() +
                    s.RecordTime.size() + s.RecordPath.size());
    Put(to, s.RecordAddress);
    Put(to, s.RecordHost);
    Put(to, s.RecordTime);
    Put(to, s.RecordPath);
    return;
  }
  const RecordDetails& fields = s.RecordFields;
  View view;
  view.address = s.RecordAddress;
  view.host = s.RecordHost;
  view.time = s.RecordTime;
  view.path = s.RecordPath;
  view.target = fields.target;
  view.method = fields.method;
  view.protocol = fields.protocol;
  view.referrer = fields.referrer;
  view.agent = fields.agent;
  view.vhost = fields.vhost;
  view.status = fields.status;
  view.size = fields.size;
  // The array of pointers is a temporary that lives until this call returns, and it points into
  // `view`, so KeepDetails must not hold on to it. With no span given, TextsOf gets the copied
  // bytes.
  KeepDetails(view, TextsOfView(view).data(), {}, record.flags);
}

void HandedRecords::KeepInChunk(const View& view, std::string_view span) {
  Record record;
  record.flags = FlagsOf(view);
  record.text_at = static_cast<uint32_t>(text_used_);
  if (view.htm) page_views_.push_back(static_cast<uint32_t>(records_.size()));
  // The four sizes stay 0, since the details hold them; the entry still counts for size() and
  // carries the flags that Dispatch reads.
  records_.push_back(record);
  KeepDetails(view, TextsOfView(view).data(), span, record.flags);
}

void HandedRecords::KeepDetails(const View& view,
                                const std::string_view* const* texts,
                                std::string_view span, uint8_t flags) {
  // The reference stays good because nothing more is added to details_ before the function ends.
  Details& details = details_.emplace_back();
  details.flags = flags;
  details.status = view.status;
  details.size = view.size;
  client_hashes_.push_back(ClientHash(view.address, view.host));
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(chunk_.data());
  const size_t chunk_size = chunk_.size();
  // The texts outside the chunk are copied, one after the other, from the
  // end of those kept so far.
  const size_t copied_at = text_used_;
  size_t copied = 0;
  uint16_t in_chunk = 0;
  for (int t = 0; t < kTexts; ++t) {
    const char* const data = texts[t]->data();
    const size_t size = texts[t]->size();
    // Wraps around to a large number for a text before the chunk.
    const uintptr_t at = reinterpret_cast<uintptr_t>(data) - chunk;
    details.texts[t].size = static_cast<uint32_t>(size);
    // The second test compares with what is left of the chunk, so no sum can overflow. In a chunk
    // of 100 bytes, a text of 5 at offset 95 stays there, while one of 6 is copied. With no chunk
    // set, chunk_size is 0 and each text is copied.
    if (at < chunk_size && size <= chunk_size - at) {
      in_chunk |= static_cast<uint16_t>(1u << t);
      details.texts[t].at = static_cast<uint32_t>(at);
    } else {
      // The place is worked out before any byte is copied: copied texts of 9, 0 and 26 bytes get
      // offsets 0, 9 and 9 from copied_at.
      details.texts[t].at = static_cast<uint32_t>(copied_at + copied);
      copied += size;
    }
  }
  details.in_chunk = in_chunk;
  if (copied > 0) {
    char* to = Room(copied);
    // Goes through the texts in the same order as the loop above, so each lands at the offset
    // already noted for it.
    for (int t = 0; t < kTexts; ++t) {
      if ((in_chunk & (1u << t)) == 0) Put(to, *texts[t]);
    }
  }
  const uintptr_t span_at = reinterpret_cast<uintptr_t>(span.data()) - chunk;
  if (!span.empty() && span_at < chunk_size &&
      span.size() <= chunk_size - span_at) {
    spans_.push_back({static_cast<uint32_t>(span_at),
                      static_cast<uint32_t>(span.size()), true});
  } else {
    spans_.push_back({static_cast<uint32_t>(copied_at),
                      static_cast<uint32_t>(copied), false});
  }
}

void HandedRecords::Dispatch(ProgramState& state) const {
  // Runs on through text_ from record to record, which works because texts without details lie in
  // record order with no gaps. It is unused when there are details.
  size_t at = 0;
  const bool with_details = !details_.empty();
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    if (with_details) {
      View view;
      Read(i, view);
      RecordDetails& fields = state.RecordFields;
      state.RecordAddress.assign(view.address);
      state.RecordHost.assign(view.host);
      state.RecordTime.assign(view.time);
      state.RecordPath.assign(view.path);
      fields.target.assign(view.target);
      fields.method.assign(view.method);
      fields.protocol.assign(view.protocol);
      fields.referrer.assign(view.referrer);
      fields.agent.assign(view.agent);
      fields.vhost.assign(view.vhost);
      fields.status = view.status;
      fields.size = view.size;
    } else {
      SetField(state.RecordAddress, text_, at, record.address_size);
      SetField(state.RecordHost, text_, at, record.host_size);
      SetField(state.RecordTime, text_, at, record.time_size);
      SetField(state.RecordPath, text_, at, record.path_size);
    }
    state.HtmFlag = (record.flags & kFlagHtm) != 0;
    state.TxtFlag = (record.flags & kFlagTxt) != 0;
    state.MediaFlag = (record.flags & kFlagMedia) != 0;
    state.RobotsFlag = (record.flags & kFlagRobots) != 0;
    state.FirstTokenAnonymised =
        (record.flags & kFlagFirstTokenAnonymised) != 0;
    state.AnonymisedFormat = (record.flags & kFlagAnonymisedFormat) ? 1 : 0;
    // Set anew for each record, so that whatever the call below leaves in it does not reach the
    // next one.
    state.ParseState = kRecordComplete;
    DispatchChosenRecord(state);
  }
}

// The pointer is good only until the next call, which may move the buffer. The caller has to fill
// all `bytes`, as they count as used from here on.
char* HandedRecords::Room(size_t bytes) {
  // text_used_ never exceeds text_.size(), so the subtraction can't wrap. With 90 of 100 bytes
  // used, asking for 30 grows the text to max(200, 120) = 200.
  if (text_.size() - text_used_ < bytes) {
    text_.resize(std::max(text_.size() * 2, text_used_ + bytes));
  }
  char* at = text_.data() + text_used_;
  text_used_ += bytes;
  return at;
}

uint64_t HandedRecords::ClientHash(std::string_view address,
                                   std::string_view host) {
  // When both parts are empty this hashes the empty address, so such records share one hash.
  if (host.empty()) return figures::HashText(address);
  if (address.empty()) return figures::HashText(host);
  std::string joined;
  joined.reserve(address.size() + 1 + host.size());
  joined.append(address).append(1, ' ').append(host);
  return figures::HashText(joined);
}

int HandedRecords::AnonymisedFormatAfter(int before) const {
  if (records_.empty()) return before;
  // Reads records_, which holds the flags in both layouts.
  return (records_.back().flags & kFlagAnonymisedFormat) ? 1 : 0;
}

void HandedRecords::Read(size_t i, View& view) const {
  uint8_t flags;
  if (!details_.empty()) {
    const Details& details = details_[i];
    const auto take = [&](int t) { return DetailText(details, t); };
    view.address = take(0);
    view.host = take(1);
    view.time = take(2);
    view.path = take(3);
    view.target = take(4);
    view.method = take(5);
    view.protocol = take(6);
    view.referrer = take(7);
    view.agent = take(8);
    view.vhost = take(9);
    view.status = details.status;
    view.size = details.size;
    view.client_hash = client_hashes_[i];
    flags = details.flags;
  } else {
    const Record& record = records_[i];
    flags = record.flags;
    size_t at = record.text_at;
    const std::string_view text = text_;
    // Each call moves `at` on, so the calls must follow the order of keeping: sizes 9, 0 and 26
    // put the path 35 bytes after text_at.
    const auto take = [&](uint32_t size) {
      const std::string_view field(text.data() + at, size);
      at += size;
      return field;
    };
    view.address = take(record.address_size);
    view.host = take(record.host_size);
    view.time = take(record.time_size);
    view.path = take(record.path_size);
  }
  view.htm = (flags & kFlagHtm) != 0;
  view.txt = (flags & kFlagTxt) != 0;
  view.media = (flags & kFlagMedia) != 0;
  view.robots = (flags & kFlagRobots) != 0;
  view.first_token_anonymised = (flags & kFlagFirstTokenAnonymised) != 0;
  view.anonymised_format = (flags & kFlagAnonymisedFormat) ? 1 : 0;
}

}  // namespace la::scanner_internal
