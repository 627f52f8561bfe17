/*
 * Runs the doctor chat screen against a scripted server and checks what it asked for and what it
 * laid out. A test sets the replies first, opens the screen, then taps, types, pulls or posts a
 * notification and looks at the recorded requests, the table and the message model. Request counts
 * run from the last clearRequests(), so a test clears just before the action it measures.
 */
#include <gtest/gtest.h>

#include "content/AnswerAskViewController.h"
#include "doctor_screen_test.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/keyboard.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::contentPage;
using kstest::FakeReply;
using kstest::messageRecord;

class AnswerAskViewControllerTest : public kstest::DoctorScreenTest {
 protected:
  void SetUp() override {
    DoctorScreenTest::SetUp();
    answerDirectory({});
    openTab();
    // Cleared last, so that requests made while the tab opened do not enter a test's counts.
    server->clearRequests();
  }
  void TearDown() override {
    screen.reset();
    DoctorScreenTest::TearDown();
  }
  // An empty job number leaves jobNumber unset rather than empty, which is the case where the
  // screen has to ask for the doctor's detail.
  static std::shared_ptr<KSMedicalDoctorModel> doctor(const std::string& id, const std::string& jobNo) {
    auto d = std::make_shared<KSMedicalDoctorModel>();
    d->doctorId = id;
    if (!jobNo.empty()) d->jobNumber = jobNo;
    return d;
  }
  // finish() lets the push and the first requests end before returning, so replies have to be set
  // or queued before this call.
  void open(std::shared_ptr<KSMedicalDoctorModel> d) {
    screen = AnswerAskViewController::initWithTalkedWithDoctor(std::move(d));
    screen->setHidesBottomBarWhenPushed(true);
    doctorsNav()->pushViewController(screen, true);
    finish();
  }
  static Value mine(const std::string& time, const std::string& text) {
    return messageRecord("1024", "mem", "77", "doc", time, text);
  }
  // Sender first, then receiver. Another doctorId, such as 88, makes a message from a doctor other
  // than the one on the screen.
  static Value reply(const std::string& time, const std::string& text, const std::string& doctorId = "77") {
    return messageRecord(doctorId, "doc", "1024", "mem", time, text);
  }
  // Newest first, and the table turns it over: row 0 is 医生好, row 1 the reply of 20:30, row 2 the
  // member's question and row 3 the reply of 09:12.
  std::vector<Value> conversation() {
    return {reply("2015-03-08 09:12:00.0", "血压偏高要少吃盐，按时服药，早晚各测一次血压并记下来。"),
            mine("2015-03-08 09:05:00", "医生您好，我最近早上起来头晕，血压一百五十左右，需要调整用药吗？"),
            reply("2015-03-07 20:30:00", "您好，请问有什么可以帮您？"), mine("2015-03-07 20:28:00", "医生好")};
  }
  // Types as the member does: the board's keyboard button first, then the text.
  bool type(const std::string& text) {
    if (!screen->messageTextView()->isEditing()) {
      if (!ui->tap(openKeyboardButton())) return false;
      ui->advance(1);
    }
    return ui->typeText(screen->messageTextView()->internalTextView(), text);
  }
  size_t pagesAsked(Api api) { return server->requestsTo(pathOf(api)).size(); }
  // Counts by cell class, each successful cast adding 1. Cells scrolled out of sight are not
  // counted, so this fits short lists.
  template <class Cell>
  size_t shown() {
    size_t n = 0;
    for (const auto& c : screen->mainTableView()->visibleCells()) n += std::dynamic_pointer_cast<Cell>(c) != nullptr;
    return n;
  }
  bool atBottom() {
    auto table = screen->mainTableView();
    return std::abs(table->contentOffset().y - table->maximumContentOffset().y) < 1;
  }

  std::shared_ptr<AnswerAskViewController> screen;
};

TEST_F(AnswerAskViewControllerTest, TheConversationShowsRepliesLeftAndOwnMessagesRight) {
  server->setReply(pathOf(Api::Conversation), contentPage(conversation(), 1));
  open(doctor("77", "D1077"));
  EXPECT_EQ(screen->title(), "医生D1077");
  EXPECT_EQ(pagesAsked(Api::DoctorDetail), 0u);  // the job number is known
  auto sent = server->requestsTo(pathOf(Api::Conversation));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("accountId2"), "77");
  auto table = screen->mainTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 4);
  EXPECT_EQ(table->frame(), (kit::Rect{0, 0, 320, 568 - 108}));
  const auto& list = screen->mainMessageModel()->cachedMessageList;
  EXPECT_EQ(list.front()->messageContent, "医生好");  // oldest at the top
  // The row takes its height from the size the model holds for the bubble, so the two must stay in
  // step.
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), list[0]->bubbleMessageSizeValue->height);

  auto left = std::dynamic_pointer_cast<ReceiveContentCollectionViewCell>(table->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(left);
  // The avatar ends at 10 + 44 = 54; the text begins at 74 and its bubble, 10 wider on either
  // side, at 64.
  EXPECT_EQ(left->avatarImageView()->frame(), (kit::Rect{10, 12, 44, 44}));
  EXPECT_EQ(left->timeStampLabel()->frame().origin, (kit::Point{74, 2}));
  EXPECT_EQ(left->timeStampLabel()->text(), "2015-03-07 20:30:00");
  EXPECT_EQ(left->contentTextView()->frame().origin, (kit::Point{74, 22}));
  const kit::Rect text = left->contentTextView()->frame();
  EXPECT_EQ(left->textBGImageView()->frame(), (kit::Rect{text.x() - 10, text.y(), text.width() + 20, text.height()}));
  EXPECT_EQ(left->avatarImageView()->image(), kit::Image::imageNamed("doctor_placeHolder_avatar"));

  auto right = std::dynamic_pointer_cast<SendContentCollectionViewCell>(table->cellForRowAtIndexPath({0, 2}));
  ASSERT_TRUE(right);
  // Mirrored from the right edge: 320 - 10 - 44 = 266. The time ends 6 short of that at 260, the
  // text at 250.
  EXPECT_EQ(right->avatarImageView()->frame(), (kit::Rect{266, 12, 44, 44}));
  EXPECT_EQ(right->timeStampLabel()->frame().maxX(), 260);
  EXPECT_EQ(right->contentTextView()->frame().maxX(), 250);
  EXPECT_EQ(right->contentTextView()->frame().y(), 22);
  EXPECT_LE(right->contentTextView()->frame().width(), 200);
  EXPECT_EQ(right->avatarImageView()->image(), kit::Image::imageNamed("user_placeHolder_avatar"));
  EXPECT_TRUE(atBottom());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(doctorsNav()->view()).empty());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/conversation.png", {16, 80}));

  // Typing brings the compose bar up on the keyboard; the table makes room.
  ASSERT_TRUE(type("谢谢医生，我会按时测量。"));
  ui->advance(1);
  EXPECT_EQ(screen->sendMessageView()->frame().maxY(),
            screen->view()->bounds().height() - kit::Keyboard::shared()->frame().height());
  EXPECT_EQ(table->frame().height(), screen->view()->frame().height() - kit::Keyboard::shared()->frame().height() - 44);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/conversation_compose.png", {16, 80}));
}

// Without a job number the title waits for the doctor's detail, whose jobNo may be a number: 1077
// gives 医生1077. If the detail fails, the title stays empty and the error goes to the top bar.
TEST_F(AnswerAskViewControllerTest, ABareDoctorIsTitledAfterItsDetail) {
  server->setReply(pathOf(Api::Conversation), contentPage({}, 0));
  server->enqueue(pathOf(Api::DoctorDetail),
                  FakeReply::envelope(true, "0000", {{"jobNo", 1077}, {"summary", "全科医生"}}));
  open(doctor("77", ""));
  EXPECT_EQ(server->requestsTo(pathOf(Api::DoctorDetail)).at(0).field("doctorId"), "77");
  EXPECT_EQ(screen->title(), "医生1077");

  doctorsNav()->popViewControllerAnimated(false);
  finish();
  server->enqueue(pathOf(Api::DoctorDetail), FakeReply::envelope(false, "1"));
  open(doctor("78", ""));
  EXPECT_EQ(screen->title(), "");
  EXPECT_EQ(topBarMessage(screen->view()), "未知错误类型");
}

// A successful send empties the input and asks for page one again; a blank or failed send asks for
// no page.
TEST_F(AnswerAskViewControllerTest, ASendClearsTheInputAndReloadsPageOneAtTheBottom) {
  std::vector<Value> many;
  // The day is i % 9 + 1 to stay one digit: i = 8 gives 2015-03-09 and i = 9 gives 2015-03-01
  // again.
  for (int i = 0; i < 10; ++i)
    many.push_back(mine("2015-03-0" + std::to_string(i % 9 + 1) + " 10:00:0" + std::to_string(i),
                        "第" + std::to_string(i) + "个问题"));
  server->setReply(pathOf(Api::Conversation), contentPage(many, 2));
  open(doctor("77", "D1077"));
  // The spaces in front and the newline at the end must not reach the server: the content field
  // below has neither.
  ASSERT_TRUE(type("  还需要复查吗？\n"));
  ui->advance(1);
  server->clearRequests();
  ASSERT_TRUE(ui->tap(screen->sendButton()));
  finish();
  auto sent = server->requestsTo(pathOf(Api::SendMessage));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("content"), "还需要复查吗？");
  EXPECT_EQ(screen->messageTextView()->text(), "");
  ASSERT_EQ(pagesAsked(Api::Conversation), 1u);
  EXPECT_EQ(Value::parse(server->requestsTo(pathOf(Api::Conversation))[0].field("dataJson"))["currentPage"], 1);
  EXPECT_TRUE(atBottom());

  // Blanks and a failed send leave the text; nothing is shown.
  server->clearRequests();
  screen->messageTextView()->setText("   ");
  ASSERT_TRUE(ui->tap(screen->sendButton()));
  finish();
  EXPECT_EQ(server->requestCount(), 0u);
  server->enqueue(pathOf(Api::SendMessage), FakeReply::envelope(false, "1"));
  screen->messageTextView()->setText("在吗");
  ASSERT_TRUE(ui->tap(screen->sendButton()));
  finish();
  EXPECT_EQ(screen->messageTextView()->text(), "在吗");
  EXPECT_EQ(topBarMessage(screen->view()), std::nullopt);
  EXPECT_EQ(pagesAsked(Api::Conversation), 0u);
}

// The screen reloads on a new-message notification when senderId names its doctor. The identifier
// a77 has a letter in it, so that a difference in case can be tried.
TEST_F(AnswerAskViewControllerTest, ThisDoctorsMessagesReloadUntilTheScreenFirstDisappears) {
  server->setReply(pathOf(Api::Conversation), contentPage(conversation(), 1));
  open(doctor("a77", "D1077"));
  // The record is cleared before each post, so the number returned belongs to that notification
  // alone.
  auto post = [&](Value senderId) {
    server->clearRequests();
    kit::NotificationCenter::defaultCenter()->postNotificationName(kReceivedNewChartMessageNotification, nullptr,
                                                                   {{"type", "chart"}, {"senderId", senderId}});
    finish();
    return pagesAsked(Api::Conversation);
  };
  EXPECT_EQ(post("A77"), 1u);  // letter case aside, the same doctor
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(doctorsNav()->view()).empty());
  EXPECT_EQ(post("78"), 0u);
  EXPECT_EQ(post(nullptr), 0u);

  // Covered once by another screen, it no longer listens, also when back.
  doctorsNav()->pushViewController(std::make_shared<kit::ViewController>(), false);
  finish();
  doctorsNav()->popViewControllerAnimated(false);
  finish();
  EXPECT_EQ(post("a77"), 0u);
}

// Page 1 of 2 arrives on opening and page 2 on the first pull, which puts the older message in
// front. A second pull finds no page left, so it ends with a message and no request.
TEST_F(AnswerAskViewControllerTest, OlderPagesComeByPullingDownUntilTheLast) {
  server->enqueue(pathOf(Api::Conversation), contentPage({mine("2015-03-08 10:00:00", "第二页之后")}, 2));
  open(doctor("77", "D1077"));
  server->enqueue(pathOf(Api::Conversation), contentPage({mine("2015-03-01 10:00:00", "更早的问题")}, 2));
  screen->mainTableView()->setContentOffset({0, 0});
  ASSERT_TRUE(ui->pullDown(screen->mainTableView()));
  finish();
  EXPECT_EQ(screen->mainTableView()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(screen->mainMessageModel()->cachedMessageList.front()->messageContent, "更早的问题");
  auto header = kit::RefreshHeader::headerOf(*screen->mainTableView());
  EXPECT_FALSE(header->isRefreshing());

  ui->advance(10);
  server->clearRequests();
  ASSERT_TRUE(ui->pullDown(screen->mainTableView()));
  finish();
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(topBarMessage(screen->view()), "没有更多的分页数据");
  EXPECT_FALSE(header->isRefreshing());
  EXPECT_EQ(header->title(kit::RefreshControl::State::Idle), "下拉加载更多消息");
  EXPECT_EQ(header->title(kit::RefreshControl::State::Pulling), "松开立即加载");
}

// A message stands on the left only when its sender is this doctor. Oldest first, row 0 is doctor
// 88's at 10:40, row 1 member 2048's at 10:50 and row 2 doctor 77's at 11:00, so one cell is a
// received one and two are sent ones.
TEST_F(AnswerAskViewControllerTest, AllRecordsShowEveryMembersMessagesOnTheRight) {
  server->setReply(pathOf(Api::Conversation), contentPage(conversation(), 1));
  open(doctor("77", "D1077"));
  server->setReply(pathOf(Api::DoctorMessages),
                   contentPage({reply("2015-03-08 11:00:00", "回复别的会员"),
                                messageRecord("2048", "mem", "77", "doc", "2015-03-08 10:50:00", "别的会员提问"),
                                reply("2015-03-08 10:40:00", "另一位医生", "88")},
                               1));
  server->clearRequests();
  ASSERT_TRUE(ui->tap(screen->allRecordButton()));
  finish();
  auto all = server->requestsTo(pathOf(Api::DoctorMessages));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].field("accountId1"), "77");
  EXPECT_EQ(shown<ReceiveContentCollectionViewCell>(), 1u);  // only this doctor's reply
  EXPECT_EQ(shown<SendContentCollectionViewCell>(), 2u);     // the other member and the other doctor
  auto other =
      std::dynamic_pointer_cast<SendContentCollectionViewCell>(screen->mainTableView()->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->avatarImageView()->image(), kit::Image::imageNamed("user_placeHolder_avatar"));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(doctorsNav()->view()).empty());

  // Going back to the personal record asks the server again instead of showing the earlier list,
  // and its four rows replace the three.
  server->clearRequests();
  ASSERT_TRUE(ui->tap(screen->personalRecordButton()));
  finish();
  EXPECT_EQ(pagesAsked(Api::Conversation), 1u);
  EXPECT_EQ(screen->mainTableView()->numberOfRowsInSection(0), 4);
}

}  // namespace
