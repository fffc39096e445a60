/*
 * Turns the command-line selection into one checked choice, then tests each record against it.
 * Make reads the dates, client lists and host once and stops at the first that cannot be used;
 * after that the choice is only read, so clones share it across threads. Chooses runs the tests in
 * turn, time first and crawler last, and the first that fails leaves the record out. The time test
 * remembers which seconds of the last day lie in the range, so neighbouring records of that day
 * need no full date reading.
 */
#include "select/record_chooser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "agents/agent_classifier.h"
#include "calendar/calendar.h"
#include "formats/field_text.h"
#include "select/client_list.h"
#include "state/program_state.h"

namespace la::select {
namespace {

// Whether `name` can be a virtual host: a host name or an address, with a
// port or not.
bool IsUsableHost(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                         c == '.' || c == ':' || c == '[' || c == ']';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

struct RecordChooser::Choice {
  SelectionOptions options;
  TimeRange range;
  ClientList excluded;
  std::string host;  // lower case, without a port
};

RecordChooser::RecordChooser(std::shared_ptr<const Choice> choice)
    : choice_(std::move(choice)) {}

RecordChooser::~RecordChooser() = default;

std::shared_ptr<RecordChooser> RecordChooser::Make(
    const SelectionOptions& options, int64_t now, std::string* error) {
  auto choice = std::make_shared<Choice>();
  choice->options = options;
  // An option not given leaves its bound empty and counts as success; false means the error text
  // is set.
  const auto read_when = [&](const std::optional<std::string>& text,
                             std::string_view option,
                             std::optional<When>& bound) {
    if (!text) return true;
    bound = ReadWhen(*text, now);
    if (!bound) {
      *error = std::string(option) + ": '" + *text +
               "' is no date (YYYY-MM-DD), date and time "
               "(YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM]) or span (7d, 12h, 30m)";
    }
    return bound.has_value();
  };
  if (!read_when(options.since, "--since", choice->range.since) ||
      !read_when(options.until, "--until", choice->range.until)) {
    return nullptr;
  }
  for (const std::string& list : options.exclude) {
    const std::string failure = choice->excluded.Add(list);
    if (!failure.empty()) {
      *error = "--exclude: " + failure;
      return nullptr;
    }
  }
  if (options.host) {
    // A text with a byte no host can hold leaves choice->host empty and so meets the same error as
    // one that lowers to nothing. An empty host must not pass here, since Chooses takes it as no
    // host asked for.
    if (IsUsableHost(*options.host)) {
      formats::AppendLowerHost(*options.host, choice->host);
    }
    if (choice->host.empty()) {
      *error = "--host: '" + *options.host + "' is no host name";
      return nullptr;
    }
  }
  return std::shared_ptr<RecordChooser>(new RecordChooser(std::move(choice)));
}

std::shared_ptr<RecordChooser> RecordChooser::Clone() const {
  // Only the choice is handed on: the clone starts with no remembered day and no classifier, as
  // Chooses changes both without a lock.
  return std::shared_ptr<RecordChooser>(new RecordChooser(choice_));
}

bool RecordChooser::NeedsFullRecords() const {
  return choice_->options.host || choice_->options.no_bots;
}

const std::string& RecordChooser::Host() const { return choice_->host; }

TimeRange RecordChooser::Range() const { return choice_->range; }

bool RecordChooser::TimeChosen(const std::string& time) {
  const TimeRange& range = choice_->range;
  // "DD/Mon/YYYY:HH:MM:SS +HHMM", as every reader writes a time.
  if (time.size() == calendar::kCommonTimeBytes && time[11] == ':' &&
      time[14] == ':' && time[17] == ':' && time[20] == ' ') {
    const char* const t = time.data();
    // The first two loads overlap, bytes 0 to 7 and 3 to 10, to cover the 11 bytes of the date;
    // the third takes bytes 18 to 25 and so ends at the text's last byte.
    uint64_t key[3];
    std::memcpy(&key[0], t, 8);
    std::memcpy(&key[1], t + 3, 8);
    std::memcpy(&key[2], t + 18, 8);
    key[2] >>= 16;  // the zone, without the seconds before it
    const auto digit = [&](int at) {
      // A byte below '0' wraps to a large unsigned number, so the one test against 9 rejects bytes
      // on both sides of the digits.
      return static_cast<unsigned>(t[at] - '0');
    };
    const unsigned digits[6] = {digit(12), digit(13), digit(15),
                                digit(16), digit(18), digit(19)};
    bool digits_ok = true;
    for (const unsigned d : digits) digits_ok = digits_ok && d <= 9;
    const int hour = static_cast<int>(digits[0] * 10 + digits[1]);
    const int minute = static_cast<int>(digits[2] * 10 + digits[3]);
    const int second = static_cast<int>(digits[4] * 10 + digits[5]);
    if (digits_ok && hour < 24 && minute < 60 && second <= 60) {
      if (!day_known_ || key[0] != day_key_[0] || key[1] != day_key_[1] ||
          key[2] != day_key_[2]) {
        // A new day: the seconds of it in the range, from its first
        // record read whole.
        const std::optional<calendar::LogTime> read =
            calendar::ReadLogTime(time);
        // The remembered day stays as it was, so a date that cannot be read never becomes the key.
        if (!read) return false;
        const int64_t day_start = int64_t{read->day} * 86400;
        const int64_t offset = read->offset.value_or(0);
        // The second of the day a bound falls on, as this day's times are
        // written.
        const auto bound = [&](const When& when) {
          // A zoned bound is a moment, so the record's offset turns it into that zone's clock:
          // midnight UTC falls on second 7200 of a day written with +0200. A bound without a zone
          // is compared with the clock as written.
          return when.seconds - day_start + (when.zoned ? offset : 0);
        };
        int64_t from = 0;
        int64_t to = 86400;
        if (range.since) from = std::max(from, bound(*range.since));
        if (range.until) to = std::min(to, bound(*range.until));
        // A day wholly outside the range gets an empty span: a since on a later day gives from
        // 86400, an until on an earlier day gives to 0. A since at noon gives 43200.
        day_from_ = static_cast<int32_t>(std::clamp<int64_t>(from, 0, 86400));
        day_to_ = static_cast<int32_t>(std::clamp<int64_t>(to, 0, 86400));
        std::memcpy(day_key_, key, sizeof key);
        day_known_ = true;
      }
      const int32_t of_day =
          hour * 3600 + minute * 60 + calendar::SecondOfMinute(second);
      return of_day >= day_from_ && of_day < day_to_;
    }
  }
  // Times of another shape, or with numbers out of bounds, are read whole each time and leave the
  // remembered day alone.
  const std::optional<calendar::LogTime> read = calendar::ReadLogTime(time);
  // A record whose time cannot be read is outside any range.
  if (!read) return false;
  const int64_t written = int64_t{read->day} * 86400 + read->second;
  const int64_t moment = calendar::MomentOf(*read);
  const auto at = [&](const When& when) {
    return when.zoned ? moment : written;
  };
  // As in the fast path, since is inclusive and until exclusive, so adjoining ranges share no
  // record.
  if (range.since && at(*range.since) < range.since->seconds) return false;
  if (range.until && at(*range.until) >= range.until->seconds) return false;
  return true;
}

bool RecordChooser::Chooses(const ProgramState& record) {
  const Choice& choice = *choice_;
  if ((choice.range.since || choice.range.until) &&
      !TimeChosen(record.RecordTime)) {
    return false;
  }
  if (choice.excluded.size() > 0 &&
      choice.excluded.Holds(record.RecordAddress, record.RecordHost)) {
    return false;
  }
  // The bytes must match exactly, so this relies on vhost being lower case and without a port,
  // like choice.host.
  if (!choice.host.empty() && record.RecordFields.vhost != choice.host) {
    return false;
  }
  // A record without an agent is kept, as there is nothing to classify.
  if (choice.options.no_bots && !record.RecordFields.agent.empty()) {
    if (agents_ == nullptr) {
      agents_ = std::make_unique<agents::AgentClassifier>();
    }
    if (!agents_->Classify(record.RecordFields.agent).bot.empty()) {
      return false;
    }
  }
  return true;
}

std::string RecordChooser::Label() const {
  const SelectionOptions& options = choice_->options;
  std::string parts;
  const auto add = [&](const std::string& part) {
    parts += parts.empty() ? " [" : ", ";
    parts += part;
  };
  if (options.since) add("since " + *options.since);
  if (options.until) add("until " + *options.until);
  if (options.host) add("host " + choice_->host);
  if (const size_t count = choice_->excluded.size(); count > 0) {
    add(std::to_string(count) +
        (count == 1 ? " client excluded" : " clients excluded"));
  }
  if (options.no_bots) add("no bots");
  if (!parts.empty()) parts += ']';
  return parts;
}

}  // namespace la::select
