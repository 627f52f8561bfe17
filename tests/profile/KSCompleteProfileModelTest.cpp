/*
 * Checks how the profile model fetches and uploads questionnaire answers through the fake server,
 * and how option codes are read. A fetch sends one request per question code, gathers the records
 * in the order the replies arrive, completes once after the last of them and keeps the result as
 * its cache. An upload sends answers and question codes as JSON text and refuses empty input
 * without a request. Replies are delivered only while a test settles or waits, so what is checked
 * before that shows the state during a running fetch.
 */
#include <gtest/gtest.h>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "profile/KSCompleteProfileModel.h"
#include "profile/KSQuestionOptionCode.h"

namespace {

using kstest::FakeReply;
using kstest::RecordedRequest;

// One saved answer in the service's form, used both for scripted replies and for expected results.
kit::Value record(const std::string& code, const std::string& answer) {
  return kit::Value{{"optionCode", code}, {"answer", answer}};
}

class KSCompleteProfileModelTest : public kstest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The member the requests are sent for; the tests look for this "1024" in the accountId field.
    KSUserModel::currentUser()->accountId = kit::Value("1024");
    KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
    model = std::make_shared<KSCompleteProfileModel>();
  }

  // What a completion delivered. The count of calls is kept so that a second completion, or none,
  // is noticed.
  struct Outcome {
    int calls = 0;
    kit::OptError error;
    kit::Value answers;
  };
  // Starts a fetch, runs it to its end and returns a copy of the outcome. The callback shares
  // ownership of the outcome, so it stays valid however late the callback is dropped. The check
  // before settle() is an EXPECT, since an ASSERT cannot be used in a function that returns a
  // value.
  Outcome fetch(const std::vector<std::string>& codes) {
    auto out = std::make_shared<Outcome>();
    model->fetchProfileWithQuestionId(codes, [out](const kit::OptError& e, const kit::Value& answers) {
      ++out->calls;
      out->error = e;
      out->answers = answers;
    });
    EXPECT_FALSE(model->fetchResuleCacheData()) << "nothing is cached while a fetch runs";
    settle();
    return *out;
  }

  std::shared_ptr<KSCompleteProfileModel> model;
};

TEST_F(KSCompleteProfileModelTest, OneCompletionAfterTheLastReplyWithAnswersInReplyOrder) {
  // The third question answers at once, the first once it has arrived, the second last.
  server->setResponder(pathOf(Api::QuestionnaireAnswers), [](const RecordedRequest& request) {
    std::string code = request.field("questionCode");
    if (code == "l3") return FakeReply::envelope(true, nullptr, kit::Value::array({record("L3_1", "清淡")}));
    if (code == "l1")
      return FakeReply::envelope(true, nullptr, kit::Value::array({record("L1_1", "从不"), record("L1_5", "30")}))
          .heldAs("l1");
    return FakeReply::envelope(true, nullptr, kit::Value::array({record("L2_1", "不吸烟")})).heldAs("l2");
  });
  // Not done through fetch(), which settles straight away, while this test has to release the held
  // replies one by one.
  auto done = std::make_shared<Outcome>();
  model->fetchProfileWithQuestionId({"l1", "l2", "l3"}, [done](const kit::OptError& e, const kit::Value& answers) {
    ++done->calls;
    done->error = e;
    done->answers = answers;
  });
  EXPECT_FALSE(model->fetchResuleCacheData()) << "nothing is cached while a fetch runs";
  // Each held reply is let go once the replies before it have arrived.
  for (const auto& [held, stillAsked] : {std::pair<const char*, size_t>{"l1", 2}, {"l2", 1}}) {
    // A lambda in C++17 cannot capture a structured binding by name, so stillAsked is copied into
    // a capture of its own.
    waitWhileWorking(
        [&, stillAsked = stillAsked] {
          // All three requests must have come in and the earlier replies must have been taken.
          // With l3 answered, l1 and l2 are open, which makes 2; once l1 is through, only l2 is
          // left, which makes 1.
          return server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size() == 3 &&
                 kit::HttpClient::shared()->activeCount() == stillAsked;
        },
        30);
    // Checked ahead of both releases, so a completion after the first or second reply would show.
    EXPECT_EQ(done->calls, 0);
    server->release(held);
  }
  settle();
  const Outcome& out = *done;
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  // The order is that of arrival, l3, l1, l2, and not that of the request, l1, l2, l3. The two
  // records of l1 stay together.
  kit::Value expected = kit::Value::array(
      {record("L3_1", "清淡"), record("L1_1", "从不"), record("L1_5", "30"), record("L2_1", "不吸烟")});
  EXPECT_EQ(out.answers, expected);
  // Stops the test if nothing is cached, as the next line dereferences the result.
  ASSERT_TRUE(model->fetchResuleCacheData());
  EXPECT_EQ(*model->fetchResuleCacheData(), expected);

  // One request per code, each with the member and its own code only.
  auto sent = server->requestsTo(pathOf(Api::QuestionnaireAnswers));
  ASSERT_EQ(sent.size(), 3u);
  // A multiset keeps duplicates, so a code asked for twice would not match the expected three.
  std::multiset<std::string> codes;
  for (auto& r : sent) {
    codes.insert(r.field("questionCode"));
    EXPECT_EQ(r.field("accountId"), "1024");
    // Two fields are the member and the code, with no room for a list of the other codes.
    EXPECT_EQ(r.fields.size(), 2u);
  }
  EXPECT_EQ(codes, (std::multiset<std::string>{"l1", "l2", "l3"}));
}

TEST_F(KSCompleteProfileModelTest, NoSavedAnswersGiveAnEmptyArrayAndNoError) {
  server->setReply(pathOf(Api::QuestionnaireAnswers), FakeReply::envelope(true, nullptr, kit::Value::array()));
  Outcome out = fetch({"p6", "p7"});
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.answers, kit::Value::array());
  // An empty array counts as a cached result, distinct from the absent one during a fetch.
  EXPECT_EQ(model->fetchResuleCacheData(), kit::Value::array());
}

TEST_F(KSCompleteProfileModelTest, AFailingRequestGivesTheOthersAnswersAndItsError) {
  server->setResponder(pathOf(Api::QuestionnaireAnswers), [](const RecordedRequest& request) {
    std::string code = request.field("questionCode");
    if (code == "f2") return FakeReply::dropped();
    if (code == "f1") return FakeReply::envelope(true, nullptr, kit::Value::array({record("F1_1_2", "母亲-高血压")}));
    // A reply that is not a dictionary, and one whose dataJson is no array, add nothing.
    if (code == "f3") return FakeReply::json(kit::Value::array({record("F9_9", "x")}));
    return FakeReply::envelope(true, nullptr, "F1_1_1");
  });
  Outcome out = fetch({"f1", "f2", "f3", "f4"});
  EXPECT_EQ(out.calls, 1);
  // The dropped request for f2 gives the error, yet the completion also carries the record of f1.
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.answers, kit::Value::array({record("F1_1_2", "母亲-高血压")}));
  // The partial result is cached even though the fetch reported an error.
  EXPECT_EQ(model->fetchResuleCacheData(), out.answers);
}

TEST_F(KSCompleteProfileModelTest, TheCompletionRunsWhenTheModelIsGone) {
  server->setReply(pathOf(Api::QuestionnaireAnswers),
                   FakeReply::envelope(true, nullptr, kit::Value::array({record("P9_1", "无")})));
  int calls = 0;
  kit::Value answers;
  model->fetchProfileWithQuestionId({"p9"}, [&](const kit::OptError& e, const kit::Value& a) {
    ++calls;
    EXPECT_FALSE(e);
    answers = a;
  });
  // The request is still running when the test's only reference goes, so the completion must not
  // depend on the caller keeping the model.
  model.reset();
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answers, kit::Value::array({record("P9_1", "无")}));
}

TEST_F(KSCompleteProfileModelTest, AnEmptyCodeListSendsNothingAndCompletesLater) {
  int calls = 0;
  model->fetchProfileWithQuestionId({}, [&](const kit::OptError& e, const kit::Value& a) {
    ++calls;
    EXPECT_FALSE(e);
    EXPECT_EQ(a, kit::Value::array());
  });
  // Even with nothing to ask for, the completion does not run inside the call; callers can rely on
  // it coming later.
  EXPECT_EQ(calls, 0);
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(model->fetchResuleCacheData(), kit::Value::array());
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSCompleteProfileModelTest, UploadSendsTheAnswersAndCodesAsJsonText) {
  kit::Value answers = kit::Value::array({record("F1_1_2", "父亲-高血压"), record("F2_1", "无")});
  // Starts out set, so that the check for no error passes only if the completion has overwritten
  // it.
  kit::OptError error = kit::Error::make("x", 1);
  int calls = 0;
  model->uploadUserAnswers(answers, kit::Value::array({"F1", "F2"}), [&](const kit::OptError& e) {
    ++calls;
    error = e;
  });
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(error);
  auto sent = server->requestsTo(pathOf(Api::UploadQuestionnaireAnswers));
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].fields.size(), 3u);
  // Fields are compared by position: accountId, then dataJson, then questionJson.
  EXPECT_EQ(sent[0].fields[0], (std::pair<std::string, std::string>{"accountId", "1024"}));
  EXPECT_EQ(sent[0].fields[1].first, "dataJson");
  // Parsed before comparing, so the test does not depend on how the text orders the keys of a
  // record.
  EXPECT_EQ(kit::Value::parse(sent[0].fields[1].second), answers);
  EXPECT_EQ(sent[0].fields[2], (std::pair<std::string, std::string>{"questionJson", R"(["F1","F2"])"}));

  // A business failure reaches the block unchanged.
  server->enqueue(pathOf(Api::UploadQuestionnaireAnswers), FakeReply::envelope(false, "9999"));
  // The first upload left error empty, so an error found below comes from this call.
  model->uploadUserAnswers(answers, kit::Value::array({"F1"}), [&](const kit::OptError& e) { error = e; });
  settle();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kKSErrorCodeBusinessErrorDomain);
}

TEST_F(KSCompleteProfileModelTest, EmptyAnswersOrCodesAreRefusedWithoutARequest) {
  struct Case {
    kit::Value answers, codes;
  } cases[] = {{kit::Value::array(), kit::Value::array({"L1"})},
               {kit::Value::array({record("L1_1", "从不")}), kit::Value::array()},
               {kit::Value(), kit::Value()}};
  for (auto& c : cases) {
    kit::OptError error;
    int calls = 0;
    model->uploadUserAnswers(c.answers, c.codes, [&](const kit::OptError& e) {
      ++calls;
      error = e;
    });
    // Checked before settle(): a refused upload calls back within the call, unlike the fetch of an
    // empty list.
    EXPECT_EQ(calls, 1) << "at once";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NODATA");
    EXPECT_EQ(error->code, 10);
    EXPECT_EQ(error->localizedDescription, "不能提交空数据");
  }
  // Gives a request sent by mistake time to arrive before the count is checked.
  settle();
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST(KSQuestionOptionCodeTest, ReadingRules) {
  using namespace KSQuestionOptionCode;
  // The last column reads a number from index 3, the fourth character, up to the first non-digit.
  // F1_3_2 gives 3 and F1_11 gives 11, but L10_1 has its underscore there and gives 0, so a fixed
  // position suits one-digit question numbers only. L10 ends before index 3 and gives no value,
  // while its missing option reads as 0. Empty text, numbers and null give no value in any column.
  struct Case {
    kit::Value code;
    std::optional<long> question, option, fromFourth;
  } cases[] = {
      {"L10_1", 10, 1, 0},
      {"F1_3_2", 1, 3, 3},
      {"P12_2", 12, 2, 0},
      {"L1_7", 1, 7, 7},
      {"F1_11", 1, 11, 11},
      {"L10", 10, 0, std::nullopt},
      {"P9_", 9, 0, std::nullopt},
      {"L1", 1, 0, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {12, std::nullopt, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    EXPECT_EQ(questionNumber(c.code), c.question) << c.code;
    EXPECT_EQ(optionNumber(c.code), c.option) << c.code;
    EXPECT_EQ(integerFrom(c.code, 3), c.fromFourth) << c.code;
  }
  // A position past the end gives no value, whereas a character that is not a digit gives 0.
  EXPECT_EQ(digitAt("P5_6", 3), 6);
  EXPECT_EQ(digitAt("P5_", 3), std::nullopt);
  EXPECT_EQ(digitAt("P5_x", 3), 0);
}

}  // namespace
