// One record as the people-and-bots figures read it: every field the log
// gives, and what its user agent was found to be. The texts point into the
// caller's record and stay valid only while the tally reads it.
#pragma once

#include <cstdint>
#include <string_view>

namespace la::figures {

// A FigureRecord's agent_id when the caller does not number its agents.
inline constexpr uint32_t kNoAgentId = UINT32_MAX;

struct FigureRecord {
  // The client: the record's first token as written.
  std::string_view client;
  // The time as the native format writes it, "DD/Mon/YYYY:HH:MM:SS +HHMM";
  // a text that does not read as one is an unreadable time.
  std::string_view time;
  // The path as requested, its query included ("/a/?q=1"); not completed
  // with an index name.
  std::string_view path;
  std::string_view method;    // "GET"; empty when the log has none
  std::string_view protocol;  // "HTTP/1.1"; empty when the log has none
  int status = 0;             // 0 when missing or not a number
  int64_t size = 0;           // bytes sent; 0 when missing or not a number
  std::string_view referrer;  // as written, decoded; empty when none
  std::string_view agent;     // the user agent, decoded; empty when none
  std::string_view vhost;     // lower case, without port; empty when none
  // What the agent is: the crawler pattern that matched it (empty for a
  // person), and its browser and operating-system families ("Other" when
  // no rule matched).
  std::string_view bot;
  std::string_view browser;
  std::string_view system;
  // The caller's own number for the agent, when it numbers them: the same
  // for every record of the same agent, and another for another agent. The
  // tally then finds the agent by it, without reading the text again, in a
  // table as long as the largest number: numbers are to be counted from 0
  // as agents are met. kNoAgentId when the caller gives none.
  uint32_t agent_id = kNoAgentId;
  // HashText(client), when the caller has it already (client_hashed): the
  // tally then finds the client by it without hashing the text again.
  uint64_t client_hash = 0;
  bool client_hashed = false;
  // The record's place in the log (0 for its first record), where several
  // tallies each count a part of it: merged, their lists' ties then fall in
  // the order of first appearance in the whole log. A single tally needs
  // none.
  uint64_t place = 0;
};

}  // namespace la::figures
