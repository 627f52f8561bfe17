/*
 * These tests open a doctor's detail from the doctors tab against a fake server and check what it
 * shows and what its buttons do. The detail works on the same doctor object as the tab's list, so
 * a change made on one is seen by the other. Applying and withdrawing also change
 * KSUserModel::currentUser() and post a notification that makes the tab refresh; the fixture
 * counts these posts in reloads. Replies have to be set or queued before the step that sends the
 * request, and finish() comes before the results are read.
 */
#include <gtest/gtest.h>

#include "content/AnswerAskViewController.h"
#include "content/KSDoctorDetailViewController.h"
#include "doctor_screen_test.h"
#include "kit/foundation/notification_center.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"
#include "ui/image_bytes.h"

namespace {

using kit::Value;
using kstest::doctorRecord;
using kstest::FakeReply;

class KSDoctorDetailViewControllerTest : public kstest::DoctorScreenTest {
 protected:
  void SetUp() override {
    DoctorScreenTest::SetUp();
    // The directory's reply has to be in place before the tab opens, because appearing is what
    // loads it. The three doctors have the ids 1 to 3 and the job numbers D1001 to D1003.
    answerDirectory(doctorsFrom(1, 3));
    openTab();
    reloads = 0;
    // Besides counting, the observer checks that the notification carries neither an object nor
    // user info, so listeners can rely on nothing but its name.
    kit::NotificationCenter::defaultCenter()->addObserver(this, kReloadDoctorListNotificationAfterSetPersonalDoctor,
                                                          nullptr, [this](const kit::Notification& n) {
                                                            EXPECT_FALSE(n.object);
                                                            EXPECT_TRUE(n.userInfo.is_null());
                                                            ++reloads;
                                                          });
  }
  void TearDown() override {
    // The observer's block captures this test, so it has to go before the test does; a later post
    // would otherwise call into a destroyed object.
    kit::NotificationCenter::defaultCenter()->removeObserver(this);
    detail.reset();
    DoctorScreenTest::TearDown();
  }
  // Opens a directory doctor's detail from the tab, as a tap does.
  void open(long row, const Value& detailReply) {
    // Queued first, because pushing the detail is what sends the request.
    server->enqueue(pathOf(Api::DoctorDetail), FakeReply::envelope(true, "0000", detailReply));
    doctorsTab()->pushToDoctorDetailViewWithModel(doctorsTab()->dataSource.at(static_cast<size_t>(row)));
    finish();
    detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
    ASSERT_TRUE(detail);
  }
  // A reply with the counts as numbers and no photograph. It holds neither a specialty nor a
  // telephone.
  static Value detailOf(const std::string& jobNo) {
    return {{"summary", "主任医师，从事心血管内科临床工作二十年，擅长高血压、冠心病的诊治与慢病管理。"},
            {"image", nullptr},
            {"jobNo", jobNo},
            {"goodCount", 35},
            {"memberCount", 120}};
  }
  // A button without a title reads as an empty string, so a comparison fails plainly instead of
  // throwing.
  std::string buttonTitle() {
    return detail->setPersonlaDoctorButton()->titleForState(kit::ControlStateNormal).value_or("");
  }

  std::shared_ptr<KSDoctorDetailViewController> detail;
  int reloads = 0;
};

TEST_F(KSDoctorDetailViewControllerTest, TheDetailShowsTheDoctorAndClearsHisMark) {
  // Gives the doctor a mark first, so that clearing it can be seen.
  doctorsTab()->dataSource[0]->unreadAnswersCount = "2";
  open(0, detailOf("D1001"));
  EXPECT_EQ(detail->title(), "医生详情");
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorDetail)).at(0).field("doctorId"), "1");
  EXPECT_EQ(detail->jobNumberLabel()->text(), "D1001");
  EXPECT_EQ(detail->praiseCountLabel()->text(), "赞（35）");
  EXPECT_EQ(detail->popularityCountLabel()->text(), "人气（120）");
  // The specialty and the telephone are not in the reply from detailOf, so the screen must keep
  // what it already had for them.
  EXPECT_EQ(detail->specialityLabel()->text(), "心内科,高血压");
  EXPECT_EQ(detail->cotactButton()->titleForState(kit::ControlStateNormal), "0571-8888 6666");
  // The length counts bytes: four Chinese characters of three bytes each in UTF-8 make 12.
  EXPECT_EQ(detail->descriptionTextView()->text().substr(0, 12), "主任医师");
  EXPECT_EQ(detail->avatarImageView()->image(), kit::Image::imageNamed("doctor_placeHolder_avatar"));
  EXPECT_EQ(buttonTitle(), "申请私人医生");
  EXPECT_FALSE(detail->descriptionTextView()->isEditable());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(detail->view()).empty());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/doctor_detail.png", {16, 80}));

  // Checked before going back, since the tab loads its list again when it reappears. It shows that
  // the detail changed the doctor in the tab's own list and not a copy.
  EXPECT_EQ(doctorsTab()->dataSource[0]->unreadAnswersCount, "0");
  doctorsNav()->popViewControllerAnimated(false);
  finish();
  auto row = std::dynamic_pointer_cast<KSNormalDoctorCell>(doctorsTab()->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->newMsgImageView()->isHidden());
}

TEST_F(KSDoctorDetailViewControllerTest, AFailedDetailShowsWhatTheDoctorHolds) {
  // open() is not used here because it queues a successful reply.
  server->enqueue(pathOf(Api::DoctorDetail), FakeReply::envelope(false, "500"));
  doctorsTab()->pushToDoctorDetailViewWithModel(doctorsTab()->dataSource.at(1));
  finish();
  detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->jobNumberLabel()->text(), "D1002");
  // A refusal by the server is passed over in silence and the doctor's known values stay, unlike a
  // failed connection, which is told in the introduction.
  EXPECT_EQ(topBarMessage(detail->view()), std::nullopt);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(detail->view()).empty());
}

TEST_F(KSDoctorDetailViewControllerTest, WithTheServiceDownTheEmptyIntroductionSaysItCouldNotLoad) {
  stopService();
  doctorsTab()->pushToDoctorDetailViewWithModel(doctorsTab()->dataSource.at(1));
  finish();
  detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->jobNumberLabel()->text(), "D1002");
  EXPECT_EQ(detail->descriptionTextView()->text(), "未能连接到服务器。");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(detail->view()).empty());
}

TEST_F(KSDoctorDetailViewControllerTest, ApplyingNamesTheJobNumberAndTheTabRefreshesOnce) {
  appearAgain();  // several appearances, one registration
  open(1, detailOf("D1002"));
  // Forgets the requests made so far, so the counts below cover only what the tap causes.
  server->clearRequests();
  ASSERT_TRUE(ui->tap(detail->setPersonlaDoctorButton()));
  finish();
  auto sent = server->requestsTo(pathOf(Api::ApplyPersonalDoctor));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("doctorId"), "2");
  EXPECT_EQ(kstest::alertTitle().value_or(""), "");
  EXPECT_EQ(kstest::alertMessage(), "已经申请将“医生D1002”设置成为您的私人医生，请等待审批通过。");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  EXPECT_EQ(buttonTitle(), "取消申请为私人医生");
  // Compares pointers: the user holds the very doctor the screen shows, not a copy with the same
  // id.
  EXPECT_EQ(KSUserModel::currentUser()->applyingPersonalDoctor, detail->doctorModel);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorList)).size(), 1u);  // the tab refreshed its directory once
  ASSERT_TRUE(kstest::tapAlertButton("确定"));

  // Back on the tab, the applied doctor heads it (the server now says so too).
  server->setReply(pathOf(Api::ApplyingDoctor), FakeReply::envelope(true, "0000", doctorRecord("2", "D1002", "儿科")));
  doctorsNav()->popViewControllerAnimated(false);
  finish();
  auto header = std::dynamic_pointer_cast<KSPersonalDoctorCell>(doctorsTab()->tableView()->tableHeaderView());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame().height(), 70);
  // The prefix is 11 characters long, each three bytes in UTF-8, which makes 33 bytes.
  EXPECT_EQ(header->doctorHeaderLabel()->plainText().substr(0, 33), "我正在申请的私人医生：");
}

TEST_F(KSDoctorDetailViewControllerTest, ARefusedApplicationIsToldAndChangesNothing) {
  open(1, detailOf("D1002"));
  server->enqueue(pathOf(Api::ApplyPersonalDoctor), FakeReply::envelope(false, "1"));
  ASSERT_TRUE(ui->tap(detail->setPersonlaDoctorButton()));
  finish();
  EXPECT_EQ(topBarMessage(detail->view()), "未知错误类型");
  // The user, the button and the tab change only after the server has agreed. A refusal must leave
  // all three as they were and post nothing.
  EXPECT_FALSE(KSUserModel::currentUser()->applyingPersonalDoctor);
  EXPECT_EQ(buttonTitle(), "申请私人医生");
  EXPECT_EQ(reloads, 0);

  // No reply is queued for the second tap; what differs is that the user has no account code, and
  // the message names that instead of an unknown error.
  KSUserModel::currentUser()->accountCode.reset();  // signed out
  ASSERT_TRUE(ui->tap(detail->setPersonlaDoctorButton()));
  finish();
  EXPECT_EQ(topBarMessage(detail->view()), "用户未登录");
}

TEST_F(KSDoctorDetailViewControllerTest, WithdrawingTellsTheTabTwice) {
  // Puts the user in the applying state by hand, which turns the button into one that withdraws.
  // The reply set next makes the server agree, so the two do not contradict each other when the
  // tab loads.
  KSUserModel::currentUser()->applyingPersonalDoctor = doctorsTab()->dataSource[2];
  server->setReply(pathOf(Api::ApplyingDoctor), FakeReply::envelope(true, "0000", doctorRecord("3", "D1003")));
  open(2, detailOf("D1003"));
  EXPECT_EQ(buttonTitle(), "取消申请为私人医生");
  // The delay leaves a moment between sending and the reply. Without it the first post could not
  // be told apart from the second.
  server->enqueue(pathOf(Api::CancelDoctorApplication), FakeReply::envelope(true, "0000").after(0.3));
  ASSERT_TRUE(ui->tap(detail->setPersonlaDoctorButton()));
  EXPECT_EQ(reloads, 1);  // right after sending, before the reply
  finish();
  auto sent = server->requestsTo(pathOf(Api::CancelDoctorApplication));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("doctorId"), "3");
  // The parameter is spelled this way in the request, and the test has to read it under the same
  // name.
  EXPECT_EQ(sent[0].field("acountId"), "1024");
  // One post on sending and one on the reply. Only the total shows the second, as the counter is
  // not reset in between.
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(buttonTitle(), "申请私人医生");
  EXPECT_FALSE(KSUserModel::currentUser()->applyingPersonalDoctor);
}

TEST_F(KSDoctorDetailViewControllerTest, ThePersonalDoctorHasNoButton) {
  auto personal = doctorsTab()->dataSource[0];
  // A copy instead of the same object, so the screen can recognise the personal doctor only by
  // comparing ids and not pointers. With "01" against "1", a comparison as text would fail too.
  KSUserModel::currentUser()->personalDoctor = std::make_shared<KSMedicalDoctorModel>(*personal);
  KSUserModel::currentUser()->personalDoctor->doctorId = "01";  // ids compare as numbers
  open(0, detailOf("D1001"));
  EXPECT_TRUE(detail->setPersonlaDoctorButton()->isHidden());
  // The question button takes the row the hidden button leaves.
  EXPECT_EQ(detail->askAnswerButton()->frame().minX(), 15);
  // The hidden button keeps its frame, and its right edge still says where the row ends.
  EXPECT_EQ(detail->askAnswerButton()->frame().maxX(), detail->setPersonlaDoctorButton()->frame().maxX());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/doctor_detail_personal.png", {16, 80}));
}

TEST_F(KSDoctorDetailViewControllerTest, CallingDialsTheDigitsAlone) {
  open(0, detailOf("D1001"));
  const size_t views = detail->view()->subviews().size();
  ASSERT_TRUE(ui->tap(detail->cotactButton()));
  // The hyphen and the space shown on the button are dropped, and only digits follow the scheme.
  EXPECT_EQ(opener->opened, std::vector<std::string>{"tel:057188886666"});
  EXPECT_EQ(detail->view()->subviews().size(), views);  // the opener stands in for the call prompt

  // From here the opener turns down every address of this scheme, as a device without a telephone
  // would.
  opener->refused.insert("tel");
  ASSERT_TRUE(ui->tap(detail->cotactButton()));
  ui->runUntilIdle();
  EXPECT_EQ(topBarMessage(detail->view()), "您的设备不支持拨打电话！");

  opener->refused.clear();
  // Lets the message about the refused call run out; otherwise it would still be found by the last
  // check, which expects none.
  ui->advance(10);
  detail->doctorModel->telephone = "暂无";  // no digits: nothing to dial
  // Calls the action directly. It has to manage without a sender, and a number without digits and
  // a missing number both end quietly.
  detail->contactButtonAction(nullptr);
  detail->doctorModel->telephone.reset();
  detail->contactButtonAction(nullptr);
  ui->runUntilIdle();
  // Still the one call from the start: a refused address is not recorded as opened, and the last
  // two attempts never reached the opener.
  EXPECT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(topBarMessage(detail->view()), std::nullopt);
}

TEST_F(KSDoctorDetailViewControllerTest, TheQuestionButtonOpensTheConversationWithTheDoctor) {
  open(0, detailOf("D1001"));
  ASSERT_TRUE(ui->tap(detail->askAnswerButton()));
  finish();
  auto conversation = std::dynamic_pointer_cast<AnswerAskViewController>(doctorsNav()->topViewController());
  ASSERT_TRUE(conversation);
  // The conversation receives the same doctor object the detail holds.
  EXPECT_EQ(conversation->talkedWithDoctor(), detail->doctorModel);
}

}  // namespace
