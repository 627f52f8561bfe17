/*
 * Takes the current time from whichever Clock is installed at the moment of the call.
 */
#include "kit/foundation/date.h"

#include "kit/foundation/clock.h"

namespace kit {

Date Date::now() { return Date(Clock::current().now()); }

}  // namespace kit
