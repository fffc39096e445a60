#include "figures/figures_tally.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace la::figures {
namespace {

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` begins with `prefix`, given in lower case, in any case.
bool StartsWithInAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Whether the `size` bytes at `a` and at `b` are the same; a zone's few
// bytes are compared in two loads rather than a call.
bool SameBytes(const char* a, const char* b, size_t size) {
  if (size < 4 || size > 8) return std::memcmp(a, b, size) == 0;
  uint32_t a_head, b_head, a_tail, b_tail;
  std::memcpy(&a_head, a, 4);
  std::memcpy(&b_head, b, 4);
  std::memcpy(&a_tail, a + size - 4, 4);
  std::memcpy(&b_tail, b + size - 4, 4);
  return a_head == b_head && a_tail == b_tail;
}

// The number in the two digits of `text` from `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  // Reads two characters without a bounds check, so the caller must ensure that at + 1 lies within
  // `text`.
  const char tens = text[at], units = text[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
  return (tens - '0') * 10 + (units - '0');
}

// The bytes of `extension`, at most eight, in lower case, as one number.
constexpr uint64_t ExtensionKey(std::string_view extension) {
  uint64_t key = 0;
  for (char c : extension.substr(0, 8)) {
    key = key << 8 | static_cast<unsigned char>(LowerAscii(c));
  }
  return key;
}

// The static extensions' keys in an open-addressing table, made at compile
// time from kStaticExtensions: a path's extension is found in a probe or
// two. 0 is an empty slot (every key begins with a dot).
constexpr size_t kExtensionSlots = 128;
constexpr size_t ExtensionSlotOf(uint64_t key) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 57);
}
constexpr std::array<uint64_t, kExtensionSlots> kExtensionTable = [] {
  static_assert(kStaticExtensions.size() * 2 <= kExtensionSlots);
  std::array<uint64_t, kExtensionSlots> table{};
  for (std::string_view extension : kStaticExtensions) {
    const uint64_t key = ExtensionKey(extension);
    size_t i = ExtensionSlotOf(key);
    while (table[i] != 0 && table[i] != key) i = (i + 1) % kExtensionSlots;
    table[i] = key;
  }
  return table;
}();

// The index of the status class of `code`: 1 to 5 for 1xx to 5xx, 0 for
// any other code.
size_t StatusClass(int code) {
  return code >= 100 && code <= 599 ? static_cast<size_t>(code / 100) : 0;
}

// One entry of a list, gathered from the tallies of one or more parts of a
// log: its text (or code), its count (and views, for a host) over all the
// parts, and where it was first counted: the place of that record, and the
// part and the id the part gave it.
struct Entry {
  std::string_view text;
  int code = 0;
  int64_t count = 0;
  int64_t views = 0;
  uint64_t place = 0;
  size_t part = 0;
  uint32_t id = 0;
};

// Largest count first; ties in order of first appearance in the log. One
// tally's records all have place 0 unless it is given places: its ids are
// then that order.
bool FirstBefore(const Entry& a, const Entry& b) {
  if (a.place != b.place) return a.place < b.place;
  if (a.part != b.part) return a.part < b.part;
  return a.id < b.id;
}
bool Before(const Entry& a, const Entry& b) {
  return a.count != b.count ? a.count > b.count : FirstBefore(a, b);
}

// The entry of `id` of `part`, first counted at `place`.
Entry EntryOf(size_t part, uint32_t id, uint64_t place, int64_t count) {
  Entry entry;
  entry.count = count;
  entry.place = place;
  entry.part = part;
  entry.id = id;
  return entry;
}

// The first kFigureListRows of `entries` in order (the rest left in any
// order), and how many entries there are.
size_t RankEntries(std::vector<Entry>& entries) {
  const size_t shown = std::min(entries.size(), kFigureListRows);
  std::partial_sort(entries.begin(),
                    entries.begin() + static_cast<ptrdiff_t>(shown),
                    entries.end(), Before);
  return shown;
}

// Gathers entries by key into `entries`: the entry of `key` (new, of
// `fresh`, when the key was not met) takes `count` and `views`, and the
// earlier of the two first appearances.
template <typename Key, typename Index>
void Gather(Index& index, std::vector<Entry>& entries, const Key& key,
            const Entry& fresh) {
  const auto [found, is_new] = index.try_emplace(key, entries.size());
  if (is_new) {
    entries.push_back(fresh);
    return;
  }
  Entry& entry = entries[found->second];
  entry.count += fresh.count;
  entry.views += fresh.views;
  if (FirstBefore(fresh, entry)) {
    entry.place = fresh.place;
    entry.part = fresh.part;
    entry.id = fresh.id;
  }
}

// IsStaticPath of a path without its query.
bool HasStaticExtension(std::string_view path) {
  // Every extension is a dot and at most five letters or digits: a path
  // ends in one exactly when its part from its last dot is one, and that
  // dot is among its last six bytes. That part, in lower case, is looked
  // up as a number of its bytes.
  constexpr size_t kLongest = 6;
  uint64_t key;
  if (path.size() >= 8) {
    // The last eight bytes as one number, the last byte lowest: the last
    // dot among the last six is its lowest byte that is one, and the key
    // the bytes from it, each of 'A' to 'Z' in lower case.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    uint64_t tail;
    std::memcpy(&tail, path.data() + path.size() - 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
      tail = __builtin_bswap64(tail);
    }
    const uint64_t other = tail ^ (kOnes * '.');
    const uint64_t low = other & ~kHigh;
    const uint64_t dots =
        ~((low + ~kHigh) | other | ~kHigh) & 0x0000808080808080u;
    if (dots == 0) return false;
    const int dot_bit = std::countr_zero(dots);  // 8 * byte + 7, < 48
    key = tail & ((uint64_t{2} << dot_bit) - 1);
    // A byte (below 0x80) is 'A' or more when adding 0x3F sets its high
    // bit, more than 'Z' when adding 0x25 does.
    const uint64_t seven = key & ~kHigh;
    const uint64_t upper = (seven + kOnes * (0x80 - 'A')) &
                           ~(seven + kOnes * (0x80 - 'Z' - 1)) & ~key & kHigh;
    key |= upper >> 2;
  } else {
    const size_t from = path.size() > kLongest ? path.size() - kLongest : 0;
    size_t dot = path.size();
    while (dot > from && path[dot - 1] != '.') --dot;
    if (dot == from) return false;
    key = ExtensionKey(path.substr(dot - 1));
  }
  for (size_t i = ExtensionSlotOf(key);; i = (i + 1) % kExtensionSlots) {
    if (kExtensionTable[i] == key) return true;
    if (kExtensionTable[i] == 0) return false;
  }
}

}  // namespace

bool IsStaticPath(std::string_view path) {
  return HasStaticExtension(path.substr(0, path.find('?')));
}

void ReferringHost(std::string_view referrer, std::string& host) {
  ReadReferringHost(referrer, host);
}

size_t ReadReferringHost(std::string_view referrer, std::string& host) {
  host.clear();
  size_t start;
  if (StartsWithInAnyCase(referrer, "http://")) {
    start = 7;
  } else if (StartsWithInAnyCase(referrer, "https://")) {
    start = 8;
  } else {
    return 0;
  }
  std::string_view authority = referrer.substr(start);
  // (A plain loop: find_first_of tries each of its bytes at every byte.)
  size_t end = 0;
  while (end < authority.size() && authority[end] != '/' &&
         authority[end] != '?' && authority[end] != '#') {
    ++end;
  }
  // The bytes up to the authority's delimiter decide the host.
  const size_t decided = end < authority.size() ? start + end + 1 : 0;
  authority = authority.substr(0, end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 address, its colons inside the brackets.
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return decided;
    authority = authority.substr(0, close + 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  host.resize(authority.size());
  std::transform(authority.begin(), authority.end(), host.begin(), LowerAscii);
  return decided;
}

std::string IsoTimeOf(const calendar::LogTime& time) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{time.day}}};
  const int32_t offset = time.offset.value_or(0);
  // The sign is taken off here and printed separately, since an offset of less than an hour has 0
  // hours and would lose it: -1800 seconds gives 30 minutes and prints as "-00:30".
  const int32_t offset_minutes = (offset < 0 ? -offset : offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), time.second / 3600,
                time.second / 60 % 60, time.second % 60, offset < 0 ? '-' : '+',
                offset_minutes / 60, offset_minutes % 60);
  return text;
}

uint32_t FiguresTally::TextList::Count(std::string_view text, uint64_t place,
                                       int64_t amount) {
  const uint32_t id = texts.Intern(text);
  if (id == counts.size()) {
    counts.push_back(0);
    first_places.push_back(place);
  }
  counts[id] += amount;
  return id;
}

void FiguresTally::TextList::CountId(uint32_t id, uint64_t place) {
  if (id == counts.size()) {
    counts.push_back(0);
    first_places.push_back(place);
  }
  ++counts[id];
}

std::optional<calendar::LogTime> FiguresTally::ReadTime(std::string_view text) {
  // The date and the zone decide all but the time of day: when both are
  // those of the last time read, only the time of day is read, with the
  // calendar's rules.
  // (The text of a time read is at least 20 bytes long: its date is its
  // first 11, its zone what follows its 20th.)
  if (any_time_read_ && text.size() == last_time_text_.size() &&
      std::memcmp(text.data(), last_time_text_.data(), 11) == 0 &&
      SameBytes(text.data() + 20, last_time_text_.data() + 20,
                text.size() - 20) &&
      text[11] == ':' && text[14] == ':' && text[17] == ':') {
    const int hour = TwoDigits(text, 12);
    const int minute = TwoDigits(text, 15);
    const int second = TwoDigits(text, 18);
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
        second <= 60) {
      calendar::LogTime time = last_time_read_;
      time.second =
          hour * 3600 + minute * 60 + calendar::SecondOfMinute(second);
      return time;
    }
  }
  const std::optional<calendar::LogTime> time = calendar::ReadLogTime(text);
  if (time) {
    any_time_read_ = true;
    last_time_read_ = *time;
    last_time_text_.assign(text);
  }
  return time;
}

uint32_t FiguresTally::DateIndex(int32_t day) {
  // The index tells whether a date is remembered; last_day_ cannot, because its initial 0 is also
  // a real day.
  if (last_date_ != UINT32_MAX && day == last_day_) return last_date_;
  const auto [found, fresh] =
      date_index_.try_emplace(day, static_cast<uint32_t>(dates_.size()));
  if (fresh) {
    dates_.emplace_back();
    dates_.back().day = day;
  }
  last_day_ = day;
  last_date_ = found->second;
  return last_date_;
}

uint32_t FiguresTally::ClientId(std::string_view client, bool fresh,
                                uint64_t hash) {
  if (fresh) {
    last_client_id_ = clients_.Intern(client, hash);
  }
  return last_client_id_;
}

uint32_t FiguresTally::AgentId(const FigureRecord& record) {
  if (record.agent_id != kNoAgentId) {
    if (record.agent_id >= agent_by_caller_id_.size()) {
      agent_by_caller_id_.resize(size_t{record.agent_id} + 1, UINT32_MAX);
    }
    uint32_t& id = agent_by_caller_id_[record.agent_id];
    if (id == UINT32_MAX) id = agents_.Intern(record.agent);
    return id;
  }
  if (last_agent_id_ == UINT32_MAX ||
      !SameText(record.agent, agents_.text(last_agent_id_))) {
    last_agent_id_ = agents_.Intern(record.agent);
  }
  return last_agent_id_;
}

void FiguresTally::CountBot(const FigureRecord& record) {
  if (record.agent_id == kNoAgentId) {
    bots_.Count(record.bot, record.place);
    return;
  }
  // An agent's pattern is the same for each of its records: it is found
  // once by the caller's number of the agent.
  if (record.agent_id >= bot_by_caller_id_.size()) {
    bot_by_caller_id_.resize(size_t{record.agent_id} + 1, UINT32_MAX);
  }
  uint32_t& id = bot_by_caller_id_[record.agent_id];
  if (id == UINT32_MAX) id = bots_.texts.Intern(record.bot);
  bots_.CountId(id, record.place);
}

void FiguresTally::AddVisitor(const FigureRecord& record, uint32_t client,
                              uint32_t date, int64_t moment) {
  // A client mostly keeps its agent: the pair is looked up only when the
  // agent changes, and the pair it had is put away in pairs_.
  const uint32_t agent = AgentId(record);
  ClientState& client_state = clients_.extra(client);
  bool fresh = false;
  if (client_state.agent != agent) {
    if (client_state.agent == UINT32_MAX) {
      fresh = true;
      client_state.pair = PairState();
    } else {
      bool found_fresh = false;
      pairs_.Find(client, client_state.agent, found_fresh).state =
          client_state.pair;
      PairTable::Pair& found = pairs_.Find(client, agent, fresh);
      client_state.pair = found.state;
    }
    client_state.agent = agent;
    if (fresh) client_state.pair.index = pair_count_++;
  }
  PairState& pair = client_state.pair;
  // A request earlier than the latest one continues the visit.
  if (fresh || moment - pair.latest > kVisitGapSeconds) {
    ++dates_[date].visits;
  }
  pair.latest = fresh ? moment : std::max(pair.latest, moment);
  if (pair.last_date == date) return;
  // A date other than the last one is new to the pair unless it is among
  // those before the last, which are put away in pair_dates_ once the
  // pair comes on another.
  bool new_date = true;
  if (pair.last_date != UINT32_MAX) {
    const uint64_t index = uint64_t{pair.index} << 32;
    pair_dates_.Insert(index | pair.last_date);
    if (pair.more_dates) new_date = pair_dates_.Insert(index | date);
    pair.more_dates = true;
  }
  pair.last_date = date;
  if (!new_date) return;
  ++dates_[date].unique_visitors;
  browsers_.Count(record.browser, record.place);
  systems_.Count(record.system, record.place);
}

void FiguresTally::Add(const FigureRecord& record) {
  ++totals_.records;
  totals_.bytes += record.size;
  last_page_id_ = kNoPage;
  // A client other than the previous record's (whose text is read from its
  // entry: no copy is kept) is looked up once the rest is counted, its slot
  // fetched meanwhile.
  const bool fresh_client =
      last_client_id_ == UINT32_MAX ||
      !SameText(record.client, clients_.text(last_client_id_));
  const uint64_t client_hash = !fresh_client ? 0
                               : record.client_hashed
                                   ? clients_.PrefetchHashed(record.client_hash)
                                   : clients_.Prefetch(record.client);

  // Most records share the previous record's code.
  if (last_status_ == UINT32_MAX || record.status != last_status_code_) {
    const auto [status, fresh_status] = status_index_.try_emplace(
        record.status, static_cast<uint32_t>(status_codes_.size()));
    if (fresh_status) {
      status_codes_.push_back(record.status);
      status_counts_.push_back(0);
      status_places_.push_back(record.place);
    }
    last_status_code_ = record.status;
    last_status_ = status->second;
  }
  ++status_counts_[last_status_];

  // Records in a row often share their time's text (of the same second):
  // it is read once.
  if (!any_record_time_ || !SameText(record.time, record_time_text_)) {
    record_time_ = ReadTime(record.time);
    if (record_time_) record_moment_ = calendar::MomentOf(*record_time_);
    record_time_text_.assign(record.time);
    any_record_time_ = true;
  }
  const std::optional<calendar::LogTime>& time = record_time_;
  uint32_t date = UINT32_MAX;
  int64_t moment = 0;
  if (time) {
    moment = record_moment_;
    if (!first_time_ || moment < first_moment_) {
      first_time_ = time;
      first_moment_ = moment;
      first_time_place_ = record.place;
    }
    if (!last_time_ || moment > last_moment_) {
      last_time_ = time;
      last_moment_ = moment;
      last_time_place_ = record.place;
    }
    date = DateIndex(time->day);
    DateFigures& figures = dates_[date];
    figures.bytes += record.size;
    ++figures.status_classes[StatusClass(record.status)];
  } else {
    ++totals_.unreadable_times;
  }

  if (!record.bot.empty()) {
    ++totals_.bot_requests;
    if (time) ++dates_[date].bot_requests;
    CountBot(record);
    ClientId(record.client, fresh_client, client_hash);
    return;
  }

  ++totals_.requests;
  if (time) ++dates_[date].requests;
  const std::string_view path = record.path.substr(0, record.path.find('?'));
  if (record.status == 404) {
    not_found_.Count(path, record.place);
  } else if (record.status >= 500 && record.status <= 599) {
    server_errors_.Count(path, record.place);
  }
  const bool view = (record.method == "GET" || record.method == "POST") &&
                    ((record.status >= 200 && record.status <= 299) ||
                     record.status == 304) &&
                    !HasStaticExtension(path);
  if (view) {
    ++totals_.views;
    last_page_id_ = pages_.Count(path, record.place);
    last_page_ = path;
    if (time) {
      ++dates_[date].views;
      ++views_by_hour_[static_cast<size_t>(time->Hour())];
    }
  }
  if (!record.vhost.empty()) {
    const uint32_t host = hosts_.Count(record.vhost, record.place);
    if (host == host_views_.size()) host_views_.push_back(0);
    if (view) ++host_views_[host];
  }

  const uint32_t client = ClientId(record.client, fresh_client, client_hash);
  // Most records of a run share their referrer, or at least its scheme
  // and authority: its host is read once.
  // (Keeping each client's last referrer instead found more of them again,
  // but cost a read of cold memory for each record of a client that comes
  // seldom, and paid nothing overall.)
  const bool same_host =
      any_referrer_ &&
      (last_referrer_prefix_
           ? record.referrer.size() >= last_referrer_.size() &&
                 SameText(record.referrer.substr(0, last_referrer_.size()),
                          last_referrer_)
           : SameText(record.referrer, last_referrer_));
  if (!same_host) {
    const size_t decided = ReadReferringHost(record.referrer, host_);
    last_referrer_id_ =
        host_.empty() ? UINT32_MAX : referrers_.texts.Intern(host_);
    if (last_referrer_id_ == referrers_.counts.size()) {
      referrers_.counts.push_back(0);
      referrers_.first_places.push_back(record.place);
    }
    last_referrer_prefix_ = decided != 0;
    last_referrer_.assign(last_referrer_prefix_
                              ? record.referrer.substr(0, decided)
                              : record.referrer);
    any_referrer_ = true;
  }
  if (last_referrer_id_ != UINT32_MAX) ++referrers_.counts[last_referrer_id_];

  if (time) AddVisitor(record, client, date, moment);
}

void FiguresTally::AddSkippedLines(int64_t lines) {
  totals_.skipped_lines += lines;
}

FiguresSummary FiguresTally::Summarize() const {
  const FiguresTally* const parts[] = {this};
  return Summarize(parts);
}

FiguresSummary FiguresTally::Summarize(
    std::span<const FiguresTally* const> parts) {
  FiguresSummary summary;
  // The earliest record by moment, the first of them in the log; and the
  // latest, the first of them.
  const FiguresTally* first = nullptr;
  const FiguresTally* last = nullptr;
  for (const FiguresTally* part : parts) {
    if (part->first_time_ &&
        (first == nullptr || part->first_moment_ < first->first_moment_ ||
         (part->first_moment_ == first->first_moment_ &&
          part->first_time_place_ < first->first_time_place_))) {
      first = part;
    }
    if (part->last_time_ &&
        (last == nullptr || part->last_moment_ > last->last_moment_ ||
         (part->last_moment_ == last->last_moment_ &&
          part->last_time_place_ < last->last_time_place_))) {
      last = part;
    }
  }
  if (first != nullptr) summary.first_time = IsoTimeOf(*first->first_time_);
  if (last != nullptr) summary.last_time = IsoTimeOf(*last->last_time_);

  // Totals, dates and hours add up; the parts' clients are distinct.
  std::unordered_map<int32_t, size_t> date_at;
  for (const FiguresTally* part : parts) {
    const FigureTotals& totals = part->totals_;
    summary.totals.records += totals.records;
    summary.totals.skipped_lines += totals.skipped_lines;
    summary.totals.unreadable_times += totals.unreadable_times;
    summary.totals.requests += totals.requests;
    summary.totals.bot_requests += totals.bot_requests;
    summary.totals.views += totals.views;
    summary.totals.bytes += totals.bytes;
    summary.totals.clients += static_cast<int64_t>(part->clients_.size());
    for (const DateFigures& date : part->dates_) {
      const auto [found, fresh] =
          date_at.try_emplace(date.day, summary.dates.size());
      if (fresh) {
        summary.dates.push_back(date);
        continue;
      }
      DateFigures& sum = summary.dates[found->second];
      sum.requests += date.requests;
      sum.bot_requests += date.bot_requests;
      sum.views += date.views;
      sum.visits += date.visits;
      sum.unique_visitors += date.unique_visitors;
      sum.bytes += date.bytes;
      for (size_t i = 0; i < sum.status_classes.size(); ++i) {
        sum.status_classes[i] += date.status_classes[i];
      }
    }
    for (size_t hour = 0; hour < summary.views_by_hour.size(); ++hour) {
      summary.views_by_hour[hour] += part->views_by_hour_[hour];
    }
  }
  std::sort(
      summary.dates.begin(), summary.dates.end(),
      [](const DateFigures& a, const DateFigures& b) { return a.day < b.day; });
  for (const DateFigures& date : summary.dates) {
    summary.totals.visits += date.visits;
    summary.totals.unique_visitors += date.unique_visitors;
  }

  // The status codes, gathered by code.
  {
    std::vector<Entry> entries;
    std::unordered_map<int, size_t> index;
    for (size_t p = 0; p < parts.size(); ++p) {
      const FiguresTally& part = *parts[p];
      for (uint32_t id = 0; id < part.status_codes_.size(); ++id) {
        Entry entry =
            EntryOf(p, id, part.status_places_[id], part.status_counts_[id]);
        entry.code = part.status_codes_[id];
        Gather(index, entries, entry.code, entry);
      }
    }
    const size_t shown = RankEntries(entries);
    for (size_t i = 0; i < shown; ++i) {
      summary.status.push_back({entries[i].code, entries[i].count});
    }
    summary.status_more = static_cast<int64_t>(entries.size() - shown);
  }

  // A list of texts, gathered by text; `views`, when given, picks the
  // host views beside each list.
  const auto gather_list = [&parts](TextList FiguresTally::*list,
                                    std::vector<int64_t> FiguresTally::*views =
                                        nullptr) {
    std::vector<Entry> entries;
    std::unordered_map<std::string_view, size_t> index;
    for (size_t p = 0; p < parts.size(); ++p) {
      const FiguresTally& part = *parts[p];
      const TextList& texts = part.*list;
      for (uint32_t id = 0; id < texts.counts.size(); ++id) {
        Entry entry = EntryOf(p, id, texts.first_places[id], texts.counts[id]);
        entry.text = texts.texts.text(id);
        if (views != nullptr) entry.views = (part.*views)[id];
        if (parts.size() == 1) {
          entries.push_back(entry);
        } else {
          Gather(index, entries, entry.text, entry);
        }
      }
    }
    return entries;
  };
  const auto ranked = [&gather_list](TextList FiguresTally::*list) {
    std::vector<Entry> entries = gather_list(list);
    const size_t shown = RankEntries(entries);
    FigureList ranked_list;
    for (size_t i = 0; i < shown; ++i) {
      ranked_list.rows.push_back(
          {std::string(entries[i].text), entries[i].count});
    }
    ranked_list.more = static_cast<int64_t>(entries.size() - shown);
    return ranked_list;
  };
  summary.not_found = ranked(&FiguresTally::not_found_);
  summary.server_errors = ranked(&FiguresTally::server_errors_);
  summary.pages = ranked(&FiguresTally::pages_);
  summary.referrers = ranked(&FiguresTally::referrers_);
  summary.browsers = ranked(&FiguresTally::browsers_);
  summary.systems = ranked(&FiguresTally::systems_);
  summary.bots = ranked(&FiguresTally::bots_);
  std::vector<Entry> hosts =
      gather_list(&FiguresTally::hosts_, &FiguresTally::host_views_);
  const size_t shown = RankEntries(hosts);
  for (size_t i = 0; i < shown; ++i) {
    summary.hosts.push_back(
        {std::string(hosts[i].text), hosts[i].count, hosts[i].views});
  }
  summary.hosts_more = static_cast<int64_t>(hosts.size() - shown);
  return summary;
}

}  // namespace la::figures
