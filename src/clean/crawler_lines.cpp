#include "clean/crawler_lines.h"

#include <cstring>

#include "state/program_state.h"

namespace la {

CrawlerLines::CrawlerLines(const IdentityMatcher& matcher,
                           formats::LogFormat format)
    : matcher_(matcher) {
  const formats::FormatEntry& entry = formats::EntryOf(format);
  if (entry.make_reader == nullptr) return;
  std::unique_ptr<formats::LineReader> reader = entry.make_reader();
  escapes_ = reader->ClientEscapes();
  // Each line is read on its own, as if it were the log's first line: so a
  // format whose state lines change how later lines read (W3C's
  // "#Fields:") must write its clients as they are.
  if (!escapes_.empty() && entry.state_lines.empty()) {
    reader_ = std::move(reader);
  }
}

bool CrawlerLines::ClientIsCrawler(std::string_view line) {
  if (reader_ == nullptr) return false;
  bool escaped = false;
  for (const char escape : escapes_) {
    escaped |= std::memchr(line.data(), escape, line.size()) != nullptr;
  }
  if (!escaped) return false;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.size() > formats::kMaxLineBytes) {
    line = line.substr(0, formats::kMaxLineBytes);
  }
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return false;
  padded_.assign(line).append(formats::kLinePadding, '\0');
  formats::LineRecord record;
  if (reader_->Read(std::string_view(padded_).substr(0, line.size()), record) !=
      formats::LineKind::kRecord) {
    return false;
  }
  // The scan takes the client up to the field's cap.
  return matcher_.LineHasIdentity(record.token.substr(0, kMaxFieldBytes));
}

}  // namespace la
