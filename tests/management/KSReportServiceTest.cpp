// The reports against the local service: each screen shows exactly what the
// service wrote, and an earlier evaluation opens from the effect list.
#include <gtest/gtest.h>

#include "kit/views/text_view.h"
#include "management/KSEffectEvaluationListVC.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"
#include "report_screen_test.h"
#include "service/service_test.h"

namespace {

using kit::Value;

// Compares screens with replies the test fetches itself. The expected values come from the
// service, so its reports can change without the tests having to follow.
class KSReportServiceTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_FALSE(signInAsDemo());
    // The host is given this fixture's settle(), so its waiting also covers the requests to the
    // service.
    reports = std::make_unique<kstest::ReportHost>([this] { settle(); });
  }
  // The host is released while the service fixture is still up, because it was built on that
  // fixture's settle().
  void TearDown() override {
    reports.reset();
    ServiceTest::TearDown();
  }
  // Asks for the same report as the screen under test, for the signed-in member. The member must
  // exist, so call it after SetUp.
  Value newest(const std::string& type) {
    auto reply = post(Api::NewestReport,
                      {{"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)}, {"assessType", type}});
    // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. After a
    // failure the caller goes on with whatever the reply holds.
    EXPECT_FALSE(reply.error);
    return reply.object["dataJson"];
  }
  std::unique_ptr<kstest::ReportHost> reports;
};

TEST_F(KSReportServiceTest, TheDiseaseReportShowsTheServicesReport) {
  const Value report = newest("hypertension");
  auto model = std::make_shared<KSRiskEvaluationItemModel>();
  model->setDiseaseType("hypertension");
  auto screen = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
  screen->setDiseaseItemModel(model);
  reports->host(screen);
  EXPECT_EQ(reports->homeMessage(), "");
  // The level is turned into a whole number so that levelWord() can give the word expected after
  // the title and the full-width colon.
  const long level = static_cast<long>(kit::integerValue(report["level"]));
  EXPECT_EQ(screen->contentTableHeaderView()->headerLabel()->plainText(),
            kit::stringValue(report["title"]) + "：" + KSRiskEvaluationItemModel::levelWord(level));
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), static_cast<long>(report["checkPoints"].size()));
  // The comment box has no accessor of its own and is found in the footer by its tag.
  auto box = std::dynamic_pointer_cast<kit::TextView>(
      screen->tableView()->tableFooterView()->viewWithTag(KSRiskEvaluationDiseaseRiskVC::kCommentTextViewTag));
  EXPECT_EQ(box->text(), kit::stringValue(report["comment"]));
  EXPECT_EQ(screen->titleHeaderView()->codeLabel()->text(), "KS00000001");
}

TEST_F(KSReportServiceTest, ThePersonalAndLifestyleReportsShowTheServicesReports) {
  const Value personal = newest("baseInfo");
  auto personalScreen = std::make_shared<KSPersonalBasicInfoViewController>();
  reports->host(personalScreen);
  // Section 1 holds the risk factors, one item for each entry of checkPoints.
  EXPECT_EQ(personalScreen->collectionView()->numberOfItemsInSection(1),
            static_cast<long>(personal["checkPoints"].size()));
  EXPECT_EQ(personalScreen->personalBasicModel()->doctorComment, kit::stringValue(personal["comment"]));

  const Value lifestyle = newest("lifeInfo");
  auto habitScreen = std::make_shared<KSLivingHabitInfoViewController>();
  reports->host(habitScreen);
  // The score is shown as the service wrote it, followed by its unit.
  EXPECT_EQ(habitScreen->tableViewHeaderView()->currentStyleScoreLabel()->text(),
            kit::stringValue(lifestyle["score"]) + "分");
  EXPECT_EQ(habitScreen->mainTableView()->numberOfRowsInSection(0), static_cast<long>(lifestyle["checkPoints"].size()));
}

TEST_F(KSReportServiceTest, AnEarlierEvaluationOpensFromTheEffectList) {
  auto pager = std::make_shared<KSEffectEvaluationItemModel>();
  pager->setEffectEvaluationType("diabetes");
  auto list = std::make_shared<KSEffectEvaluationListVC>(kit::TableViewStyle::Plain);
  list->setEffectEvaluationModel(pager);
  reports->host(list);
  // front() below would be undefined on an empty list, so the test stops here if the service has
  // no earlier evaluation.
  ASSERT_FALSE(pager->cachedDataList.empty());
  auto row = pager->cachedDataList.front();
  // Fetches the evaluation by the id of the first row, the same row that is tapped below, so both
  // sides describe one report.
  auto earlier = post(Api::EffectDetail, {{"effectId", row->effectId.value_or("")}, {"assessType", "diabetes"}});
  ASSERT_FALSE(earlier.error);
  // The layout makes the first row's cell available for the tap.
  reports->ui->window().layoutIfNeeded();
  ASSERT_TRUE(reports->ui->tap(list->tableView()->cellForRowAtIndexPath({0, 0})));
  reports->finish();
  auto screen = std::dynamic_pointer_cast<KSRiskEvaluationDiseaseRiskVC>(reports->nav->topViewController());
  ASSERT_TRUE(screen);
  // The opened screen is titled with the evaluation's name from the list, not with a text from the
  // report.
  EXPECT_EQ(screen->title(), row->effectName.value_or(""));
  const Value& report = earlier.object["dataJson"];
  EXPECT_EQ(screen->diseaseItemModel()->currentRiskText, kit::stringValue(report["current"]));
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), static_cast<long>(report["checkPoints"].size()));
}

}  // namespace
