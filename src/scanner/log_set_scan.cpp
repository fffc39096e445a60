#include "scanner/log_set_scan.h"

#include <algorithm>

#include "formats/recognise.h"
#include "logformat/given_format.h"
#include "scanner/log_input.h"
#include "select/record_chooser.h"

namespace la {
namespace {

// The most a log's records' written times can stand apart from their
// moments: the widest zone offsets (-12:00 to +14:00) and a change of the
// clock.
constexpr int64_t kLargestZoneChange = 26 * 3600;

// Whether member `i` of the set cannot hold a record of the chooser's
// range, by its own first record's moment and the next member's (a set is
// read in time order: a member's records lie between the two).
bool OutsideRange(const ProgramState& state,
                  const std::vector<LogMember>& members, size_t i) {
  if (state.Chooser == nullptr) return false;
  const select::TimeRange range = state.Chooser->Range();
  const auto margin = [](const select::When& when) {
    return when.zoned ? 0 : kLargestZoneChange;
  };
  if (range.since && i + 1 < members.size() && members[i + 1].first_moment &&
      *members[i + 1].first_moment + margin(*range.since) <
          range.since->seconds) {
    return true;
  }
  return range.until && members[i].first_moment &&
         *members[i].first_moment - margin(*range.until) >=
             range.until->seconds;
}

}  // namespace

bool OpenSelectedLog(ProgramState& state) {
  state.LogFailure.clear();
  if (state.LogSetNames.empty()) {
    LogMembers(state).clear();
    if (!OpenLogFile(state)) return false;
    LogMember& only = LogMembers(state).emplace_back();
    only.name = state.CurrentFile;
    only.identity = LogFile(state).Identity();
    return true;
  }
  // The members read when the set was chosen, or by the command before,
  // are kept while their files stay as they were.
  std::vector<LogMember> members = std::move(LogMembers(state));
  LogMembers(state).clear();
  if (!RefreshLogSet(state.LogSetNames, &members, &state.LogFailure,
                     state.ForcedFormat.get())) {
    return false;
  }
  LogMembers(state) = std::move(members);
  if (!OpenMember(LogMembers(state)[0], LogFile(state), &state.LogFailure)) {
    LogFile(state).Close();
    return false;
  }
  return true;
}

bool OpenMember(const LogMember& member, InputFile& file,
                std::string* failure) {
  std::string error;
  if (!file.Open(member.name, &error)) {
    *failure = "Cannot open " + member.name + ": " + error;
    return false;
  }
  const bool shrunk = member.start_length != InputFile::kUnknownLength &&
                      file.Length() < member.start_length;
  if (!(file.Identity() == member.identity) || shrunk) {
    *failure = member.name + " changed while it was read";
    return false;
  }
  // A file that grows, as the newest log does while the server writes it,
  // is read to its length when the command began.
  if (member.start_length != InputFile::kUnknownLength) {
    file.LimitLength(member.start_length);
  }
  return true;
}

bool ScanSelectedLog(ProgramState& state, ReadAction between_reads) {
  for (LogMember& member : LogMembers(state)) member.passed_over = false;
  for (size_t i = 0; i < LogMembers(state).size(); ++i) {
    // A member outside the range is not read (LogFile stays on the one
    // before, or on the first).
    if (LogMembers(state).size() > 1 &&
        OutsideRange(state, LogMembers(state), i)) {
      LogMembers(state)[i].passed_over = true;
      LogMembers(state)[i].scanned_length = 0;
      ++state.FilesPassedOver;
      continue;
    }
    if (i > 0) {
      if (between_reads != nullptr) between_reads(state);
      if (!OpenMember(LogMembers(state)[i], LogFile(state),
                      &state.LogFailure)) {
        return false;
      }
      // Each file is read as if it were the whole log.
      state.ParseState = 0;
      state.AnonymisedFormat = 0;
    }
    // A member judged when the log was chosen keeps what recognition made
    // of its head; the one file opened by name is recognised here.
    LogMember& member = LogMembers(state)[i];
    if (state.ForcedFormat) {
      // The format given is every member's (the clean copies by it too).
      member.recognition.format = state.ForcedFormat->table_format;
      member.recognised = true;
    } else if (!member.recognised) {
      member.recognition.format = formats::RecogniseLog(LogFile(state));
      member.recognised = true;
    }
    const bool complete =
        ScanRecognisedLog(state, member.recognition.format, between_reads);
    LogMembers(state)[i].scanned_length = state.FileLength;
    LogMembers(state)[i].compressed =
        LogFile(state).GetCompression() != Compression::kNone;
    if (!complete) {
      state.LogFailure = LogFile(state).FailureText();
      return false;
    }
  }
  return true;
}

bool NamesSelectedLog(const ProgramState& state, const std::string& name) {
  const FileIdentity identity = IdentityOf(name);
  // A state that never opened a log has no members.
  if (state.Log == nullptr) return false;
  const std::vector<LogMember>& members = state.Log->members;
  return std::any_of(
      members.begin(), members.end(),
      [&](const LogMember& member) { return member.identity == identity; });
}

}  // namespace la
