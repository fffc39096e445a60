#include "logset/log_verdict.h"

#include <algorithm>

#include "formats/recognise.h"

namespace la {

const NamedLog* LogVerdict::FirstRefused() const {
  const auto refused = std::find_if(
      names.begin(), names.end(),
      [](const NamedLog& named) { return named.refusal != Refusal::kNone; });
  return refused == names.end() ? nullptr : &*refused;
}

NamedLog JudgeLogName(const std::string& name,
                      const logformat::GivenFormat* forced) {
  NamedLog named;
  named.name = name;
  if (name.empty() || name.find_first_of("*?") != std::string::npos) {
    named.refusal = Refusal::kNoName;
    return named;
  }
  InputFile file;
  if (!file.Open(name, &named.error)) {
    named.refusal = Refusal::kCannotOpen;
    return named;
  }
  return JudgeOpenedLog(file, forced);
}

NamedLog JudgeOpenedLog(InputFile& file, const logformat::GivenFormat* forced) {
  NamedLog named;
  named.name = file.Name();
  const formats::LogHead head(file);
  // A log that cannot be read as far as the marker is looked for is as
  // unusable as one that cannot be opened, and an empty log, compressed or
  // not, is no log. A compressed file whose data is damaged that early
  // holds text of an invalid format.
  const size_t got = head.Text().size();
  const bool failed_early = head.ReadFailed() && got < kFormatMarkerBytes;
  if (failed_early && !file.DataDamaged()) {
    named.refusal = Refusal::kUnreadable;
    return named;
  }
  if (got == 0 && !failed_early) {
    named.refusal = Refusal::kEmpty;
    return named;
  }
  DescribeMember(file, head, &named.member, forced);
  return named;
}

LogVerdict JudgeLogs(const std::vector<std::string>& names,
                     const logformat::GivenFormat* forced) {
  LogVerdict verdict;
  verdict.names.reserve(names.size());
  for (const std::string& name : names) {
    verdict.names.push_back(JudgeLogName(name, forced));
  }
  if (verdict.FirstRefused() != nullptr) return verdict;
  for (const NamedLog& named : verdict.names) {
    verdict.members.push_back(named.member);
  }
  DropRepeatedFiles(verdict.members);
  OrderMembers(verdict.members);
  verdict.shown_name = verdict.members.size() == 1
                           ? verdict.members.front().name
                           : LogSetName(verdict.members);
  for (const LogMember& member : verdict.members) {
    if (!member.format_marked) verdict.unmarked.push_back(member.name);
  }
  return verdict;
}

}  // namespace la
