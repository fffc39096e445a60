// A log read from a pipe is read once: its format is recognised from its
// first bytes, and then the scan reads it from the start. KeptHead stands
// between the pipe and its reader: it keeps what the first pass hands out
// and, after the one rewind, hands that out again before the pipe's next
// bytes, so the head is read from the pipe once and the rest is not kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace la {

class KeptHead {
 public:
  // Reads up to `n` bytes of the stream into `buffer`; 0 at its end.
  using Source = std::function<size_t(char* buffer, size_t n)>;

  explicit KeptHead(Source source) : source_(std::move(source)) {}

  // Reads up to `n` bytes: before the rewind from the source (keeping them),
  // after it the kept bytes first, then the source's next ones.
  size_t Read(char* buffer, size_t n);
  // Starts the second pass from the first byte. Returns false, and starts
  // nothing, when a rewind was made before: the stream cannot be read a
  // third time.
  bool Rewind();
  // The bytes handed out after the last line feed handed out (all of them
  // when none was): the start of a line whose end is still to come.
  std::string_view Tail() const { return tail_; }

 private:
  // Notes the bytes handed out in the tail.
  void NoteHandedOut(std::string_view bytes);

  Source source_;
  std::string kept_;     // the first pass's bytes, until they are replayed
  size_t replayed_ = 0;  // of kept_, after the rewind
  bool rewound_ = false;
  std::string tail_;
};

}  // namespace la
