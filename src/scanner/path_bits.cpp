/*
 * Runs the SIMD search's bytewise tail loop over the whole path.
 */
#include "scanner/path_bits.h"

namespace la::scanner_internal {

unsigned PathBitsPortable(std::string_view path) {
  return path_bits_internal::BitsFrom(path.data(), path.size(), 0);
}

}  // namespace la::scanner_internal
