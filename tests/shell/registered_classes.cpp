// The side menu's cell classes the screens under test load by name.
#include "kit_test.h"
#include "shell/KSLeftUserInfoCells.h"

namespace {
[[maybe_unused]] const bool kLeftUserInfoCellClassesRegistered =
    kstest::registerClassesBeforeTests(KSLeftUserInfoCell::registerClasses);
}  // namespace
