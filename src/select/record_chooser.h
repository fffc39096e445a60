// Which records count: the options that choose a log's records (a date
// range, clients left out, one virtual host, bots left out), made once from
// the command line, and the test of each record against them. A record left
// out is no record for any command; the scanner asks the chooser before it
// hands a record on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "select/when.h"

namespace la {
struct ProgramState;
namespace agents {
class AgentClassifier;
}
}  // namespace la

namespace la::select {

// The options as given on the command line.
struct SelectionOptions {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> host;
  std::vector<std::string> exclude;  // each a CLIENTS list
  bool no_bots = false;

  // Whether any option was given.
  bool Any() const {
    return since || until || host || !exclude.empty() || no_bots;
  }
};

class ClientList;

// The bounds of a range of times, for passing over a log set's member that
// cannot hold a record of it.
struct TimeRange {
  std::optional<When> since;
  std::optional<When> until;
};

class RecordChooser {
 public:
  // The chooser of `options`, spans counted back from `now` (seconds since
  // 1970 UTC); null with `error` set to the line that says which option or
  // entry cannot be used, or which file cannot be read.
  // REQUIRES: options.Any().
  static std::shared_ptr<RecordChooser> Make(const SelectionOptions& options,
                                             int64_t now, std::string* error);
  ~RecordChooser();

  // A chooser of the same records for another thread: the choice is shared,
  // what each keeps of the records it saw is its own.
  std::shared_ptr<RecordChooser> Clone() const;

  // Whether the choice reads a record's user agent or virtual host, which
  // the scan makes only with ProgramState::FullRecords.
  bool NeedsFullRecords() const;

  // Whether the record in `record` is chosen: its time (RecordTime) read
  // and within the range, its client (RecordAddress, RecordHost) not
  // excluded, its RecordFields.vhost the host asked for (case-insensitive),
  // its RecordFields.agent no crawler's.
  // REQUIRES: RecordFields filled where NeedsFullRecords().
  bool Chooses(const ProgramState& record);

  // " [since 2026-12-01, 2 clients excluded]": the choice, as every screen
  // and file shows it after the log's name.
  std::string Label() const;

  // The virtual host asked for, lower case; empty when none.
  const std::string& Host() const;

  // The range of times asked for.
  TimeRange Range() const;

 private:
  struct Choice;
  explicit RecordChooser(std::shared_ptr<const Choice> choice);
  bool TimeChosen(const std::string& time);

  std::shared_ptr<const Choice> choice_;
  // The day of the last record whose time was read whole: its date and zone
  // as written (bytes 0 to 10 and 20 to 25 of the time, as three words), and
  // the seconds of that day in the range, from day_from_ up to day_to_. A
  // log's records come thousands to a day: the next is mostly judged by
  // its time of day alone.
  uint64_t day_key_[3] = {};
  bool day_known_ = false;
  int32_t day_from_ = 0;
  int32_t day_to_ = 0;
  std::unique_ptr<agents::AgentClassifier> agents_;  // made on first use
};

}  // namespace la::select
