#include "clean/clean.h"

namespace la {

void RunClean(ProgramState&) {}

}  // namespace la
