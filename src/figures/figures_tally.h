// The tally of the people-and-bots figures: it reads a log's records one by
// one, in log order, and gathers what FiguresSummary holds. Its memory grows
// with the distinct clients, agents, (client, agent) pairs, dates, paths,
// referring hosts, families, patterns and virtual hosts, never with the
// records.
//
// The figures it counts:
//  - A record is a bot's when a crawler pattern matched its agent; people's
//    requests are all the others.
//  - Views: people's requests by GET or POST, with a status of 200-299 or
//    304, whose path (before '?') does not end in a static file's extension
//    (kStaticExtensions, in any case).
//  - Unique visitors of a date: the distinct (client, agent) pairs among
//    people's requests of that date, the date as written.
//  - Visits: a pair's request begins one when it is the pair's first, or
//    when its moment is more than kVisitGapSeconds after the latest moment
//    among the pair's earlier requests; the visit is on its date.
//  - Referring sites: the host, in lower case and without user or port, of
//    a referrer that is an absolute http or https URL, of people's requests.
//  - A record whose time cannot be read counts in the totals only, never in
//    a date, an hour, a visit or a unique visitor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calendar/calendar.h"
#include "figures/figure_record.h"
#include "figures/figures_summary.h"
#include "figures/number_set.h"
#include "figures/pair_table.h"
#include "figures/text_ids.h"

namespace la::figures {

// A request more than this many seconds after every earlier request of its
// (client, agent) pair begins a new visit.
inline constexpr int64_t kVisitGapSeconds = 1800;

// The extensions, in lower case, of the paths of files that a page loads or
// offers for download rather than shows: a request for one is no view.
inline constexpr std::array<std::string_view, 53> kStaticExtensions = {
    ".css",  ".js",  ".mjs",  ".map",  ".json",  ".xml",  ".rss",  ".txt",
    ".ico",  ".png", ".jpg",  ".jpeg", ".gif",   ".webp", ".avif", ".svg",
    ".bmp",  ".tif", ".tiff", ".woff", ".woff2", ".ttf",  ".otf",  ".eot",
    ".swf",  ".flv", ".mp3",  ".mp4",  ".webm",  ".ogg",  ".wav",  ".m4a",
    ".mov",  ".avi", ".mpg",  ".mpeg", ".pdf",   ".zip",  ".gz",   ".tgz",
    ".tar",  ".rar", ".7z",   ".exe",  ".iso",   ".dmg",  ".csv",  ".xls",
    ".xlsx", ".doc", ".docx", ".ppt",  ".pptx"};

// Whether `path`, without its query, ends in one of kStaticExtensions, in
// any case.
bool IsStaticPath(std::string_view path);

// The host of `referrer` when it is an absolute http or https URL (the
// scheme in any case): in lower case, without a user part or a port. Empty
// for any other referrer ("-", a relative one, another scheme). Written
// into `host`, whose storage is reused.
void ReferringHost(std::string_view referrer, std::string& host);
// ReferringHost, which also gives how many of the referrer's first bytes
// decide its host (its scheme, its authority and the byte that ends it):
// every referrer that begins with them has the same host. 0 when the whole
// referrer does.
size_t ReadReferringHost(std::string_view referrer, std::string& host);

// The moment of `time`, as ISO 8601 with its own offset
// ("2015-05-17T10:05:03+02:00"; "+00:00" for a time without one).
std::string IsoTimeOf(const calendar::LogTime& time);

class FiguresTally {
 public:
  // Counts one record.
  void Add(const FigureRecord& record);

  // The time of the record last added, as the calendar's ReadLogTime reads
  // its text; none when it is unreadable (or no record was added).
  const std::optional<calendar::LogTime>& last_record_time() const {
    return record_time_;
  }

  // The id, among the pages, of the path (before '?') of the record last
  // added when it counted as a view, and that path (valid while the
  // record's texts are); kNoPage when it was no view. A tally gives each
  // distinct path one id, so a caller may keep counts of its own by it.
  static constexpr uint32_t kNoPage = UINT32_MAX;
  uint32_t last_page_id() const { return last_page_id_; }
  std::string_view last_page() const { return last_page_; }

  // Counts `lines` lines that were not in the log's format.
  void AddSkippedLines(int64_t lines);

  // The figures of the records added so far.
  FiguresSummary Summarize() const;

  // The figures of the records added to all of `parts`, as one tally of
  // them all in log order (by their places) would give them.
  // REQUIRES: each client's records were all added to one part, in log
  // order, with their places; the places of the parts' records differ.
  static FiguresSummary Summarize(std::span<const FiguresTally* const> parts);

 private:
  // Texts and a count for each; ids are given as texts are first counted,
  // so the order of the ids is the order of first appearance.
  struct TextList {
    TextIds texts;
    std::vector<int64_t> counts;
    // The place of the record that first counted each text.
    std::vector<uint64_t> first_places;
    // Adds `amount` to the count of `text`, for the record at `place`;
    // returns its id.
    uint32_t Count(std::string_view text, uint64_t place, int64_t amount = 1);
    // Adds 1 to the count of the text of `id`, for the record at `place`:
    // a new text, when id is counts.size().
    void CountId(uint32_t id, uint64_t place);
  };

  // The calendar's ReadLogTime of `text`, faster for a time of the same
  // date and zone as the last one read.
  std::optional<calendar::LogTime> ReadTime(std::string_view text);
  // The index in dates_ of `day`, a new date when it had no record before.
  uint32_t DateIndex(int32_t day);
  // The id of `client` in clients_; `hash` is clients_.Prefetch(client)
  // when `fresh`, the client not the previous record's.
  uint32_t ClientId(std::string_view client, bool fresh, uint64_t hash);
  // The id of the record's agent in agents_.
  uint32_t AgentId(const FigureRecord& record);
  // Counts the bot's record in bots_.
  void CountBot(const FigureRecord& record);
  // Counts a person's record of a readable time, of client `client`: its
  // visit and its visitor on date `date`.
  void AddVisitor(const FigureRecord& record, uint32_t client, uint32_t date,
                  int64_t moment);

  FigureTotals totals_;
  std::vector<DateFigures> dates_;
  std::unordered_map<int32_t, uint32_t> date_index_;
  int32_t last_day_ = 0;
  uint32_t last_date_ = UINT32_MAX;
  std::array<int64_t, 24> views_by_hour_{};

  // The last time read by the calendar, and its text.
  bool any_time_read_ = false;
  calendar::LogTime last_time_read_;
  std::string last_time_text_;

  // The earliest and latest record by moment.
  std::optional<calendar::LogTime> first_time_, last_time_;
  int64_t first_moment_ = 0, last_moment_ = 0;
  uint64_t first_time_place_ = 0, last_time_place_ = 0;

  // The pair of each client's last record of a person, kept with the
  // client's text (read in the same place as the client is found): a
  // client mostly keeps its agent, so its pair is found with the client.
  struct ClientState {
    // The agent of the client's last pair (UINT32_MAX: none yet), and
    // that pair's state.
    uint32_t agent = UINT32_MAX;
    PairState pair;
  };

  // The ids of the previous client and agent looked up, and the ids in
  // agents_ by the callers' numbers of agents (UINT32_MAX: not met yet).
  TextTable<ClientState> clients_;
  uint32_t last_client_id_ = UINT32_MAX;
  TextIds agents_;
  uint32_t last_agent_id_ = UINT32_MAX;
  std::vector<uint32_t> agent_by_caller_id_;

  // The pairs met so far; the state of each pair that is not its client's
  // last, the others' kept in clients_ alone (a client of one agent
  // is never looked up in pairs_); and the (pair index, date) pairs of the
  // dates a pair was counted on before its last (most pairs come on one
  // date only).
  uint32_t pair_count_ = 0;
  PairTable pairs_;
  NumberSet pair_dates_;

  // The status codes, by code; the last code counted and its index.
  std::unordered_map<int, uint32_t> status_index_;
  int last_status_code_ = 0;
  uint32_t last_status_ = UINT32_MAX;
  std::vector<int> status_codes_;
  std::vector<int64_t> status_counts_;
  std::vector<uint64_t> status_places_;

  TextList not_found_, server_errors_, pages_, referrers_, bots_, hosts_;
  std::vector<int64_t> host_views_;
  // The ids in bots_ by the callers' numbers of agents (UINT32_MAX: not
  // met yet as a bot's).
  std::vector<uint32_t> bot_by_caller_id_;
  // The time of the record last added, its text and its moment (when it
  // was read).
  std::optional<calendar::LogTime> record_time_;
  bool any_record_time_ = false;
  std::string record_time_text_;
  int64_t record_moment_ = 0;
  // The page of the record last added (see last_page_id).
  uint32_t last_page_id_ = kNoPage;
  std::string_view last_page_;
  TextList browsers_, systems_;
  // The previous referrer read, or only its first bytes that decide its
  // host (last_referrer_prefix_: see ReadReferringHost); its host's id in
  // referrers_ (UINT32_MAX for none), and the storage of a host while it is
  // read.
  std::string last_referrer_;
  bool last_referrer_prefix_ = false;
  uint32_t last_referrer_id_ = UINT32_MAX;
  bool any_referrer_ = false;
  std::string host_;
};

}  // namespace la::figures
