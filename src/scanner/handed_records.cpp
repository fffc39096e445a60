#include "scanner/handed_records.h"

#include <algorithm>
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

// Copies `field` to `to`, and moves `to` past it.
void Put(char*& to, std::string_view field) {
  std::memcpy(to, field.data(), field.size());
  to += field.size();
}

}  // namespace

void HandedRecords::Clear() {
  text_used_ = 0;
  records_.clear();
  details_.clear();
  page_views_.clear();
}

void HandedRecords::BackTo(Mark mark) {
  text_used_ = mark.text;
  records_.resize(mark.records);
  if (!details_.empty()) details_.resize(mark.records);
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
  record.text_at = static_cast<uint32_t>(text_used_);
  if (s.HtmFlag) page_views_.push_back(static_cast<uint32_t>(records_.size()));
  records_.push_back(record);
  if (!s.FullRecords) {
    char* to = Room(s.RecordAddress.size() + s.RecordHost.size() +
                    s.RecordTime.size() + s.RecordPath.size());
    Put(to, s.RecordAddress);
    Put(to, s.RecordHost);
    Put(to, s.RecordTime);
    Put(to, s.RecordPath);
    return;
  }
  const RecordDetails& fields = s.RecordFields;
  Details details;
  details.target_size = static_cast<uint32_t>(fields.target.size());
  details.method_size = static_cast<uint32_t>(fields.method.size());
  details.protocol_size = static_cast<uint32_t>(fields.protocol.size());
  details.referrer_size = static_cast<uint32_t>(fields.referrer.size());
  details.agent_size = static_cast<uint32_t>(fields.agent.size());
  details.vhost_size = static_cast<uint32_t>(fields.vhost.size());
  details.status = fields.status;
  details.size = fields.size;
  details.client_hash = ClientHash(s.RecordAddress, s.RecordHost);
  char* to =
      Room(s.RecordAddress.size() + s.RecordHost.size() + s.RecordTime.size() +
           s.RecordPath.size() + fields.target.size() + fields.method.size() +
           fields.protocol.size() + fields.referrer.size() +
           fields.agent.size() + fields.vhost.size());
  Put(to, s.RecordAddress);
  Put(to, s.RecordHost);
  Put(to, s.RecordTime);
  Put(to, s.RecordPath);
  Put(to, fields.target);
  Put(to, fields.method);
  Put(to, fields.protocol);
  Put(to, fields.referrer);
  Put(to, fields.agent);
  Put(to, fields.vhost);
  details_.push_back(details);
}

void HandedRecords::Dispatch(ProgramState& state) const {
  size_t at = 0;
  const bool with_details = !details_.empty();
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    SetField(state.RecordAddress, text_, at, record.address_size);
    SetField(state.RecordHost, text_, at, record.host_size);
    SetField(state.RecordTime, text_, at, record.time_size);
    SetField(state.RecordPath, text_, at, record.path_size);
    if (with_details) {
      const Details& details = details_[i];
      RecordDetails& fields = state.RecordFields;
      SetField(fields.target, text_, at, details.target_size);
      SetField(fields.method, text_, at, details.method_size);
      SetField(fields.protocol, text_, at, details.protocol_size);
      SetField(fields.referrer, text_, at, details.referrer_size);
      SetField(fields.agent, text_, at, details.agent_size);
      SetField(fields.vhost, text_, at, details.vhost_size);
      fields.status = details.status;
      fields.size = details.size;
    }
    state.HtmFlag = (record.flags & kFlagHtm) != 0;
    state.TxtFlag = (record.flags & kFlagTxt) != 0;
    state.MediaFlag = (record.flags & kFlagMedia) != 0;
    state.RobotsFlag = (record.flags & kFlagRobots) != 0;
    state.FirstTokenAnonymised =
        (record.flags & kFlagFirstTokenAnonymised) != 0;
    state.AnonymisedFormat = (record.flags & kFlagAnonymisedFormat) ? 1 : 0;
    state.ParseState = kRecordComplete;
    DispatchChosenRecord(state);
  }
}

char* HandedRecords::Room(size_t bytes) {
  if (text_.size() - text_used_ < bytes) {
    text_.resize(std::max(text_.size() * 2, text_used_ + bytes));
  }
  char* at = text_.data() + text_used_;
  text_used_ += bytes;
  return at;
}

uint64_t HandedRecords::ClientHash(std::string_view address,
                                   std::string_view host) {
  if (host.empty()) return figures::HashText(address);
  if (address.empty()) return figures::HashText(host);
  std::string joined;
  joined.reserve(address.size() + 1 + host.size());
  joined.append(address).append(1, ' ').append(host);
  return figures::HashText(joined);
}

int HandedRecords::AnonymisedFormatAfter(int before) const {
  if (records_.empty()) return before;
  return (records_.back().flags & kFlagAnonymisedFormat) ? 1 : 0;
}

void HandedRecords::Read(size_t i, View& view) const {
  size_t at = records_[i].text_at;
  const std::string_view text = text_;
  const auto take = [&](uint32_t size) {
    const std::string_view field(text.data() + at, size);
    at += size;
    return field;
  };
  const Record& record = records_[i];
  view.address = take(record.address_size);
  view.host = take(record.host_size);
  view.time = take(record.time_size);
  view.path = take(record.path_size);
  if (!details_.empty()) {
    const Details& details = details_[i];
    view.target = take(details.target_size);
    view.method = take(details.method_size);
    view.protocol = take(details.protocol_size);
    view.referrer = take(details.referrer_size);
    view.agent = take(details.agent_size);
    view.vhost = take(details.vhost_size);
    view.status = details.status;
    view.size = details.size;
    view.client_hash = details.client_hash;
  }
  view.htm = (record.flags & kFlagHtm) != 0;
  view.txt = (record.flags & kFlagTxt) != 0;
  view.media = (record.flags & kFlagMedia) != 0;
  view.robots = (record.flags & kFlagRobots) != 0;
  view.first_token_anonymised = (record.flags & kFlagFirstTokenAnonymised) != 0;
  view.anonymised_format = (record.flags & kFlagAnonymisedFormat) ? 1 : 0;
}

}  // namespace la::scanner_internal
