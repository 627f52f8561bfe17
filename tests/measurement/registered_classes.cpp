// The measurement classes the screens under test make by name.
#include "kit_test.h"
#include "measurement/KSMeasurementClasses.h"

namespace {
[[maybe_unused]] const bool kMeasurementClassesRegistered =
    kstest::registerClassesBeforeTests(KSMeasurementRegisterClasses);
}  // namespace
