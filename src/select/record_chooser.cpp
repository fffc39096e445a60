#include "select/record_chooser.h"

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
  return std::shared_ptr<RecordChooser>(new RecordChooser(choice_));
}

bool RecordChooser::NeedsFullRecords() const {
  return choice_->options.host || choice_->options.no_bots;
}

const std::string& RecordChooser::Host() const { return choice_->host; }

TimeRange RecordChooser::Range() const { return choice_->range; }

bool RecordChooser::TimeChosen(const std::string& time) {
  if (time == last_time_) return last_time_chosen_;
  last_time_ = time;
  last_time_chosen_ = false;
  const std::optional<calendar::LogTime> read = calendar::ReadLogTime(time);
  // A record whose time cannot be read is outside any range.
  if (!read) return false;
  const int64_t written = int64_t{read->day} * 86400 + read->second;
  const int64_t moment = calendar::MomentOf(*read);
  const auto at = [&](const When& when) {
    return when.zoned ? moment : written;
  };
  const TimeRange& range = choice_->range;
  if (range.since && at(*range.since) < range.since->seconds) return false;
  if (range.until && at(*range.until) >= range.until->seconds) return false;
  last_time_chosen_ = true;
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
  if (!choice.host.empty() && record.RecordFields.vhost != choice.host) {
    return false;
  }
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
