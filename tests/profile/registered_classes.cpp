// The profile classes the screens under test make by name.
#include "kit_test.h"
#include "profile/KSProfileClasses.h"

namespace {
[[maybe_unused]] const bool kProfileClassesRegistered = kstest::registerClassesBeforeTests(KSRegisterProfileClasses);
}  // namespace
