/*
 * Turns log records into running counts and, on request, into a ranked summary. Texts, dates and
 * status codes become small numbers in order of first appearance, and their counts sit in vectors
 * indexed by those numbers. Add updates the counts for one record, and between calls the tally
 * remembers the last time, date, client, agent, pair and referrer, so that a repeated value skips
 * a parse or a lookup. Summarize changes nothing in the tally: it sorts copies, cuts lists to
 * their limit and sums visits and visitors over the dates.
 */
#include "figures/figures_tally.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

namespace la::figures {
namespace {

char LowerAscii(char c) {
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

// The number in the two digits of `text` from `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  // Reads two characters without a bounds check, so the caller must ensure that at + 1 lies within
  // `text`.
  const char tens = text[at], units = text[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
  return (tens - '0') * 10 + (units - '0');
}

// The bytes of `extension`, at most eight, in lower case, as one number.
uint64_t ExtensionKey(std::string_view extension) {
  // Each byte pushes the earlier ones up by eight bits: ".js" gives 0x2E, 0x2E6A, then 0x2E6A73.
  // The cast to unsigned char keeps a byte above 0x7F from being sign-extended over the bytes
  // already in the key.
  uint64_t key = 0;
  for (char c : extension.substr(0, 8)) {
    key = key << 8 | static_cast<unsigned char>(LowerAscii(c));
  }
  return key;
}

// The index of the status class of `code`: 1 to 5 for 1xx to 5xx, 0 for
// any other code.
size_t StatusClass(int code) {
  return code >= 100 && code <= 599 ? static_cast<size_t>(code / 100) : 0;
}

// The ids of `counts`, at most kFigureListRows of them, by count, largest
// first, ties by id (the order of first appearance).
std::vector<uint32_t> TopIds(const std::vector<int64_t>& counts) {
  std::vector<uint32_t> ids(counts.size());
  std::iota(ids.begin(), ids.end(), 0u);
  const size_t shown = std::min(ids.size(), kFigureListRows);
  // Only the entries shown are put in order. The comparison by id is what settles ties, because
  // partial_sort does not keep equal elements in their original order.
  std::partial_sort(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(shown),
                    ids.end(), [&counts](uint32_t a, uint32_t b) {
                      return counts[a] != counts[b] ? counts[a] > counts[b]
                                                    : a < b;
                    });
  ids.resize(shown);
  return ids;
}

}  // namespace

bool IsStaticPath(std::string_view path) {
  path = path.substr(0, path.find('?'));
  // Every extension is a dot and at most five letters or digits: a path
  // ends in one exactly when its part from its last dot is one. That part,
  // in lower case, is looked up as a number of its bytes.
  constexpr size_t kLongest = 6;
  // The length from the dot includes the dot itself, so ".woff2" is just within the limit of 6. In
  // "/v1.2/readme" the last dot belongs to a directory; the nine characters from it are too many,
  // and the path is not static.
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot > kLongest) {
    return false;
  }
  // Built once, on the first call. The sort is required by binary_search, as the extensions are
  // not listed in the order of their keys.
  static const std::vector<uint64_t> keys = [] {
    std::vector<uint64_t> sorted;
    for (std::string_view extension : kStaticExtensions) {
      sorted.push_back(ExtensionKey(extension));
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return std::binary_search(keys.begin(), keys.end(),
                            ExtensionKey(path.substr(dot)));
}

void ReferringHost(std::string_view referrer, std::string& host) {
  // Cleared first, so that the early returns below leave an empty host. `referrer` must therefore
  // not point into `host`.
  host.clear();
  size_t start;
  if (StartsWithInAnyCase(referrer, "http://")) {
    start = 7;
  } else if (StartsWithInAnyCase(referrer, "https://")) {
    start = 8;
  } else {
    return;
  }
  std::string_view authority = referrer.substr(start);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 address, its colons inside the brackets.
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return;
    // Keeps the brackets and drops a port after them: "[::1]:80" gives "[::1]".
    authority = authority.substr(0, close + 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  host.resize(authority.size());
  std::transform(authority.begin(), authority.end(), host.begin(), LowerAscii);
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

uint32_t FiguresTally::TextList::Count(std::string_view text, int64_t amount) {
  const uint32_t id = texts.Intern(text);
  // A text met for the first time must get the next id in sequence, equal to the current length of
  // `counts`; the two stay the same length as long as each new text gets its count at once.
  if (id == counts.size()) counts.push_back(0);
  counts[id] += amount;
  return id;
}

FigureList FiguresTally::TextList::Ranked() const {
  FigureList list;
  for (uint32_t id : TopIds(counts)) {
    list.rows.push_back({texts.text(id), counts[id]});
  }
  list.more = static_cast<int64_t>(counts.size() - list.rows.size());
  return list;
}

std::optional<calendar::LogTime> FiguresTally::ReadTime(std::string_view text) {
  // The date and the zone decide all but the time of day: when both are
  // those of the last time read, only the time of day is read, with the
  // calendar's rules.
  if (any_time_read_ && text.size() >= 20 &&
      text.compare(0, 11, last_time_date_) == 0 &&
      text.substr(20) == last_time_zone_ && text[11] == ':' &&
      text[14] == ':' && text[17] == ':') {
    // In "17/May/2015:10:05:03 +0200" the date fills offsets 0 to 10, the hour starts at 12, the
    // minute at 15, the second at 18, and the zone with its leading space at 20. The size check
    // above keeps these reads within the text.
    const int hour = TwoDigits(text, 12);
    const int minute = TwoDigits(text, 15);
    const int second = TwoDigits(text, 18);
    // A second of 60 is let through and left to SecondOfMinute. A field out of range, or not two
    // digits (-1), falls through to the full read, which decides the result.
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
        second <= 60) {
      calendar::LogTime time = last_time_read_;
      time.second =
          hour * 3600 + minute * 60 + calendar::SecondOfMinute(second);
      return time;
    }
  }
  const std::optional<calendar::LogTime> time = calendar::ReadLogTime(text);
  // A failed read leaves the remembered time as it was. A text that did read must have at least 20
  // characters, as substr(20) throws on a shorter one.
  if (time) {
    any_time_read_ = true;
    last_time_read_ = *time;
    last_time_date_.assign(text.substr(0, 11));
    last_time_zone_.assign(text.substr(20));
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
  // When the client is not fresh, the remembered id is already its own. `fresh` and `hash` must
  // come from this same record.
  if (fresh) last_client_id_ = clients_.Intern(client, hash);
  return last_client_id_;
}

uint32_t FiguresTally::AgentId(const FigureRecord& record) {
  if (record.agent_id != kNoAgentId) {
    if (record.agent_id >= agent_by_caller_id_.size()) {
      agent_by_caller_id_.resize(size_t{record.agent_id} + 1, UINT32_MAX);
    }
    uint32_t& id = agent_by_caller_id_[record.agent_id];
    // Interned on the first meeting only; later records with this number get the id without their
    // agent text being read.
    if (id == UINT32_MAX) id = agents_.Intern(record.agent);
    return id;
  }
  if (last_agent_id_ == UINT32_MAX ||
      record.agent != agents_.text(last_agent_id_)) {
    last_agent_id_ = agents_.Intern(record.agent);
  }
  return last_agent_id_;
}

void FiguresTally::AddVisitor(const FigureRecord& record, uint32_t client,
                              uint32_t date, int64_t moment) {
  // A run of a pair's records finds the pair once.
  const uint32_t agent = AgentId(record);
  bool fresh = false;
  if (last_pair_ == nullptr ||
      last_pair_->key != (uint64_t{client} << 32 | agent)) {
    // Find may move the pairs, so the pointer is replaced at each call and no older one may be
    // used after it.
    last_pair_ = &pairs_.Find(client, agent, fresh);
  }
  PairTable::Pair& pair = *last_pair_;
  // A request earlier than the latest one continues the visit.
  if (fresh || moment - pair.latest > kVisitGapSeconds) {
    // With a latest moment of 10:00:00, a request at 10:30:00 is 1800 seconds later and continues
    // the visit; one at 10:30:01 begins another.
    ++dates_[date].visits;
  }
  pair.latest = fresh ? moment : std::max(pair.latest, moment);
  if (pair.last_date == date) return;
  pair.last_date = date;
  // last_date answers only for a run of records on one date. The set catches a pair that returns
  // to an earlier date, as when records come for the 1st, the 2nd and the 1st again, so it is not
  // counted twice.
  if (!pair_dates_.insert(uint64_t{pair.index} << 32 | date).second) return;
  ++dates_[date].unique_visitors;
  // Reached once per pair and date, so a pair seen on three dates adds three to its browser and
  // system, in step with the sum of unique visitors.
  browsers_.Count(record.browser);
  systems_.Count(record.system);
}

void FiguresTally::Add(const FigureRecord& record) {
  ++totals_.records;
  totals_.bytes += record.size;
  // A client other than the previous record's (whose text is read from its
  // entry: no copy is kept) is looked up once the rest is counted, its slot
  // fetched meanwhile.
  const bool fresh_client = last_client_id_ == UINT32_MAX ||
                            record.client != clients_.text(last_client_id_);
  const uint64_t client_hash =
      fresh_client ? clients_.Prefetch(record.client) : 0;

  const auto [status, fresh_status] = status_index_.try_emplace(
      record.status, static_cast<uint32_t>(status_codes_.size()));
  if (fresh_status) {
    status_codes_.push_back(record.status);
    status_counts_.push_back(0);
  }
  ++status_counts_[status->second];

  const std::optional<calendar::LogTime> time = ReadTime(record.time);
  // Stays UINT32_MAX when the time cannot be read, so each use of dates_[date] below must stay
  // behind a check of `time`.
  uint32_t date = UINT32_MAX;
  int64_t moment = 0;
  if (time) {
    moment = calendar::MomentOf(*time);
    // The strict comparisons keep the first record met among those of the same moment.
    if (!first_time_ || moment < first_moment_) {
      first_time_ = time;
      first_moment_ = moment;
    }
    if (!last_time_ || moment > last_moment_) {
      last_time_ = time;
      last_moment_ = moment;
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
    bots_.Count(record.bot);
    // Bots' clients are interned too, before the early return, because the total of distinct
    // clients includes them.
    ClientId(record.client, fresh_client, client_hash);
    return;
  }

  ++totals_.requests;
  if (time) ++dates_[date].requests;
  const std::string_view path = record.path.substr(0, record.path.find('?'));
  if (record.status == 404) {
    not_found_.Count(path);
  } else if (record.status >= 500 && record.status <= 599) {
    server_errors_.Count(path);
  }
  const bool view = (record.method == "GET" || record.method == "POST") &&
                    ((record.status >= 200 && record.status <= 299) ||
                     record.status == 304) &&
                    !IsStaticPath(path);
  if (view) {
    ++totals_.views;
    pages_.Count(path);
    if (time) {
      ++dates_[date].views;
      ++views_by_hour_[static_cast<size_t>(time->Hour())];
    }
  }
  if (!record.vhost.empty()) {
    const uint32_t host = hosts_.Count(record.vhost);
    // Grows for a new host even when the request is no view, so that Summarize can index the views
    // by the same ids as the requests.
    if (host == host_views_.size()) host_views_.push_back(0);
    if (view) ++host_views_[host];
  }

  // Most records of a run share their referrer: its host is read once.
  if (!any_referrer_ || record.referrer != last_referrer_) {
    ReferringHost(record.referrer, host_);
    // Interned without counting, since the count is added below for each record, also when the
    // referrer repeats and this block is skipped.
    last_referrer_id_ =
        host_.empty() ? UINT32_MAX : referrers_.texts.Intern(host_);
    if (last_referrer_id_ == referrers_.counts.size()) {
      referrers_.counts.push_back(0);
    }
    last_referrer_.assign(record.referrer);
    any_referrer_ = true;
  }
  if (last_referrer_id_ != UINT32_MAX) ++referrers_.counts[last_referrer_id_];

  const uint32_t client = ClientId(record.client, fresh_client, client_hash);
  if (time) AddVisitor(record, client, date, moment);
}

void FiguresTally::AddSkippedLines(int64_t lines) {
  totals_.skipped_lines += lines;
}

FiguresSummary FiguresTally::Summarize() const {
  FiguresSummary summary;
  if (first_time_) summary.first_time = IsoTimeOf(*first_time_);
  if (last_time_) summary.last_time = IsoTimeOf(*last_time_);
  summary.totals = totals_;
  summary.totals.clients = static_cast<int64_t>(clients_.size());
  summary.dates = dates_;
  std::sort(
      summary.dates.begin(), summary.dates.end(),
      [](const DateFigures& a, const DateFigures& b) { return a.day < b.day; });
  // These two totals are kept only per date. They are added to the summary's own copy, so a second
  // call does not count them twice.
  for (const DateFigures& date : summary.dates) {
    summary.totals.visits += date.visits;
    summary.totals.unique_visitors += date.unique_visitors;
  }
  summary.views_by_hour = views_by_hour_;

  for (uint32_t id : TopIds(status_counts_)) {
    summary.status.push_back({status_codes_[id], status_counts_[id]});
  }
  summary.status_more =
      static_cast<int64_t>(status_codes_.size() - summary.status.size());

  summary.not_found = not_found_.Ranked();
  summary.server_errors = server_errors_.Ranked();
  summary.pages = pages_.Ranked();
  summary.referrers = referrers_.Ranked();
  summary.browsers = browsers_.Ranked();
  summary.systems = systems_.Ranked();
  summary.bots = bots_.Ranked();
  for (uint32_t id : TopIds(hosts_.counts)) {
    summary.hosts.push_back(
        {hosts_.texts.text(id), hosts_.counts[id], host_views_[id]});
  }
  summary.hosts_more =
      static_cast<int64_t>(hosts_.counts.size() - summary.hosts.size());
  return summary;
}

}  // namespace la::figures
