/*
 * Checks how one health advice is filled from a reply dictionary, turned into HTML and plain text,
 * and ranked by its risk level. The text and risk tests need no server: they fill a model by hand
 * through adviceOf or set its level directly. The fetch tests queue a reply on the fake server,
 * start the fetch, let it finish with settle(), and only then look at the request sent, the
 * block's arguments and the model.
 */
#include <gtest/gtest.h>

#include "records/KSAdviceModel.h"
#include "records_test.h"

namespace {

using kit::Value;

// Builds an advice in the shape of a server reply. The outer "result" is the success flag, while
// the "result" inside dataJson is the description. A null argument leaves its key out altogether,
// so a test can tell a missing field from an empty one.
std::shared_ptr<KSAdviceModel> adviceOf(Value result, Value level, Value contents) {
  auto advice = std::make_shared<KSAdviceModel>();
  Value data = Value::object();
  if (!result.is_null()) data["result"] = result;
  if (!level.is_null()) data["level"] = level;
  if (!contents.is_null()) data["contents"] = contents;
  advice->setValuesForKeysWithDictionary({{"result", true}, {"dataJson", data}});
  return advice;
}

// The level is given as "High" but does not show in the fragment: only the description and the
// items make up the HTML.
TEST(KSAdviceModelText, ADescriptionAndOneItemGiveTheExactFragment) {
  auto advice = adviceOf("血压偏高", "High", Value::array({{{"type", "饮食建议"}, {"content", "少盐少油"}}}));
  EXPECT_EQ(advice->adviceHTMLString(),
            "<h3>检测结果：血压偏高</h3>"
            "<h4>饮食建议</h4><p><font size=\"4\" color=\"#555555\">少盐少油</font></p>");
}

// With no fields at all, both builders must cope with a missing description and a missing list,
// and give an empty string rather than a bare heading prefix.
TEST(KSAdviceModelText, NothingGivesAnEmptyFragmentAndText) {
  auto advice = adviceOf(nullptr, nullptr, nullptr);
  EXPECT_EQ(advice->adviceHTMLString(), "");
  EXPECT_EQ(advice->adviceString(), "");
  // An empty description is no heading either.
  EXPECT_EQ(adviceOf("", nullptr, Value::array())->adviceHTMLString(), "");
}

// Each item gives two lines, its type and then its content, so two items make four lines joined by
// three breaks. The description "血压偏高" belongs to the HTML alone.
TEST(KSAdviceModelText, TwoItemsGivePlainTextWithoutTheDescriptionOrATrailingBreak) {
  auto advice =
      adviceOf("血压偏高", "High",
               Value::array({{{"type", "饮食"}, {"content", "少盐"}}, {{"type", "运动"}, {"content", "慢跑"}}}));
  EXPECT_EQ(advice->adviceString(), "饮食\n少盐\n运动\n慢跑");
}

// Description, type and content are each escaped, both kinds of quotes included. The tags and the
// font attributes that the model adds itself stay as markup.
TEST(KSAdviceModelText, ServerTextIsShownAsTextNotMarkup) {
  auto advice = adviceOf("<script>alert('x')</script> & \"高\"", "High",
                         Value::array({{{"type", "<b>饮食</b>"}, {"content", "盐<5g & 油'少'"}}}));
  EXPECT_EQ(advice->adviceHTMLString(),
            "<h3>检测结果：&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;高&quot;</h3>"
            "<h4>&lt;b&gt;饮食&lt;/b&gt;</h4>"
            "<p><font size=\"4\" color=\"#555555\">盐&lt;5g &amp; 油&#39;少&#39;</font></p>");
  // The plain text is not HTML: it keeps the characters.
  EXPECT_EQ(advice->adviceString(), "<b>饮食</b>\n盐<5g & 油'少'");
}

TEST(KSAdviceModelText, TextsBuiltOnceStayAfterARefill) {
  auto advice = adviceOf("偏高", "High", Value::array({{{"type", "a"}, {"content", "b"}}}));
  // Both texts must be asked for before the refill, because the first call is what fixes them.
  // Without these two calls the later ones would build from the new data.
  const std::string html = advice->adviceHTMLString();
  const std::string text = advice->adviceString();
  // This reply has no "level", so the refill clears the old "High" instead of leaving it beside
  // the new description.
  advice->setValuesForKeysWithDictionary({{"dataJson", {{"result", "正常"}, {"contents", Value::array()}}}});
  EXPECT_EQ(advice->adviceHTMLString(), html);
  EXPECT_EQ(advice->adviceString(), text);
  EXPECT_EQ(advice->riskDescription, "正常");
  EXPECT_FALSE(advice->riskLevel);
}

// Known words give 1 to 4 whatever their case. A missing level and the word "unknown" both give 0,
// while other text gives -1, the empty string included. Nothing is trimmed, so "low " with its
// trailing space is -1 and not 1.
TEST(KSAdviceModelRisk, LevelsInAnyCaseOtherWordsAndNone) {
  struct Case {
    std::optional<std::string> level;
    int64_t number;
  } cases[] = {
      {"low", 1},     {"LOW", 1},       {"Medium", 2},    {"medium", 2},     {"MEDIUM", 2},  {"High", 3},
      {"high", 3},    {"superHigh", 4}, {"SUPERHIGH", 4}, {"superhigh", 4},  {"unknown", 0}, {"UNKNOWN", 0},
      {"normal", -1}, {"", -1},         {"low ", -1},     {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    KSAdviceModel advice;
    advice.riskLevel = c.level;
    EXPECT_EQ(advice.riskNumerical(), c.number) << c.level.value_or("(none)");
  }
}

TEST(KSAdviceModelRisk, ANumericLevelIsReadAsItsText) {
  // The number 3 is stored as the text "3". That is not one of the level words, so the rank is -1
  // and not 3.
  EXPECT_EQ(adviceOf("x", 3, nullptr)->riskLevel, "3");
  EXPECT_EQ(adviceOf("x", 3, nullptr)->riskNumerical(), -1);
}

class KSAdviceModelTest : public kstest::RecordsTest {};

// Follows one advice from request to model: the record id and data type go out with the member's
// account id, the block gets the whole reply, and the model is filled from its dataJson.
// convertToDictionary then gives back the server's own keys, not the model's field names.
TEST_F(KSAdviceModelTest, FetchSendsTheRecordAndFillsTheAdvice) {
  server->enqueue(advicePath(), kstest::health::advice("血糖偏高", "Medium", {{"饮食", "控糖"}}));
  auto advice = std::make_shared<KSAdviceModel>();
  Replied out;
  advice->fetchHealthDataAdviceWithRecordId("88", "xt", out.block());
  settle();
  auto req = onlyRequestTo(advicePath());
  EXPECT_EQ(req.field("recordId"), "88");
  EXPECT_EQ(req.field("dataType"), "xt");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.reply["dataJson"]["result"], "血糖偏高");
  EXPECT_EQ(advice->riskDescription, "血糖偏高");
  EXPECT_EQ(advice->riskLevel, "Medium");
  EXPECT_EQ(advice->riskNumerical(), 2);
  EXPECT_EQ(advice->adviceString(), "饮食\n控糖");
  EXPECT_EQ(
      advice->convertToDictionary(),
      Value({{"result", "血糖偏高"}, {"level", "Medium"}, {"contents", {{{"type", "饮食"}, {"content", "控糖"}}}}}));
}

TEST_F(KSAdviceModelTest, AFailedFetchPassesTheErrorWithoutAReplyAndChangesNothing) {
  server->enqueue(advicePath(), kstest::FakeReply::envelope(false, "3002"));
  auto advice = std::make_shared<KSAdviceModel>();
  // A level is set beforehand so that a failed fetch which cleared or overwrote the model would be
  // noticed.
  advice->riskLevel = "low";
  Replied out;
  advice->fetchHealthDataAdviceWithRecordId("88", "xy", out.block());
  settle();
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.error);
  // The block gets a readable text for the server's code "3002", not the code itself.
  EXPECT_EQ(out.error->localizedDescription, "暂无该记录的建议");
  EXPECT_TRUE(out.reply.is_null());
  EXPECT_EQ(advice->riskLevel, "low");
}

TEST_F(KSAdviceModelTest, AnAdviceReleasedBeforeItsReplyStillCallsTheBlock) {
  server->enqueue(advicePath(), kstest::health::advice("正常", "low"));
  auto advice = std::make_shared<KSAdviceModel>();
  Replied out;
  advice->fetchHealthDataAdviceWithRecordId("1", "xy", out.block());
  // Drops the test's own reference while the request is still open. The caller must still hear
  // back exactly once and without an error, so the answer may not depend on this reference being
  // held.
  advice.reset();
  settle();
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
}

}  // namespace
