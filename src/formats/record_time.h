// Internal to the formats: the time of records as the readers write it, the
// calendar's common time text ("DD/Mon/YYYY:HH:MM:SS +HHMM"), which the
// record parser reads whatever the format.
#pragma once

#include "calendar/calendar.h"

namespace la::formats {

using calendar::CommonTime;
using calendar::kCommonTimeBytes;
using calendar::SecondsOf;
using calendar::UtcTimeOf;

}  // namespace la::formats
