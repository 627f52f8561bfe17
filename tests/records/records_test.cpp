/*
 * Builds the fixture's date text by shifting the current time by whole days.
 */
#include "records_test.h"

#include "kit/foundation/date_formatter.h"
#include "ui/base/NSDate+Addition.h"

namespace kstest {

std::string RecordsTest::dayText(int days) {
  return kit::wireDateText(NSDateAddition::offsetDay(kit::Date::now(), days), "yyyy-MM-dd");
}

}  // namespace kstest
