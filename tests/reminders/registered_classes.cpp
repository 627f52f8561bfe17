// The reminder classes the screens under test make by name.
#include "kit_test.h"
#include "reminders/KSSynchronRemindListVC.h"

namespace {
[[maybe_unused]] const bool kReminderClassesRegistered =
    kstest::registerClassesBeforeTests(KSSynchronRemindListVC::registerClasses);
}  // namespace
