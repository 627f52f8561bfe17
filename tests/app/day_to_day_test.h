#pragma once
// The assembled application as a member uses it day to day: past the starter
// pages and every guide, the demo member of the local service signed in,
// and the shell's delegate launched (its window's root the drawer over the
// tabs).
#include <gtest/gtest.h>

#include <memory>

#include "core/KSDataBaseUpGrade.h"
#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/app/application.h"
#include "kit/foundation/user_defaults.h"
#include "service/service_test.h"
#include "shell/KSAppDelegate.h"

namespace kstest {

class DayToDayTest : public ServiceTest {
 protected:
  void launchDayToDay() {
    kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
    for (const char* name : {"KSHealthCheckHomeViewController", "KSCheckItemHomeViewController",
                             "KSReviewHomeCheckResultVC", "KSLeftSideViewController", "KSAboutUsViewController"})
      guides->changeValueAs(true, KSViewGuidePageControlModel::guideKeyForClass(name));
    ASSERT_FALSE(signInAsDemo());
    app = kit::Application::sharedApplication();
    delegate = KSAppDelegate::install();
    app->setDelegate(delegate);
    app->launch(kit::Value::object());
  }
  void TearDown() override {
    delegate.reset();
    app.reset();
    ServiceTest::TearDown();
  }

  std::shared_ptr<kit::Application> app;
  std::shared_ptr<KSAppDelegate> delegate;
};

}  // namespace kstest
