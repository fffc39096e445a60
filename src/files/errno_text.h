// System errors as text. Every errno the program reports, from the file
// layer or from standard output, becomes words here and nowhere else.
#pragma once

#include <string>

namespace la {

// Text for the last failed system call, e.g. "No such file or directory".
std::string ErrnoText(int error_number);

}  // namespace la
