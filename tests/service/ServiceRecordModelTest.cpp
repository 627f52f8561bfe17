// The blood-pressure record model itself against the local service: posted
// with its advice, found again by its refresh and by the latest query.
#include <gtest/gtest.h>

#include "records/KSBloodPressureDataModel.h"
#include "service/service_test.h"

namespace {

// Posts one blood-pressure reading through a model and checks the advice that model then holds. A
// second model, never given the reading, refreshes its history and asks for the latest record, and
// both answers are compared with what was posted. Each request reports through a callback that
// sets a flag, and the test waits on that flag before checking.
class ServiceRecordModelTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    registerAndSignIn("13912340001");
  }
};

TEST_F(ServiceRecordModelTest, APostedBloodPressureRecordBringsItsAdviceAndHeadsTheHistory) {
  auto record = std::make_shared<KSBloodPressureDataModel>();
  kit::OptError error;
  bool done = false;
  record->postSystolicPressureData(
      "118", "76", "66", "2015-03-08 09:45:00",
      [&](const kit::OptError& e, const kit::Value&) { error = e, done = true; }, true);
  waitFor([&] { return done; });
  ASSERT_FALSE(error) << error->localizedDescription;
  ASSERT_TRUE(record->recordId);
  ASSERT_TRUE(record->adviceModel);
  EXPECT_EQ(record->adviceModel->riskLevel, "low");
  EXPECT_EQ(record->adviceModel->riskDescription, "理想血压");
  // The advice text quotes the reading as systolic/diastolic, so 118 and 76 appear as 118/76.
  EXPECT_NE(record->adviceModel->adviceString().find("118/76"), std::string::npos);

  auto history = std::make_shared<KSBloodPressureDataModel>();
  // The flag is still true from the post; without this reset the wait's condition would already
  // hold, and the checks could run before the refresh had answered.
  done = false;
  history->refreshHistoryBloodPressureDataWithFinishedBlock(
      [&](const kit::OptError& e, const auto&) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  ASSERT_EQ(history->cacheData.size(), 1u);
  EXPECT_EQ(history->cacheData[0]->recordId, record->recordId);
  EXPECT_EQ(history->cacheData[0]->systolicPressureDataString, "118");
  EXPECT_EQ(history->cacheData[0]->measureTime, "2015-03-08 09:45:00");

  done = false;
  history->fetchLasetHealthDataWithFinishedBlock([&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  EXPECT_EQ(history->adviceModel->riskLevel, "low");
}

}  // namespace
