#include "page/page_tally.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "calendar/calendar.h"
#include "figures/text_ids.h"
#include "page/text_counts.h"
#include "report/report.h"
#include "scanner/handed_records.h"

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

// The page's counts of the records of one shard, on its thread: records,
// page views, dates, hours, pages and robots requesters. Merged, the
// shards' counts are those of all the records.
struct PageCounts : figure_shards::ShardCounts {
  void Count(const figures::FigureRecord& record,
             const figure_shards::ShardExtras& extras,
             const figures::FiguresTally& figures) override;
  void KeepTexts() override;
  // Counts the visitor a page view began, if it began one.
  void CountNewVisitor(const figure_shards::ShardExtras& extras, bool dated,
                       const calendar::LogTime& time);

  int64_t records = 0;
  int64_t page_views = 0;
  int64_t undated_records = 0;
  int64_t undated_visitors = 0;
  // Earliest and latest record, by date and time as written, and the place
  // in the log of each: of equal times, the first in the log is taken.
  bool any_time = false;
  calendar::LogTime earliest, latest;
  uint64_t earliest_place = 0, latest_place = 0;
  std::string earliest_text, latest_text;
  // The latest record's time while its text is the counted record's, not
  // yet copied into latest_text: most records are the latest so far.
  std::string_view latest_view;
  std::map<int32_t, int64_t> visitors_by_day;
  std::array<int64_t, 24> views_by_hour{};
  // The previous dated record's date as written ("17/May/2015") and as days.
  std::string last_date_text;
  int32_t last_date = 0;
  TextCounts page_views_by_path;
  TextCounts robots_by_requester;
  // The page views of records that the figures counted as views, by the
  // figures' id of their path (before '?'): found without a lookup of
  // their own. The entry of an id keeps the path of the first page view
  // of it (the figures' path itself, or that path with an index name),
  // and counts those of that path; the other page views are in
  // page_views_by_path.
  struct FiguresPage {
    std::string text;
    int64_t views = 0;
    bool figures_path = false;  // text is the figures' path
  };
  std::vector<FiguresPage> views_by_figures_page;
};

// The flags of a record the page's counts read, handed on with it.
constexpr uint8_t kPageView = 1;    // HtmFlag
constexpr uint8_t kRobots = 2;      // RobotsFlag
constexpr uint8_t kNewVisitor = 4;  // it began one of the report's visitors

// The time of a record as the page counts it, of its text and of what the
// calendar's ReadLogTime made of it (`read`): a record of the date as
// written of the previous record that the calendar read is of that date,
// its time of day read alone (so a time whose zone does not read still has
// a date); any other is what the calendar read.
bool ReadTimeOfRecord(PageCounts& tally, std::string_view text,
                      const std::optional<calendar::LogTime>& read,
                      calendar::LogTime& time) {
  if (read) {
    // The calendar read the same date and time of day as the fast path
    // would: only the date to compare with is kept up to date.
    time.day = read->day;
    time.second = read->second;
    // (A time read is at least 20 bytes long.)
    if (tally.last_date_text.size() != 11 ||
        std::memcmp(text.data(), tally.last_date_text.data(), 11) != 0) {
      tally.last_date_text.assign(text.substr(0, 11));
      tally.last_date = read->day;
    }
    return true;
  }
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
  return false;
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

// Hands the record, with every field, to the shards: the people-and-bots
// figures, which find what its agent is, and the page's counts.
void TallyFigures(PageTally& tally, const ProgramState& state,
                  const figure_shards::ShardExtras& extras) {
  const RecordDetails& fields = state.RecordFields;
  // The record's fields are all set anew: its other members are the
  // shards' to set. It is kept between records, as making one costs more
  // than setting it.
  figures::FigureRecord& record = tally.record;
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
  tally.figures->Add(record, extras);
}

// A record of a chunk handed to the shards whole, on a shard's thread: its
// fields for the figures and its extras, as TallyFigures and
// TallyPageRecord make them from the state. `new_visitor`: it began one of
// the report's visitors.
void ReadChunkRecord(const scanner_internal::HandedRecords::View& view,
                     bool new_visitor, std::string& joined,
                     figures::FigureRecord& record,
                     figure_shards::ShardExtras& extras) {
  if (view.host.empty()) {
    record.client = view.address;
  } else if (view.address.empty()) {
    record.client = view.host;
  } else {
    joined.assign(view.address);
    joined.push_back(' ');
    joined.append(view.host);
    record.client = joined;
  }
  record.time = view.time;
  record.path = view.target;
  if (record.path.ends_with('"')) record.path.remove_suffix(1);
  record.method = view.method;
  record.protocol = view.protocol;
  record.status = view.status;
  record.size = view.size;
  record.referrer = view.referrer;
  record.agent = view.agent;
  record.vhost = view.vhost;
  record.client_hash = view.client_hash;
  record.client_hashed = true;
  extras.address = view.address;
  extras.host = view.host;
  if (view.robots) extras.flags |= kRobots;
  if (view.htm) {
    extras.flags |= kPageView;
    extras.text = view.path;
    if (new_visitor) extras.flags |= kNewVisitor;
  }
}

// The page's TakeChunk: the report's visitor tally of the chunk's page
// views here, in log order, and every record to the shards where it lies,
// those that began a visitor marked.
void TakePageChunk(ProgramState& state,
                   const scanner_internal::HandedRecords& records,
                   std::atomic<int>& readers) {
  auto new_visitors = std::make_shared<std::vector<uint32_t>>();
  // The report's tally reads only these four fields of each page view,
  // where they lie among the records.
  scanner_internal::HandedRecords::Fields fields;
  const std::vector<uint32_t>& views = records.PageViews();
  // The views' entries and texts lie apart, in memory the thread that
  // parsed the chunk wrote: those of a view a few ahead are fetched early.
  constexpr size_t kAhead = 8;
  for (size_t k = 0; k < views.size(); ++k) {
    if (k + kAhead < views.size()) {
      __builtin_prefetch(records.TextsOf(views[k + kAhead]).data());
    }
    const uint32_t i = views[k];
    records.ReadFields(i, fields);
    const int64_t visitors = state.VisitCount;
    TallyVisitorTexts(state, fields.address, fields.host, fields.time,
                      fields.path);
    if (state.VisitCount != visitors) new_visitors->push_back(i);
  }
  state.Page->figures->AddChunk(records, std::move(new_visitors), readers,
                                ReadChunkRecord);
}

void PageCounts::KeepTexts() {
  if (latest_view.data() == nullptr) return;
  latest_text.assign(latest_view);
  latest_view = {};
}

void PageCounts::Count(const figures::FigureRecord& record,
                       const figure_shards::ShardExtras& extras,
                       const figures::FiguresTally& figures) {
  ++records;
  const std::optional<calendar::LogTime>& read = figures.last_record_time();
  calendar::LogTime time;
  const bool dated = ReadTimeOfRecord(*this, record.time, read, time);
  if (dated) {
    if (!any_time || Earlier(time, earliest)) {
      earliest = time;
      earliest_place = record.place;
      earliest_text = record.time;
    }
    if (!any_time || Earlier(latest, time)) {
      latest = time;
      latest_place = record.place;
      latest_view = record.time;
    }
    any_time = true;
  } else {
    ++undated_records;
  }

  if ((extras.flags & kRobots) != 0) {
    robots_by_requester.Count(extras.host.empty() ? extras.address
                                                  : extras.host);
  }

  if ((extras.flags & kPageView) == 0) return;
  ++page_views;
  // The hour indexes a table: it is checked here, whatever the reader of
  // times promises.
  if (dated && time.Hour() >= 0 && time.Hour() < 24) {
    ++views_by_hour[static_cast<size_t>(time.Hour())];
  }
  // A page view's path is mostly the one the figures have just found among
  // their pages (a path without a query), or that path with an index name:
  // the same for each view of it.
  const uint32_t page = figures.last_page_id();
  if (page != figures::FiguresTally::kNoPage) {
    if (page >= views_by_figures_page.size()) {
      views_by_figures_page.resize(size_t{page} + 1);
    }
    FiguresPage& entry = views_by_figures_page[page];
    const bool figures_path =
        figures::SameText(extras.text, figures.last_page());
    if (entry.views == 0) {
      entry.text.assign(extras.text);
      entry.figures_path = figures_path;
      entry.views = 1;
      return CountNewVisitor(extras, dated, time);
    }
    if (figures_path ? entry.figures_path
                     : figures::SameText(extras.text, entry.text)) {
      ++entry.views;
      return CountNewVisitor(extras, dated, time);
    }
  }
  page_views_by_path.Count(extras.text);
  CountNewVisitor(extras, dated, time);
}

void PageCounts::CountNewVisitor(const figure_shards::ShardExtras& extras,
                                 bool dated, const calendar::LogTime& time) {
  if ((extras.flags & kNewVisitor) != 0) {
    if (dated) {
      ++visitors_by_day[time.day];
    } else {
      ++undated_visitors;
    }
  }
}

}  // namespace

void PreparePageTally(ProgramState& state, size_t shards) {
  state.Page = std::make_shared<PageTally>();
  state.Page->figures = std::make_unique<figure_shards::FigureShards>(
      shards, [] { return std::make_unique<PageCounts>(); });
  state.VisitCount = 0;
  PrepareVisitorTally(state);
  state.Action = TallyPageRecord;
  state.TakeChunk = TakePageChunk;
  state.FullRecords = true;
}

void TallyPageRecord(ProgramState& state) {
  PageTally& tally = *state.Page;
  figure_shards::ShardExtras extras;
  extras.address = state.RecordAddress;
  extras.host = state.RecordHost;
  if (state.RobotsFlag) extras.flags |= kRobots;
  if (state.HtmFlag) {
    extras.flags |= kPageView;
    extras.text = state.RecordPath;
    const int64_t visitors = state.VisitCount;
    TallyVisitorRecord(state);
    if (state.VisitCount != visitors) extras.flags |= kNewVisitor;
  }
  TallyFigures(tally, state, extras);
}

PageSummary SummarizePageTally(ProgramState& state) {
  PageTally& tally = *state.Page;
  FinishVisitorTally(state);
  int64_t skipped = 0;
  for (const auto& [format, lines] : state.LinesNotInFormat) skipped += lines;
  tally.figures->AddSkippedLines(skipped);
  PageSummary summary;
  summary.figures = tally.figures->Summarize();

  // The shards' page counts, merged.
  PageCounts all;
  const PageCounts* earliest = nullptr;
  const PageCounts* latest = nullptr;
  for (size_t i = 0; i < tally.figures->shards(); ++i) {
    PageCounts& part = static_cast<PageCounts&>(*tally.figures->Counts(i));
    all.records += part.records;
    all.page_views += part.page_views;
    all.undated_records += part.undated_records;
    all.undated_visitors += part.undated_visitors;
    if (part.any_time) {
      if (earliest == nullptr || Earlier(part.earliest, earliest->earliest) ||
          (!Earlier(earliest->earliest, part.earliest) &&
           part.earliest_place < earliest->earliest_place)) {
        earliest = &part;
      }
      if (latest == nullptr || Earlier(latest->latest, part.latest) ||
          (!Earlier(part.latest, latest->latest) &&
           part.latest_place < latest->latest_place)) {
        latest = &part;
      }
    }
    for (const auto& [day, count] : part.visitors_by_day) {
      all.visitors_by_day[day] += count;
    }
    for (size_t hour = 0; hour < all.views_by_hour.size(); ++hour) {
      all.views_by_hour[hour] += part.views_by_hour[hour];
    }
    for (const TextCounts::Entry& entry : part.page_views_by_path.entries()) {
      all.page_views_by_path.Count(entry.text, entry.count);
    }
    for (const PageCounts::FiguresPage& entry : part.views_by_figures_page) {
      if (entry.views != 0)
        all.page_views_by_path.Count(entry.text, entry.views);
    }
    for (const TextCounts::Entry& entry : part.robots_by_requester.entries()) {
      all.robots_by_requester.Count(entry.text, entry.count);
    }
  }

  summary.records = all.records;
  summary.page_views = all.page_views;
  summary.visitors = state.VisitCount;
  // A first token is a client of the figures (its address and host parts
  // joined): the figures count the distinct ones already.
  summary.first_tokens = summary.figures.totals.clients;
  summary.robots_requesters =
      static_cast<int64_t>(all.robots_by_requester.entries().size());
  summary.undated_records = all.undated_records;
  summary.undated_visitors = all.undated_visitors;
  if (earliest != nullptr) {
    summary.earliest_time = earliest->earliest_text;
    summary.latest_time = latest->latest_text;
  }
  for (const auto& [day, count] : all.visitors_by_day) {
    summary.visitors_by_date.push_back({day, count});
  }
  summary.views_by_hour = all.views_by_hour;

  summary.top_visitors.total =
      static_cast<int64_t>(state.VisitorEntries.size());
  for (const VisitorEntry& entry : state.VisitorEntries) {
    if (summary.top_visitors.rows.size() == kPageListRows) break;
    const VisitorFields fields = FieldsOfVisitor(state, entry);
    summary.top_visitors.rows.push_back(
        {std::string(fields.host), std::string(fields.address), entry.pages});
  }
  summary.top_pages = TopOf(all.page_views_by_path);
  summary.top_robots = TopOf(all.robots_by_requester);
  return summary;
}

}  // namespace la
