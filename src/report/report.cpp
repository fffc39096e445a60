#include "report/report.h"

namespace la {

void RunReport(ProgramState&) {}

}  // namespace la
