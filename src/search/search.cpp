#include "search/search.h"

namespace la {

void RunSearch(ProgramState&) {}

}  // namespace la
