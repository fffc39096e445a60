// Which lines of a log the clean leaves out of its copy: those that hold a
// crawler identity as a whole word (see identity_matcher.h), and, in a
// format whose lines may write a client with escapes (JSON's "\u0037"),
// also those whose record's client holds one once the format's reader has
// decoded it. So a crawler's lines are left out however the format writes
// its address, while a line that gives no record is judged by its bytes
// alone. Lines of the other formats, the native one among them, are judged
// by their bytes: there a record's client stands in its line as it is.
//
// Only lines with an escape byte are read: the reader costs far more than
// the whole-word search, and the clean copies logs of many gigabytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "clean/identity_matcher.h"
#include "formats/log_format.h"

namespace la {

class CrawlerLines {
 public:
  // Judges lines of a log in `format` by the identities of `matcher`, which
  // must outlive it. One object serves one thread.
  CrawlerLines(const IdentityMatcher& matcher, formats::LogFormat format);

  // Whether lines are read for their clients at all.
  bool ReadsClients() const { return reader_ != nullptr; }

  // Whether the whole `line` (its line feed included, if it has one) is a
  // crawler's line.
  bool IsCrawlerLine(std::string_view line) {
    return matcher_.LineHasIdentity(line) || ClientIsCrawler(line);
  }

  // Whether `line` (its line feed included, if it has one) is a record
  // whose client, as the format's reader decodes it, holds an identity as a
  // whole word. The line is read as the scan reads it: cut to its first
  // formats::kMaxLineBytes bytes, a final carriage return dropped. False
  // for a line without an escape byte, whose client the bytes hold as it
  // is, and in a format that writes no escapes.
  bool ClientIsCrawler(std::string_view line);

 private:
  const IdentityMatcher& matcher_;
  // The format's reader, when its lines may escape a client; null else.
  std::unique_ptr<formats::LineReader> reader_;
  std::string_view escapes_;
  std::string padded_;  // a line read, with the padding the reader needs
};

}  // namespace la
