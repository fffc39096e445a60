/*
 * Turns an errno value into the text strerror has for it.
 */
#include "files/errno_text.h"

#include <cstring>

namespace la {

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

}  // namespace la
