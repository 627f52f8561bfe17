// The review boards' classes the screens under test load by name.
#include "kit_test.h"
#include "records/KSHistoryReviewItemBaseView.h"

namespace {
[[maybe_unused]] const bool kReviewBoardClassesRegistered =
    kstest::registerClassesBeforeTests(KSHistoryReviewItemBaseView::registerClasses);
}  // namespace
