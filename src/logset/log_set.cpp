#include "logset/log_set.h"

#include <algorithm>
#include <compare>

#include "calendar/calendar.h"
#include "formats/first_record.h"
#include "formats/log_shape.h"
#include "logformat/given_format.h"

namespace la {
namespace {

// How logrotate named a file: a rotation number (access.log.3.gz), a date
// (access.log-20261201.gz, perhaps with the hour: access.log-2026120113.gz),
// or neither (the log being written).
struct Rotation {
  enum Kind { kNumbered, kDated, kCurrent };  // from older to newer
  Kind kind = kCurrent;
  // The number without leading zeros, or the date's digits as written.
  std::string_view digits;
};

// The rotation of `name`, looked for after a compression suffix is set
// aside.
Rotation RotationOf(std::string_view name) {
  for (std::string_view suffix : {".gz", ".zst"}) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  const size_t last = name.find_last_not_of("0123456789");
  if (last == std::string_view::npos || last + 1 == name.size()) return {};
  std::string_view digits = name.substr(last + 1);
  // A date as logrotate writes it: -YYYYMMDD, perhaps with the hour after.
  if (name[last] == '-' && digits.size() >= 8) {
    return {Rotation::kDated, digits};
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (name[last] == '.') return {Rotation::kNumbered, digits};
  return {};
}

// Compares two numbers written in decimal without leading zeros.
std::strong_ordering CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Compares two dates written as digits from the year down, YYYYMMDD and
// perhaps the hour or more after it: the digits a date lacks are taken as
// zeros, so a day without an hour is its hour 00.
std::strong_ordering CompareDates(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const char x = i < a.size() ? a[i] : '0';
    const char y = i < b.size() ? b[i] : '0';
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

// Orders by age as the names tell it: older first.
std::strong_ordering CompareRotations(const Rotation& a, const Rotation& b) {
  if (a.kind != b.kind) return a.kind <=> b.kind;
  switch (a.kind) {
    case Rotation::kNumbered:  // the larger number is the older
      return CompareNumbers(b.digits, a.digits);
    case Rotation::kDated:
      return CompareDates(a.digits, b.digits);
    case Rotation::kCurrent:
      break;
  }
  return std::strong_ordering::equal;
}

}  // namespace

std::optional<int64_t> LogTimeMoment(std::string_view time) {
  const std::optional<calendar::LogTime> read = calendar::ReadLogTime(time);
  if (!read || !read->whole) return std::nullopt;
  return calendar::MomentOf(*read);
}

std::optional<int64_t> FirstRecordMoment(
    const formats::LogHead& head, std::optional<formats::LogFormat> format) {
  const std::optional<std::string> time = formats::FirstRecordTime(
      head, format.value_or(formats::LogFormat::kNative));
  if (!time) return std::nullopt;
  return LogTimeMoment(*time);
}

bool ReadBefore(const LogMember& a, const LogMember& b) {
  if (a.first_moment.has_value() != b.first_moment.has_value()) {
    return a.first_moment.has_value();
  }
  if (a.first_moment && *a.first_moment != *b.first_moment) {
    return *a.first_moment < *b.first_moment;
  }
  const std::strong_ordering by_name =
      CompareRotations(RotationOf(a.name), RotationOf(b.name));
  if (by_name != 0) return by_name < 0;
  return a.name < b.name;  // std::string compares bytes as unsigned
}

void DescribeMember(const InputFile& file, const formats::LogHead& head,
                    LogMember* member, const logformat::GivenFormat* forced) {
  member->name = file.Name();
  member->identity = file.Identity();
  member->stamp = file.Stamp();
  member->start_length = file.Length();
  formats::Recognition& recognition = member->recognition;
  if (forced != nullptr) {
    // The format given is the member's, whatever its lines look like.
    recognition = {forced->table_format, !head.JudgedLines().empty(), true};
    member->recognised = true;
    member->format_marked = true;
    const std::optional<std::string> time = forced->FirstRecordTime(head);
    member->first_moment =
        time ? LogTimeMoment(*time) : std::optional<int64_t>();
    member->scanned_length = 0;
    member->compressed = false;
    return;
  }
  recognition = {formats::RecogniseFormat(head), !head.JudgedLines().empty(),
                 formats::HeadHasLogShape(head.Text(), head.Whole())};
  member->recognised = true;
  const bool other_format =
      recognition.format && *recognition.format != formats::LogFormat::kNative;
  member->format_marked =
      other_format ||
      (head.Text().substr(0, kFormatMarkerBytes).find(" - - ") !=
           std::string_view::npos &&
       recognition.judged_lines);
  member->first_moment = FirstRecordMoment(head, recognition.format);
  member->scanned_length = 0;
  member->compressed = false;
}

bool ReadMemberHead(const std::string& name, LogMember* member,
                    std::string* error, const logformat::GivenFormat* forced) {
  InputFile file;
  if (!file.Open(name, error)) return false;
  // One read of the head serves the recognition and the first time.
  const formats::LogHead head(file);
  DescribeMember(file, head, member, forced);
  return true;
}

void DropRepeatedFiles(std::vector<LogMember>& members) {
  std::vector<LogMember> kept;
  kept.reserve(members.size());
  for (LogMember& member : members) {
    const bool repeated =
        std::any_of(kept.begin(), kept.end(), [&](const LogMember& other) {
          return other.identity == member.identity;
        });
    if (!repeated) kept.push_back(std::move(member));
  }
  members = std::move(kept);
}

void OrderMembers(std::vector<LogMember>& members) {
  std::sort(members.begin(), members.end(), ReadBefore);
}

bool ReadLogSet(const std::vector<std::string>& names,
                std::vector<LogMember>* members, std::string* failure,
                const logformat::GivenFormat* forced) {
  members->clear();
  members->reserve(names.size());
  for (const std::string& name : names) {
    LogMember member;
    std::string error;
    if (!ReadMemberHead(name, &member, &error, forced)) {
      *failure = "Cannot open " + name + ": " + error;
      return false;
    }
    members->push_back(std::move(member));
  }
  DropRepeatedFiles(*members);
  OrderMembers(*members);
  return true;
}

bool RefreshLogSet(const std::vector<std::string>& names,
                   std::vector<LogMember>* members, std::string* failure,
                   const logformat::GivenFormat* forced) {
  std::vector<LogMember> before = std::move(*members);
  members->clear();
  members->reserve(names.size());
  for (const std::string& name : names) {
    const auto kept =
        std::find_if(before.begin(), before.end(), [&](const LogMember& old) {
          return old.name == name && old.stamp.identity.valid &&
                 old.stamp == StampOf(name);
        });
    if (kept != before.end()) {
      LogMember& member = members->emplace_back(std::move(*kept));
      member.scanned_length = 0;
      member.compressed = false;
      continue;
    }
    LogMember member;
    std::string error;
    if (!ReadMemberHead(name, &member, &error, forced)) {
      members->clear();
      *failure = "Cannot open " + name + ": " + error;
      return false;
    }
    members->push_back(std::move(member));
  }
  DropRepeatedFiles(*members);
  OrderMembers(*members);
  return true;
}

std::string LogSetName(const std::vector<LogMember>& ordered) {
  return ordered.back().name + " (+" + std::to_string(ordered.size() - 1) +
         " older)";
}

}  // namespace la
