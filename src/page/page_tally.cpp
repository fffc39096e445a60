#include "page/page_tally.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "page/hash_bytes.h"
#include "report/report.h"

namespace la {
namespace {

// Reads `count` digits of `text` from `at`; -1 when one is no digit.
int Digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool Earlier(const calendar::LogTime& a, const calendar::LogTime& b) {
  return a.day != b.day ? a.day < b.day : a.second < b.second;
}

// The `count` largest entries of `counts`, most first and equal counts by
// their text, and how many entries there are.
RankedList TopOf(const TextCounts& counts) {
  std::vector<std::pair<std::string_view, int64_t>> entries;
  entries.reserve(counts.entries().size());
  for (const TextCounts::Entry& entry : counts.entries()) {
    entries.emplace_back(entry.text, entry.count);
  }
  const auto before = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  const size_t shown = std::min(entries.size(), kPageListRows);
  std::partial_sort(entries.begin(), entries.begin() + static_cast<long>(shown),
                    entries.end(), before);
  RankedList list;
  list.total = static_cast<int64_t>(entries.size());
  for (size_t i = 0; i < shown; ++i) {
    list.rows.push_back({std::string(entries[i].first), "", entries[i].second});
  }
  return list;
}

// The calendar's ReadLogTime, with the date of the previous dated record
// remembered: most records share the date of the one before.
bool ReadTimeOfRecord(PageTally& tally, std::string_view text,
                      calendar::LogTime& time) {
  if (text.size() >= 20 && text.compare(0, 11, tally.last_date_text) == 0 &&
      text[11] == ':' && text[14] == ':' && text[17] == ':') {
    const int hour = Digits(text, 12, 2);
    const int minute = Digits(text, 15, 2);
    const int second = Digits(text, 18, 2);
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
        second <= 60) {
      time.day = tally.last_date;
      time.second =
          hour * 3600 + minute * 60 + calendar::SecondOfMinute(second);
      return true;
    }
  }
  const std::optional<calendar::LogTime> read = calendar::ReadLogTime(text);
  if (!read) return false;
  time = *read;
  tally.last_date_text.assign(text.substr(0, 11));
  tally.last_date = time.day;
  return true;
}

// The record's client for the figures: its first token, its address and
// host parts joined (an anonymised token has both). A token of one part is
// that part as it stands; only a token of both is built, in `joined`.
std::string_view ClientOfRecord(const ProgramState& state,
                                std::string& joined) {
  if (state.RecordHost.empty()) return state.RecordAddress;
  if (state.RecordAddress.empty()) return state.RecordHost;
  joined.assign(state.RecordAddress);
  joined.push_back(' ');
  joined.append(state.RecordHost);
  return joined;
}

// Hands the record, with every field, to the people-and-bots figures, which
// find what its agent is.
void TallyFigures(PageTally& tally, const ProgramState& state) {
  const RecordDetails& fields = state.RecordFields;
  figures::FigureRecord record;
  record.client = ClientOfRecord(state, tally.client);
  record.time = state.RecordTime;
  // A request line without a protocol ("GET /a.html") ends in a quote right
  // after its path: the quote is no part of the path requested.
  record.path = fields.target;
  if (record.path.ends_with('"')) record.path.remove_suffix(1);
  record.method = fields.method;
  record.protocol = fields.protocol;
  record.status = fields.status;
  record.size = fields.size;
  record.referrer = fields.referrer;
  record.agent = fields.agent;
  record.vhost = fields.vhost;
  tally.figures->Add(record);
}

}  // namespace

void PreparePageTally(ProgramState& state) {
  state.Page = std::make_shared<PageTally>();
  state.VisitCount = 0;
  PrepareVisitorTally(state);
  state.Action = TallyPageRecord;
  state.FullRecords = true;
}

void TallyPageRecord(ProgramState& state) {
  PageTally& tally = *state.Page;
  ++tally.records;
  TallyFigures(tally, state);

  calendar::LogTime time;
  const bool dated = ReadTimeOfRecord(tally, state.RecordTime, time);
  if (dated) {
    if (!tally.any_time || Earlier(time, tally.earliest)) {
      tally.earliest = time;
      tally.earliest_text = state.RecordTime;
    }
    if (!tally.any_time || Earlier(tally.latest, time)) {
      tally.latest = time;
      tally.latest_text = state.RecordTime;
    }
    tally.any_time = true;
  } else {
    ++tally.undated_records;
  }

  // A token's hash added again leaves the set as it was: the previous
  // record's is skipped without comparing the texts.
  const uint64_t token =
      HashBytes(state.RecordHost, HashBytes(state.RecordAddress));
  if (!tally.any_token || token != tally.last_token) {
    tally.first_tokens.Add(token);
    tally.last_token = token;
    tally.any_token = true;
  }

  if (state.RobotsFlag) {
    tally.robots_by_requester.Count(
        state.RecordHost.empty() ? state.RecordAddress : state.RecordHost);
  }

  if (!state.HtmFlag) return;
  ++tally.page_views;
  // The hour indexes a table: it is checked here, whatever the reader of
  // times promises.
  if (dated && time.Hour() >= 0 && time.Hour() < 24) {
    ++tally.views_by_hour[static_cast<size_t>(time.Hour())];
  }
  tally.page_views_by_path.Count(state.RecordPath);

  const int64_t visitors = state.VisitCount;
  TallyVisitorRecord(state);
  if (state.VisitCount != visitors) {
    if (dated) {
      ++tally.visitors_by_day[time.day];
    } else {
      ++tally.undated_visitors;
    }
  }
}

PageSummary SummarizePageTally(ProgramState& state) {
  PageTally& tally = *state.Page;
  FinishVisitorTally(state);
  PageSummary summary;
  summary.records = tally.records;
  summary.page_views = tally.page_views;
  summary.visitors = state.VisitCount;
  summary.first_tokens = tally.first_tokens.Count();
  summary.robots_requesters =
      static_cast<int64_t>(tally.robots_by_requester.entries().size());
  summary.undated_records = tally.undated_records;
  summary.undated_visitors = tally.undated_visitors;
  if (tally.any_time) {
    summary.earliest_time = tally.earliest_text;
    summary.latest_time = tally.latest_text;
  }
  for (const auto& [day, count] : tally.visitors_by_day) {
    summary.visitors_by_date.push_back({day, count});
  }
  summary.views_by_hour = tally.views_by_hour;

  summary.top_visitors.total =
      static_cast<int64_t>(state.VisitorEntries.size());
  for (const VisitorEntry& entry : state.VisitorEntries) {
    if (summary.top_visitors.rows.size() == kPageListRows) break;
    const VisitorFields fields = FieldsOfVisitor(state, entry);
    summary.top_visitors.rows.push_back(
        {std::string(fields.host), std::string(fields.address), entry.pages});
  }
  summary.top_pages = TopOf(tally.page_views_by_path);
  summary.top_robots = TopOf(tally.robots_by_requester);
  int64_t skipped = 0;
  for (const auto& [format, lines] : state.LinesNotInFormat) skipped += lines;
  tally.figures->AddSkippedLines(skipped);
  summary.figures = tally.figures->Summarize();
  return summary;
}

}  // namespace la
