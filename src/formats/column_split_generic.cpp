// The split of a W3C line where no SIMD search is built (a processor other
// than x86-64, or a build with LA_PORTABLE): the portable twin alone.
#include "formats/column_split.h"

namespace la::formats {

bool SplitColumns(std::string_view line, const ColumnLayout& layout,
                  std::string_view* values) {
  return SplitColumnsPortable(line, layout, values);
}

}  // namespace la::formats
