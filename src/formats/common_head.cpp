/*
 * Recognises the head of a common-format line and cuts its fields out as views into the line, so
 * the line must outlive the record. The two head checks give the same answer and differ only in
 * how they search. ReadCommonLine does not count tokens itself, so a head check has to come first.
 * Only the decoded referrer and agent need storage of their own, which the caller supplies.
 */
#include "formats/common_head.h"

#include "formats/padded_search.h"
#include "formats/record_rest.h"

namespace la::formats {

bool HasCommonHead(std::string_view line) {
  size_t at = 0;
  for (int token = 0; token < 3; ++token) {
    const size_t space = line.find(' ', at);
    // A space found right at `at` means an empty token: in "a  b [" the second search starts at 2
    // and finds 2.
    if (space == std::string_view::npos || space == at) return false;
    at = space + 1;
  }
  return at < line.size() && line[at] == '[';
}

bool ReadCommonLine(std::string_view line, LineRecord& record,
                    std::string* details) {
  const size_t space = line.find(' ');
  // When a search fails, npos + 1 wraps to 0, so the later searches stay in range and one test
  // covers all three.
  const size_t open = line.find('[', space + 1);
  const size_t close = line.find(']', open + 1);
  if (space == std::string_view::npos || open == std::string_view::npos ||
      close == std::string_view::npos) {
    return false;
  }
  record.token = line.substr(0, space);
  record.time = line.substr(open + 1, close - open - 1);
  const size_t slash = line.find('/', close + 1);
  if (slash == std::string_view::npos) {
    record.path = {};
  } else {
    const size_t end = line.find(' ', slash);
    record.path = line.substr(slash, end == std::string_view::npos
                                         ? std::string_view::npos
                                         : end - slash);
    if (details != nullptr) {
      // For `] "GET /a` the bytes handed over are ` "GET `, quote and spaces included.
      record.method = MethodOf(line.substr(close + 1, slash - close - 1));
      const RecordRest rest =
          ReadRecordRest(end == std::string_view::npos ? std::string_view()
                                                       : line.substr(end + 1));
      record.protocol = rest.protocol;
      record.status = rest.status;
      record.size = rest.size;
      SetDecodedTexts(rest.referrer, rest.agent, record, *details);
    }
  }
  return true;
}

void SetDecodedTexts(std::string_view referrer, std::string_view agent,
                     LineRecord& record, std::string& text) {
  // Both texts share one string, and the views are taken only after the second append, which may
  // move the buffer. Reusing `text` for another record ends the earlier views.
  text.clear();
  AppendUnescaped(referrer, text);
  const size_t referrer_size = text.size();
  AppendUnescaped(agent, text);
  record.referrer = std::string_view(text).substr(0, referrer_size);
  record.agent = std::string_view(text).substr(referrer_size);
}

bool HasCommonHeadPadded(std::string_view line) {
  // Mostly the identity and user fields are both "-".
  constexpr std::string_view kNoUser = " - - [";
  const size_t first_space = FindInPadded(line, ' ', 0);
  if (first_space == 0 || first_space == std::string_view::npos) return false;
  // substr stops at the line's end, so padding bytes can't complete the match.
  if (line.substr(first_space, kNoUser.size()) == kNoUser) return true;
  size_t at = 0;
  for (int token = 0; token < 3; ++token) {
    const size_t space = FindInPadded(line, ' ', at);
    if (space == std::string_view::npos || space == at) return false;
    at = space + 1;
  }
  return at < line.size() && line[at] == '[';
}

}  // namespace la::formats
