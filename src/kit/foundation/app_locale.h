#pragma once
// The application's own locale.

namespace kit {

// Makes the main bundle's development region (Info's
// CFBundleDevelopmentRegion, "zh_CN") the locale of dates, calendars and
// their names, whatever the environment's: the application speaks its own
// language, as on the platform. Nothing changes when Info does not name one.
void useApplicationLocale();

}  // namespace kit
