#include <gtest/gtest.h>

#include "profile/KSLivingHabitInfoPages.h"
#include "profile_test.h"

namespace {

class KSLivingHabitPagesTest : public kstest::ProfileTest {
 protected:
  void open() {
    survey = openSurvey<KSLivingHabitInfoHomeVC>("KSLivingHabitInfoHomeVC");
    ASSERT_TRUE(survey);
  }
  std::shared_ptr<KSLivingHabitInfoHomeVC> survey;
};

TEST_F(KSLivingHabitPagesTest, Smoke) {
  open();
  ui->renderTo("/tmp/profile-living1.png");
}

}  // namespace
