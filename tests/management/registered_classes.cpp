// The management and report classes the screens under test make by name.
#include "kit_test.h"
#include "management/KSManagementClasses.h"
#include "management/KSReportClasses.h"

namespace {
[[maybe_unused]] const bool kManagementClassesRegistered = kstest::registerClassesBeforeTests([] {
  KSRegisterManagementClasses();
  KSRegisterReportClasses();
});
}  // namespace
