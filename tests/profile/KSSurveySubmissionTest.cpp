/*
 * Follows a survey from the submit button to the requests, alerts and notifications that result
 * from it. A test answers some questions through tapOn, calls submit, replies to the alert about
 * unanswered questions and then reads what the fake server received. The personal survey may send
 * name and birthday before its answers and sign in silently after them, so the order of requests
 * matters there. Server replies and keychain entries have to be in place before the step that uses
 * them.
 */
#include <gtest/gtest.h>

#include "core/KSDBManager.h"
#include "core/KSErrorReportModel.h"
#include "kit/components/progress_hud.h"
#include "kit/foundation/notification_center.h"
#include "kit/store/keychain.h"
#include "kit/views/text_field.h"
#include "profile/KSFamilyHistoricalInfoPages.h"
#include "profile/KSLivingHabitInfoPages.h"
#include "profile/KSPersonalInfoPages.h"
#include "profile_test.h"

namespace {

using kstest::FakeReply;

// Adds to the base fixture an observer of the completion notification and the helpers for tapping,
// submitting and reading requests. It works with any survey whose home derives from KSSurveyHomeVC
// and whose pages derive from KSCompleteProfileCommonTVC.
class KSSurveySubmissionTest : public kstest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Registered after the base setup. The block captures this, so the observer must not outlive
    // the fixture.
    token = kit::NotificationCenter::defaultCenter()->addObserverForName(
        kUpdatePersonalCenterCompletionAnswerNotification, nullptr,
        [this](const kit::Notification& n) { notified.push_back(n.userInfo); });
  }
  void TearDown() override {
    // Removed before the base class tears down, so that a late notification cannot reach a test
    // object that is going away.
    kit::NotificationCenter::defaultCenter()->removeObserver(token);
    ProfileTest::TearDown();
  }

  // Taps a page's button as the member does, the page brought to the front.
  void tapOn(const kit::ViewControllerPtr& survey, size_t pageIndex, long row, int tag, long section = 0) {
    std::static_pointer_cast<KSSurveyHomeVC>(survey)->bringChildViewControllerToFrontForIndex(
        static_cast<long>(pageIndex));
    // Lets the change of page finish, so that the tap lands on the page just brought to the front.
    fastForwardBy(0.3);
    tapOption(*pageOf<KSCompleteProfileCommonTVC>(survey, pageIndex), row, tag, section);
  }
  // The last page's "提交".
  void submit(const kit::ViewControllerPtr& survey) {
    // Needs a survey with at least one page: the size is unsigned, so 0 - 1 would wrap to a huge
    // index.
    size_t last = survey->childViewControllers().size() - 1;
    std::static_pointer_cast<KSSurveyHomeVC>(survey)->bringChildViewControllerToFrontForIndex(static_cast<long>(last));
    fastForwardBy(0.3);
    auto page = pageOf<KSCompleteProfileCommonTVC>(survey, last);
    auto button = page->sectionFooterView()->viewWithTag(2222);
    // Brings the footer button into view, since a tap needs it on the screen. Scrolling to the
    // last row alone may leave the footer below the edge, so the offset is then set to the very
    // end of the content: content height less visible height. The layout pass puts the views in
    // place before the tap.
    page->tableView()->scrollToRowAtIndexPath(
        kit::IndexPath::indexPathForRow(page->tableView()->numberOfRowsInSection(0) - 1, 0),
        kit::TableViewScrollPosition::Bottom, false);
    page->tableView()->setContentOffset(
        {0, page->tableView()->contentSize().height - page->tableView()->bounds().height()});
    ui->window().layoutIfNeeded();
    // A failed assertion leaves this helper but not the test that called it. In that case lastPage
    // keeps its former value.
    ASSERT_TRUE(ui->tap(button));
    // Kept so that a test can look for a progress overlay on the page that submitted.
    lastPage = page;
    settle();
  }
  std::optional<std::string> topBarMessage() {
    auto message = kit::TopBarMessage::currentMessageInView(stage->view());
    // A message that is already on its way out counts as none, so a caller has to ask while it is
    // still standing.
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }
  // The paths of the requests after the saved-answer fetches, in order.
  std::vector<std::string> submissionPaths() {
    std::vector<std::string> out;
    for (auto& r : server->requests())
      if (r.path != pathOf(Api::QuestionnaireAnswers)) out.push_back(r.path);
    return out;
  }
  // Reads a form field of the latest request to that path and parses it as JSON. Without such a
  // request it returns a null value, so a comparison fails instead of reading past an empty list.
  kit::Value sentJson(Api api, const std::string& field) {
    auto sent = server->requestsTo(pathOf(api));
    return sent.empty() ? kit::Value() : kit::Value::parse(sent.back().field(field));
  }

  // Every living-habit question answered but 3 and 7.
  std::shared_ptr<KSLivingHabitInfoHomeVC> livingWithoutThreeAndSeven() {
    auto survey = openSurvey<KSLivingHabitInfoHomeVC>("KSLivingHabitInfoHomeVC");
    tapOn(survey, 0, 1, 101);
    tapOn(survey, 1, 1, 101);
    // Row 0 of this page holds question 3 and row 0 of the last page question 7. Neither is
    // tapped, which leaves exactly these two open.
    tapOn(survey, 2, 1, 201);
    tapOn(survey, 2, 2, 301);
    tapOn(survey, 3, 1, 101);
    tapOn(survey, 4, 1, 201);
    tapOn(survey, 4, 2, 301);
    return survey;
  }

  kit::ObserverToken token;
  // Collects the user information of each completion notification in order of arrival, so tests
  // can check both that one was sent and how many.
  std::vector<kit::Value> notified;
  std::shared_ptr<KSCompleteProfileCommonTVC> lastPage;
};

TEST_F(KSSurveySubmissionTest, LivingHabitsAskAboutUnansweredQuestionsAndUploadWhenTold) {
  auto survey = livingWithoutThreeAndSeven();
  ASSERT_TRUE(survey);
  submit(survey);
  EXPECT_EQ(kstest::alertTitle().value_or("<none>"), "");
  EXPECT_EQ(kstest::alertMessage(), "您有未完成的题目:3,7\n是否确认提交？");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"去完善", "继续提交"}));
  // The answers must wait for the member's decision, so no submission request may exist while the
  // alert is open.
  EXPECT_TRUE(submissionPaths().empty());
  // Nothing is under way while the member answers: no overlay under the alert.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(lastPage->view()).empty());

  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  fastForwardBy(1);
  EXPECT_EQ(submissionPaths(), std::vector<std::string>{pathOf(Api::UploadQuestionnaireAnswers)});
  // The question list names the whole survey, L3 and L7 included, while the answer list below
  // holds just the seven questions that were answered.
  EXPECT_EQ(sentJson(Api::UploadQuestionnaireAnswers, "questionJson"),
            kit::Value::array({"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11"}));
  kit::Value answers = sentJson(Api::UploadQuestionnaireAnswers, "dataJson");
  std::vector<std::string> codes;
  for (auto& r : answers) codes.push_back(r["optionCode"].get<std::string>());
  EXPECT_EQ(codes, (std::vector<std::string>{"L1_1", "L2_1", "L4_1", "L5_1", "L6_1", "L8_1", "L10_1"}));
  EXPECT_EQ(answers[0], record("L1_1", "从不锻炼"));
  EXPECT_EQ(server->requestsTo(pathOf(Api::UploadQuestionnaireAnswers))[0].field("accountId"), "1024");

  EXPECT_EQ(kstest::alertTitle(), "提交成功");
  EXPECT_EQ(kstest::alertMessage(), "您已成功完成“生活习惯”的健康调查！");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  ASSERT_EQ(notified.size(), 1u);
  // The key tells the receiver which survey was completed: habit here, family and personal in the
  // tests further down.
  EXPECT_EQ(notified[0], (kit::Value{{"userInfo", kit::Value::array({kit::Value{{"key", "habit"}}})}}));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(lastPage->view()).empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
}

TEST_F(KSSurveySubmissionTest, GoingBackToCompleteSendsAndShowsNothing) {
  auto survey = livingWithoutThreeAndSeven();
  submit(survey);
  // Choosing to go back ends the submission: no request, no alert, no message, no notification and
  // no overlay may remain.
  ASSERT_TRUE(kstest::tapAlertButton("去完善"));
  settle();
  EXPECT_TRUE(submissionPaths().empty());
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_FALSE(topBarMessage());
  EXPECT_TRUE(notified.empty());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(lastPage->view()).empty());
}

TEST_F(KSSurveySubmissionTest, UploadFailuresAndEmptySurveysShowTheirMessageOverTheHome) {
  auto survey = livingWithoutThreeAndSeven();
  // The queued failure serves the first upload. The second submission finds the queue used up and
  // succeeds, which brings the number of uploads to 2.
  server->enqueue(pathOf(Api::UploadQuestionnaireAnswers), FakeReply::envelope(false, "0001"));
  submit(survey);
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  EXPECT_EQ(topBarMessage(), "未知错误类型");
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_TRUE(notified.empty());
  // The answers stay and go through on the next try.
  submit(survey);
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  EXPECT_EQ(server->requestsTo(pathOf(Api::UploadQuestionnaireAnswers)).size(), 2u);
  EXPECT_EQ(kstest::alertTitle(), "提交成功");

  // A survey with nothing answered is refused before any request.
  auto empty = openSurvey<KSFamilyHistoricalInfoHomeVC>("KSFamilyHistoricalInfoHomeVC");
  // The success alert of the earlier upload is still open and has to be closed before the other
  // survey can be tapped.
  kstest::tapAlertButton("确定");
  submit(empty);
  EXPECT_EQ(kstest::alertMessage(), "您有未完成的题目:1,2\n请完成题目后再次提交");
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  EXPECT_EQ(topBarMessage(), "不能提交空数据");
  // The count is still 2, which shows that the refusal happened before a request was made.
  EXPECT_EQ(server->requestsTo(pathOf(Api::UploadQuestionnaireAnswers)).size(), 2u);
}

TEST_F(KSSurveySubmissionTest, AFamilySurveySubmittedAnywaySendsTheEmptyOtherDisease) {
  // With a password stored, a sign-in would be possible. That no login request follows is thus due
  // to the kind of survey and not to a missing password.
  kit::Keychain::shared()->setPassword(KSUserModel::kKeychainServiceName, "13800138000", "Secret123");
  auto survey = openSurvey<KSFamilyHistoricalInfoHomeVC>("KSFamilyHistoricalInfoHomeVC");
  // Each relative has a tag range of its own in row 2: relatives 1 to 4 give the tags 102, 202,
  // 302 and 402. This yields four answers, and the tap on the second page adds the fifth.
  for (int relative = 1; relative <= 4; ++relative) tapOn(survey, 0, 2, 100 * relative + 2);
  tapOn(survey, 1, 2, 102);
  submit(survey);
  // Question 2 is reported as unanswered although its option is chosen, and submitting anyway
  // still sends its record F2_2.
  EXPECT_EQ(kstest::alertMessage(), "您有未完成的题目:2\n请完成题目后再次提交");
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  EXPECT_EQ(sentJson(Api::UploadQuestionnaireAnswers, "questionJson"), kit::Value::array({"F1", "F2"}));
  kit::Value answers = sentJson(Api::UploadQuestionnaireAnswers, "dataJson");
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], record("F1_1_1", "父亲-无"));
  EXPECT_EQ(answers[4], record("F2_2", ""));
  EXPECT_EQ(kstest::alertMessage(), "您已成功完成“家族史”的健康调查！");
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0]["userInfo"], kit::Value::array({kit::Value{{"key", "family"}}}));
  EXPECT_TRUE(server->requestsTo(pathOf(Api::Login)).empty()) << "no sign-in after the family history";
}

// Prepares the personal survey, whose submission can involve three kinds of request instead of
// one.
class KSPersonalSubmissionTest : public KSSurveySubmissionTest {
 protected:
  // Name and birthday typed, gender chosen, no other answer.
  std::shared_ptr<KSPersonalInfoHomeVC> personal(bool withName) {
    auto survey = openSurvey<KSPersonalInfoHomeVC>("KSPersonalInfoHomeVC");
    auto first = pageOf<KSPersonalInfo_1_ViewController>(survey, 0);
    if (withName) {
      // The name field has to be laid out before it can be typed into.
      ui->window().layoutIfNeeded();
      ui->typeText(first->nameTextField()->inputEareView(), "王小明");
      first->birthdayTextField()->setText("1985-01-02");
      // Ends the editing of the name and gives the screen time to settle, so the tap on the gender
      // that follows does not meet an active text field.
      ui->window().endEditing(true);
      fastForwardBy(0.5);
    }
    tapOn(survey, 0, 2, 100);
    return survey;
  }
};

TEST_F(KSPersonalSubmissionTest, NameAndBirthdayGoFirstThenTheAnswersThenASilentSignIn) {
  kit::Keychain::shared()->setPassword(KSUserModel::kKeychainServiceName, "13800138000", "Secret123");
  // The reply carries a user name, so the last check can tell that the sign-in has refreshed the
  // current user.
  server->enqueue(
      pathOf(Api::Login),
      FakeReply::envelope(true, nullptr, {{"accountId", "1024"}, {"accountNo", "KS0001"}, {"username", "王小明"}}));
  auto survey = personal(true);
  submit(survey);
  EXPECT_EQ(kstest::alertMessage(), "您有未完成的题目:7,8,10,11,12,13,14\n请完成题目后再次提交");
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  // The sign-in starts after the upload has been answered, so a second round of settling is needed
  // for its reply.
  settle();
  fastForwardBy(1);
  settle();
  // The order is part of the check: member information, then answers, then login.
  EXPECT_EQ(submissionPaths(), (std::vector<std::string>{pathOf(Api::UpdateMemberInfo),
                                                         pathOf(Api::UploadQuestionnaireAnswers), pathOf(Api::Login)}));
  EXPECT_EQ(sentJson(Api::UpdateMemberInfo, "dataJson"),
            (kit::Value{{"username", "王小明"}, {"birthday", "1985-01-02"}}));
  // The last three identifiers are written in lower case, and the comparison is exact.
  EXPECT_EQ(sentJson(Api::UploadQuestionnaireAnswers, "questionJson"),
            kit::Value::array({"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "p10", "p11", "p12"}));
  auto login = server->requestsTo(pathOf(Api::Login));
  ASSERT_EQ(login.size(), 1u);
  // The member types neither value during the test: account and password must come from the
  // keychain entry stored at the start.
  EXPECT_EQ(login[0].field("account"), "13800138000");
  EXPECT_EQ(login[0].field("password"), "Secret123");
  EXPECT_EQ(kstest::alertMessage(), "您已成功完成“个人情况”的健康调查！");
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0]["userInfo"], kit::Value::array({kit::Value{{"key", "personal"}}}));
  EXPECT_FALSE(topBarMessage());
  EXPECT_EQ(KSUserModel::text(KSUserModel::currentUser()->userName), "王小明") << "fields reloaded by the sign-in";
}

TEST_F(KSPersonalSubmissionTest, WithoutNameOrPasswordOnlyTheAnswersGo) {
  // With name and birthday left blank there is nothing to update, and with no password stored
  // there is no sign-in, so a single request remains.
  auto survey = personal(false);
  submit(survey);
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  fastForwardBy(1);
  EXPECT_EQ(submissionPaths(), std::vector<std::string>{pathOf(Api::UploadQuestionnaireAnswers)});
  EXPECT_EQ(kstest::alertTitle(), "提交成功");
}

TEST_F(KSPersonalSubmissionTest, AFailedProfileUpdateIsToldAndTheAnswersStillGo) {
  // The failure belongs to the first request of the chain. It must not hold up the second one, so
  // the success alert and the error message appear together.
  server->enqueue(pathOf(Api::UpdateMemberInfo), FakeReply::envelope(false, "0001"));
  auto survey = personal(true);
  submit(survey);
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  // The message has to be read before it begins to leave, because topBarMessage gives nothing for
  // one that is being dismissed.
  fastForwardBy(0.5);
  EXPECT_EQ(submissionPaths(),
            (std::vector<std::string>{pathOf(Api::UpdateMemberInfo), pathOf(Api::UploadQuestionnaireAnswers)}));
  EXPECT_EQ(kstest::alertTitle(), "提交成功");
  EXPECT_EQ(topBarMessage(), "未知错误类型");
}

TEST_F(KSPersonalSubmissionTest, AFailedSilentSignInLeavesAReportWithoutThePassword) {
  kit::Keychain::shared()->setPassword(KSUserModel::kKeychainServiceName, "13800138000", "Secret123");
  server->enqueue(pathOf(Api::Login), FakeReply::dropped());
  // Capturing begins before the survey opens and ends after the last settling, so whatever the
  // failed sign-in writes to standard error falls within it.
  testing::internal::CaptureStderr();
  auto survey = personal(false);
  submit(survey);
  ASSERT_TRUE(kstest::tapAlertButton("继续提交"));
  settle();
  fastForwardBy(1);
  settle();
  std::string logged = testing::internal::GetCapturedStderr();
  // Makes sure that the sign-in was really tried, and the check below that a report was stored.
  // Without both, a search that finds no password would prove nothing.
  ASSERT_EQ(server->requestsTo(pathOf(Api::Login)).size(), 1u);
  auto reports = KSDBManager::sharedInstance()->queryTable(KSErrorReportModel::tableName());
  ASSERT_FALSE(reports.empty());
  // The whole table is turned into one text, so the password would be found in any column of any
  // report.
  EXPECT_EQ(kit::Value(reports).dump().find("Secret123"), std::string::npos);
  EXPECT_EQ(logged.find("Secret123"), std::string::npos);
  EXPECT_FALSE(topBarMessage()) << "the outcome is not shown";
}

}  // namespace
