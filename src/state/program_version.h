// The program's version, in a header of its own: the options, the banner
// and the page show it, and the build reads it from here (CMakeLists.txt).
#pragma once

namespace la {

// The program's version, as the banner and --version show it.
inline constexpr char kProgramVersion[] = "3.2";

}  // namespace la
