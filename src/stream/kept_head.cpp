/*
 * Read serves both passes: until Rewind it copies what the source gives into kept_, and afterwards
 * it drains kept_ before calling the source again.
 */
#include "stream/kept_head.h"

#include <algorithm>
#include <cstring>

namespace la {

size_t KeptHead::Read(char* buffer, size_t n) {
  size_t got = 0;
  if (rewound_ && replayed_ < kept_.size()) {
    // A read that reaches the end of the head comes back short instead of being topped up from the
    // source: with 6 bytes kept, reads of 4 give 4, then 2.
    got = std::min(n, kept_.size() - replayed_);
    std::memcpy(buffer, kept_.data() + replayed_, got);
    replayed_ += got;
    // The head is handed out once more only: its memory goes with it.
    if (replayed_ == kept_.size()) std::string().swap(kept_);
  } else {
    got = source_(buffer, n);
    if (!rewound_) kept_.append(buffer, got);
  }
  NoteHandedOut(std::string_view(buffer, got));
  return got;
}

bool KeptHead::Rewind() {
  if (rewound_) return false;
  rewound_ = true;
  replayed_ = 0;
  tail_.clear();
  return true;
}

void KeptHead::NoteHandedOut(std::string_view bytes) {
  const size_t line_end = bytes.rfind('\n');
  if (line_end == std::string_view::npos) {
    tail_.append(bytes);
  } else {
    tail_.assign(bytes.substr(line_end + 1));
  }
}

}  // namespace la
