// The measurement classes the screens under test make by name, and the
// review boards of records the wave reviews load.
#include "kit_test.h"
#include "measurement/KSMeasurementClasses.h"
#include "records/KSHistoryReviewItemBaseView.h"

namespace {
[[maybe_unused]] const bool kMeasurementClassesRegistered = kstest::registerClassesBeforeTests([] {
  KSMeasurementRegisterClasses();
  KSHistoryReviewItemBaseView::registerClasses();
});
}  // namespace
