/*
 * Tests the message model, which serves both as a single message and as the holder of a
 * conversation with its paging state. Through a fake server the tests load a first page, merge
 * older pages into it and send texts, while smaller tests fill single messages from records. The
 * fixture ties the model to a doctor before any request, as the doctor's id goes into the
 * requests. The list is kept oldest first, whatever order the server replies in.
 */
#include <gtest/gtest.h>

#include "content/KSMessageDetailModel.h"
#include "content/KSPagedList.h"
#include "content_test.h"
#include "kit/views/text_view.h"

namespace {

using kit::Value;
using kstest::contentPage;
using kstest::FakeReply;
using kstest::messageRecord;

class KSMessageDetailModelTest : public kstest::ContentTest {
 protected:
  // The id 77 set here comes back in the expected request fields. The model shares the doctor
  // object, so the id may be set before or after the assignment.
  void SetUp() override {
    ContentTest::SetUp();
    doctor->doctorId = "77";
    model->talkedToDoctor = doctor;
  }
  kit::OptError run(const std::function<void(KSMessageDetailModel::ErrorBlock)>& operation) {
    kit::OptError out;
    // Counting instead of a flag lets one check after settling catch both a block that was not
    // called and one called twice.
    int calls = 0;
    operation([&](const kit::OptError& e) {
      ++calls;
      out = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    return out;
  }
  kit::OptError firstPage() {
    return run([&](auto b) { model->fetchMessageListForFirstTimeWithFinishedBlock(b); });
  }
  kit::OptError morePage() {
    return run([&](auto b) { model->loadMoreHistoryMessageListWithFinishedBlock(b); });
  }
  // A message without a time shows up as an empty text, so it is not silently dropped from the
  // comparison.
  std::vector<std::string> times() {
    std::vector<std::string> out;
    for (auto& m : model->cachedMessageList) out.push_back(m->createTime.value_or(""));
    return out;
  }
  // A record between member 1024 and doctor 77 whose content repeats its time, so that records
  // differ from one another.
  static Value at(const std::string& time) { return messageRecord("1024", "mem", "77", "doc", time, "问" + time); }
  // Counts from 0 over all requests the server has recorded, not just one kind; at() throws if
  // there are fewer.
  int pageAsked(size_t request) {
    auto sent = server->requests();
    return Value::parse(sent.at(request).field("dataJson"))["currentPage"].get<int>();
  }

  std::shared_ptr<KSMedicalDoctorModel> doctor = std::make_shared<KSMedicalDoctorModel>();
  std::shared_ptr<KSMessageDetailModel> model = std::make_shared<KSMessageDetailModel>();
};

// Times are cut to their first 19 characters, which drops the fraction of a second: 21 characters
// become 19, and shorter texts stay as they are. A null time leaves the field unset.
TEST_F(KSMessageDetailModelTest, ARecordFillsTheMessageAndCutsTheTime) {
  struct Case {
    Value time;
    std::optional<std::string> expected;
  } cases[] = {
      {"2015-03-08 10:00:00.0", "2015-03-08 10:00:00"},  // 21 characters
      {"2015-03-08 10:00:00", "2015-03-08 10:00:00"},    // exactly 19
      {"2015-03-08", "2015-03-08"},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    KSMessageDetailModel message;
    // The misspelled receiver keys are the ones the model reads, so they must stay as they are.
    // The number 77 becomes text, and the key the model does not know does no harm.
    message.setValuesForKeysWithDictionary({{"senderId", 77},
                                            {"senderType", "doc"},
                                            {"revicerId", "1024"},
                                            {"revicerType", "mem"},
                                            {"createTime", c.time},
                                            {"content", "按时服药"},
                                            {"other", 1}});
    EXPECT_EQ(message.createTime, c.expected) << c.time.dump();
    EXPECT_EQ(message.senderId, "77");
    EXPECT_EQ(message.receiverId, "1024");
    EXPECT_EQ(message.receiverType, "mem");
    EXPECT_EQ(message.messageContent, "按时服药");
  }
}

TEST_F(KSMessageDetailModelTest, TheRowHeightIsTheMeasuredTextPlusThirty) {
  for (const char* text :
       {"好", "请问血压一百四十算高吗？最近总是头晕，晚上睡不好，早上起来也没有精神，需要吃药吗？", ""}) {
    KSMessageDetailModel message;
    message.setValuesForKeysWithDictionary({{"content", text}});
    // Measures the same text again with the width and font the model is expected to use; another
    // font size or width in the model would break the equality below.
    kit::TextView probe({0, 0, 200, 1});
    probe.setFont(kit::Font::systemFontOfSize(15));
    probe.setText(text);
    const double measured = probe.sizeThatFits({200, 1}).height;
    // Filling in the content is enough to set the size, even for an empty text.
    ASSERT_TRUE(message.bubbleMessageSizeValue);
    EXPECT_EQ(message.bubbleMessageSizeValue->width, 320);
    EXPECT_EQ(message.bubbleMessageSizeValue->height, measured + 30) << text;
  }
  KSMessageDetailModel shortOne, longOne;
  shortOne.setValuesForKeysWithDictionary({{"content", "好"}});
  // Thirty characters at 15 points need roughly 450 points, far more than the 200 available, so
  // this text must wrap and grow taller.
  longOne.setValuesForKeysWithDictionary({{"content", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}});
  EXPECT_GT(longOne.bubbleMessageSizeValue->height, shortOne.bubbleMessageSizeValue->height);
}

// The same three messages arrive once oldest first and once newest first, and both must end up in
// the same order. The second round also shows that a first page replaces the list, since there are
// three messages and not six.
TEST_F(KSMessageDetailModelTest, TheFirstPageIsShownOldestFirstInEitherReplyOrder) {
  const std::vector<Value> oldestFirst{at("2015-03-01 08:00:00"), at("2015-03-02 08:00:00"),
                                       at("2015-03-02 09:30:00.5")};
  const std::vector<Value> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
  for (const auto& page : {oldestFirst, newestFirst}) {
    server->enqueue(pathOf(Api::Conversation), contentPage(page, 1));
    EXPECT_FALSE(firstPage());
    EXPECT_EQ(times(), (std::vector<std::string>{"2015-03-01 08:00:00", "2015-03-02 08:00:00", "2015-03-02 09:30:00"}));
  }
  // Passing true asks for the reverse order, so the latest message comes first.
  EXPECT_EQ(KSMessageDetailModel::sortMessageDetailModels(model->cachedMessageList, true).front()->createTime,
            "2015-03-02 09:30:00");
}

TEST_F(KSMessageDetailModelTest, TheOwnConversationAndAllOfTheDoctorsMessagesAskDifferently) {
  server->enqueue(pathOf(Api::Conversation), contentPage({}, 1));
  firstPage();
  // Until this line the model asks for the member's own conversation; type 1 switches it to all
  // messages of the doctor.
  model->messageType = 1;
  server->enqueue(pathOf(Api::DoctorMessages), contentPage({}, 1));
  firstPage();
  auto own = requestsOf(Api::Conversation).at(0);
  EXPECT_EQ(own.field("accountId1"), "1024");
  EXPECT_EQ(own.field("account1Type"), "mem");
  EXPECT_EQ(own.field("accountId2"), "77");
  EXPECT_EQ(own.field("account2Type"), "doc");
  // An exact text comparison, so the page size must come before the page number here.
  EXPECT_EQ(own.field("dataJson"), R"({"pageSize":10,"currentPage":1})");
  auto all = requestsOf(Api::DoctorMessages).at(0);
  EXPECT_EQ(all.field("accountId1"), "77");
  EXPECT_EQ(all.field("account1Type"), "doc");
  // The second account is left out entirely, not sent as an empty field.
  EXPECT_FALSE(all.has("accountId2"));
  EXPECT_FALSE(all.has("account2Type"));
}

// The counter goes to 1, tries 2 and falls back to 1, then reaches 2 and 3. The call after the
// last page is refused, but leaves the counter at 4, past the total of 3.
TEST_F(KSMessageDetailModelTest, OlderPagesMergeUntilTheLastAndAFailedPageIsAskedAgain) {
  server->enqueue(pathOf(Api::Conversation), contentPage({at("2015-03-05 10:00:00"), at("2015-03-04 10:00:00")}, 3));
  EXPECT_FALSE(firstPage());
  server->enqueue(pathOf(Api::Conversation), FakeReply::dropped());
  EXPECT_TRUE(morePage());
  EXPECT_EQ(model->currentPageCount, 1);  // given back
  server->enqueue(pathOf(Api::Conversation), contentPage({at("2015-03-03 10:00:00"), at("2015-03-02 10:00:00")}, 3));
  EXPECT_FALSE(morePage());
  server->enqueue(pathOf(Api::Conversation), contentPage({at("2015-03-01 10:00:00")}, 3));
  EXPECT_FALSE(morePage());
  EXPECT_EQ(times(), (std::vector<std::string>{"2015-03-01 10:00:00", "2015-03-02 10:00:00", "2015-03-03 10:00:00",
                                               "2015-03-04 10:00:00", "2015-03-05 10:00:00"}));
  auto refused = morePage();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is(kNoMoreDataAppliedDomain, -10));
  EXPECT_EQ(refused->localizedDescription, "没有更多的分页数据");
  EXPECT_EQ(model->currentPageCount, 4);
  // One first page, one dropped try and two older pages make four requests; the refused call adds
  // none.
  EXPECT_EQ(server->requestCount(), 4u);
  // Page 2 is asked for twice, since the first try was dropped, and only then page 3.
  EXPECT_EQ(pageAsked(1), 2);
  EXPECT_EQ(pageAsked(2), 2);
  EXPECT_EQ(pageAsked(3), 3);
  EXPECT_EQ(model->cachedMessageList.size(), 5u);

  // A new first page starts at 1 again and drops the older pages.
  server->enqueue(pathOf(Api::Conversation), contentPage({at("2015-03-06 10:00:00")}, 3));
  EXPECT_FALSE(firstPage());
  EXPECT_EQ(model->currentPageCount, 1);
  EXPECT_EQ(times(), std::vector<std::string>{"2015-03-06 10:00:00"});
}

// With no page count in the reply there is nothing more to load, so the next call fails without a
// request.
TEST_F(KSMessageDetailModelTest, AReplyWithoutPageCountEndsTheList) {
  server->enqueue(pathOf(Api::Conversation), FakeReply::envelope(true, "0000", Value::object()));
  EXPECT_FALSE(firstPage());
  EXPECT_TRUE(model->cachedMessageList.empty());
  EXPECT_TRUE(morePage());
  EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(KSMessageDetailModelTest, AFailedFirstPageKeepsTheList) {
  server->enqueue(pathOf(Api::Conversation), contentPage({at("2015-03-05 10:00:00")}, 2));
  firstPage();
  server->enqueue(pathOf(Api::Conversation), FakeReply::envelope(false, "500"));
  auto error = firstPage();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kKSErrorCodeBusinessErrorDomain);
  EXPECT_EQ(model->cachedMessageList.size(), 1u);
  // The error reply must not touch the total either, or loading older pages would stop working
  // after a failed reload.
  EXPECT_EQ(model->totalPageCount, 2);
}

TEST_F(KSMessageDetailModelTest, SendingPostsTheTextToTheDoctorAndRefusesAnEmptyOneUnsent) {
  // An unset text and an empty one get the same refusal.
  for (std::optional<std::string> empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    model->messageContent = empty;
    auto error = run([&](auto b) { model->sendMessageWithFinishedBlock(b); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is("NODATA", -10));
    EXPECT_EQ(error->localizedDescription, "不能发送空内容");
  }
  EXPECT_EQ(server->requestCount(), 0u);

  model->messageContent = "  ";  // the model sends blanks as they are
  // No reply is queued for this request, so it relies on the fake server's default answer being a
  // success.
  EXPECT_FALSE(run([&](auto b) { model->sendMessageWithFinishedBlock(b); }));
  auto sent = requestsOf(Api::SendMessage).at(0);
  EXPECT_EQ(sent.field("senderId"), "1024");
  EXPECT_EQ(sent.field("senderType"), "mem");
  EXPECT_EQ(sent.field("revicerId"), "77");
  EXPECT_EQ(sent.field("revicerType"), "doc");
  EXPECT_EQ(sent.field("content"), "  ");

  server->enqueue(pathOf(Api::SendMessage), FakeReply::envelope(false, "x"));
  model->messageContent = "你好";
  EXPECT_TRUE(run([&](auto b) { model->sendMessageWithFinishedBlock(b); }));
}

// Sender and account are compared as integers, so "001024" and the number 1024 both match account
// "1024". A signed-out member owns no message, whatever the sender.
TEST_F(KSMessageDetailModelTest, OwnMessagesAreKnownByTheIntegerValueOfTheSender) {
  struct Case {
    const char* accountId;  // nullptr: signed out
    Value senderId;
    bool mine;
  } cases[] = {
      {"1024", "1024", true}, {"1024", "001024", true}, {"1024", 1024, true},
      {"1024", "77", false},  {nullptr, "1024", false}, {nullptr, "5", false},
  };
  for (const auto& c : cases) {
    // The current user is shared state, so each case sets or clears the account id itself and does
    // not depend on the case before.
    auto user = KSUserModel::currentUser();
    if (c.accountId) user->accountId = Value(c.accountId);
    else user->accountId.reset();
    KSMessageDetailModel message;
    message.setValuesForKeysWithDictionary({{"senderId", c.senderId}});
    EXPECT_EQ(message.isMyselfOutgoingMessage(), c.mine) << c.senderId.dump();
    // The dictionary form must carry the same answer as the method.
    EXPECT_EQ(message.convertToDictionary()["isOutgoingMessage"], c.mine);
  }
}

}  // namespace
