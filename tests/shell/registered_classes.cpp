// The side menu's cell classes the screens under test load by name, and the
// questionnaires' classes, whose storyboards "完善资料" opens.
#include "kit_test.h"
#include "profile/KSProfileClasses.h"
#include "shell/KSLeftUserInfoCells.h"

namespace {
[[maybe_unused]] const bool kShellClassesRegistered = kstest::registerClassesBeforeTests([] {
  KSLeftUserInfoCell::registerClasses();
  KSRegisterProfileClasses();
});
}  // namespace
