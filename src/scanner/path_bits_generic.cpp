// The searched-text bits of a path where no SIMD search is built (a
// processor other than x86-64, or a build with LA_PORTABLE): the portable
// twin alone.
#include "scanner/path_bits.h"

namespace la::scanner_internal {

unsigned PathBits(std::string_view path) { return PathBitsPortable(path); }

}  // namespace la::scanner_internal
