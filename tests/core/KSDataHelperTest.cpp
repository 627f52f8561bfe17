/*
 * Checks a set of stateless text and byte conversions, clock formatting, a stored input setting,
 * the app version check and two view-related helpers. Most tests are tables of inputs and expected
 * results run through one loop. Pure conversions use plain tests, while those that need the fake
 * clock, stored preferences or the scripted server use a core fixture, and those that show alerts
 * use a window fixture. Several cases go through shared instances, so a loop also shows how a
 * result depends on what the previous round left behind.
 */
#include <gtest/gtest.h>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSDataHelper.h"
#include "core_test.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/user_defaults.h"
#include "kit/views/label.h"
#include "ui/alert_driver.h"
#include "ui/window_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;

// Each byte gives two lowercase digits with a leading zero kept, so 0x05 becomes "05" and not "5".
// No bytes give an empty text.
TEST(KSDataHelper, BytesToHexText) {
  struct Case {
    kit::Bytes bytes;
    const char* text;
  } cases[] = {{{0x0A, 0xFF, 0x00}, "0aff00"}, {{0x05}, "05"}, {{}, ""}};
  for (const auto& c : cases) EXPECT_EQ(KSDataHelper::getFormattedStringFromData(c.bytes), c.text);
}

// Pairs are read from the left and the bytes before a bad pair are kept. "0a1" ends in half a pair
// and gives 0x0A, "0ag1" stops at "g1", and "zz11" gives nothing because reading does not resume
// at "11". Digits in either case are accepted.
TEST(KSDataHelper, HexTextToBytesStopsAtTheFirstBadPair) {
  struct Case {
    const char* text;
    kit::Bytes bytes;
  } cases[] = {{"0aFF", {0x0A, 0xFF}}, {"0a1", {0x0A}}, {"0ag1", {0x0A}},
               {"zz11", {}},           {"", {}},        {"0a\xc3\xa9", {0x0A}}};
  for (const auto& c : cases) EXPECT_EQ(KSDataHelper::hexDataFromString(c.text), c.bytes) << c.text;
}

// Entities are decoded before tags are removed, which is why "&lt;b&gt;bold" loses its tag too.
// Hyphens, line breaks and non-breaking spaces vanish, so "2-3 L" becomes "23 L" with its ordinary
// inner space kept. A "<" with no closing ">" stays, and a missing text gives an empty one.
TEST(KSDataHelper, HtmlFragmentsBecomePlainText) {
  struct Case {
    std::optional<std::string> html;
    const char* text;
  } cases[] = {
      {"<p>Drink&nbsp;water</p>\n<p>2-3 L</p>", "Drinkwater23 L"},
      {"2015-03-08", "20150308"},
      {"&lt;b&gt;bold&lt;/b&gt; &quot;q&quot;", "bold \"q\""},
      {" \t<br/>text\t ", "text"},
      {"a < b", "a < b"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KSDataHelper::filterHTMLLabelString(c.html), c.text);
}

class KSDataHelperTest : public kstest::CoreTest {};

TEST_F(KSDataHelperTest, TimeStringsReadTheCurrentClock) {
  // 61.25 s after the 10:00:00 start is 10:01:01 and 250 ms, which the SSS pattern appends as
  // "250".
  clock().set(kstest::kDefaultStart + 61.25);
  EXPECT_EQ(KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss(), "2015-03-08 10:01:01");
  EXPECT_EQ(KSDataHelper::fetchRightNowTimeStringWithFormat("yyyy-MM-dd HH:mm:ssSSS"), "2015-03-08 10:01:01250");
  EXPECT_EQ(KSDataHelper::fetchDateWithTimeString("2015-03-08 10:00:00")->timeIntervalSince1970(),
            kstest::kDefaultStart);
  // A text in another layout gives an empty result instead of a wrong date.
  EXPECT_FALSE(KSDataHelper::fetchDateWithTimeString("08/03/2015"));
  for (int i = 0; i < 50; ++i) {
    // Both ends of the range are allowed. The draws are random, so the loop checks the bounds and
    // not that each value turns up.
    auto n = KSDataHelper::getRandomIntegerFrom(-2, 2);
    EXPECT_TRUE(n >= -2 && n <= 2);
  }
}

TEST_F(KSDataHelperTest, TheDataInputSettingDefaultsOnceAndKeepsWhatIsStored) {
  const Value defaults = Value::array({{{"Type_0", true}}, {{"Type_2", true}}, {{"Type_6", true}}, {{"Type_9", true}}});
  auto prefs = kit::UserDefaults::standardUserDefaults();
  struct Case {
    const char* name;
    Value stored;  // null: nothing stored
    Value expected;
  } cases[] = {
      {"nothing stored", nullptr, defaults},
      {"unreadable", "garbage", defaults},
      {"empty array", Value::array(), Value::array()},
      {"manual glucose", Value::array({{{"Type_6", false}}}), Value::array({{{"Type_6", false}}})},
  };
  for (const auto& c : cases) {
    // The shared instance is reused across the cases, so the setting has to be read from the
    // preferences on each call; a value kept in memory would fail the later cases.
    prefs->setObject(c.stored, kUserDataInputConfigurationKey);
    EXPECT_EQ(KSDataHelper::sharedInstance()->manualDataInputConfigurations(), c.expected) << c.name;
    // Defaults are written back when nothing usable was stored. An empty array counts as a valid
    // choice and is not replaced by them.
    EXPECT_EQ(prefs->objectForKey(kUserDataInputConfigurationKey), c.expected) << c.name;
  }
}

// Components compare as numbers from the left, so 1.10 is above 1.9. A missing component counts as
// zero, making 1.2 equal to 1.2.0, and "2" beats "1.99.99" on the first component.
TEST(KSAPPUpgradeModel, VersionsCompareByNumericComponents) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.2.3", "1.2.4", -1}, {"1.9", "1.10", -1},   {"1.10", "1.9", 1},
               {"1.2", "1.2.0", 0},    {"1.2.0", "1.2.0", 0}, {"2", "1.99.99", 1}};
  for (const auto& c : cases) EXPECT_EQ(KSCompareVersionTexts(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(KSDataHelperTest, TheVersionCheckReportsNewerAndForced) {
  auto model = KSAPPUpgradeModel::sharedInstance();
  EXPECT_EQ(model->localShortVersion(), "1.2.0");
  EXPECT_EQ(model->downloadUrlText(), server->baseURL() + "/ios/download/new?version=1.2.0&type=iphone");
  // The two flags are independent: newer comes from comparing the server's version with the local
  // 1.2.0, while forced follows the reply's own field. Version 1.2.0 with force set is therefore
  // forced but not newer. A failed request reports false for both.
  struct Case {
    FakeReply reply;
    bool newer, forced, failed;
  } cases[] = {
      {FakeReply::envelope(true, 0, {{"version", "1.2.1"}, {"force", true}, {"summary", "修复"}}), true, true, false},
      {FakeReply::envelope(true, 0, {{"version", "1.2.0"}, {"force", true}}), false, true, false},
      {FakeReply::envelope(true, 0, {{"version", "1.10.0"}, {"force", 0}}), true, false, false},
      {FakeReply::htmlErrorPage(500), false, false, true},
  };
  for (const auto& c : cases) {
    server->setReply(pathOf(Api::NewestVersion), c.reply);
    int calls = 0;
    // Both flags start as true so that an expected false must really have been delivered by the
    // handler.
    bool newer = true, forced = true;
    kit::OptError error;
    model->checkUpgradeInfoFromServerWithCompletionHandler([&](bool n, bool f, const kit::OptError& e) {
      ++calls;
      newer = n;
      forced = f;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(newer, c.newer);
    EXPECT_EQ(forced, c.forced);
    EXPECT_EQ(error.has_value(), c.failed);
  }
  EXPECT_EQ(model->versionFromServer, "1.10.0");  // a failed check keeps the last answer
  auto req = server->requestsTo(pathOf(Api::NewestVersion)).at(0);
  EXPECT_EQ(req.field("type"), "iphone");
  EXPECT_EQ(req.field("version"), "1.2.0");
  model->checkUpgradeInfoFromServerWithCompletionHandler(nullptr);  // no handler: nothing to call
  settle();
}

class KSDataHelperScreenTest : public kstest::WindowTest {};

// The level may arrive as a number or as text. Level 1 uses a fixed title and ignores the analysis
// result, while levels 2 and 3 append a suffix to it, as in 低烧 giving 低烧警告. Advices are joined
// with a blank line between them, and an empty list gives no message.
TEST_F(KSDataHelperScreenTest, TheTemperatureAlertNamesTheLevelAndGoesBackOnRequest) {
  struct Case {
    Value result;
    const char* title;
    const char* message;
    const char* button;
    // Two means the pushed screen is still there; one means it was popped and the root remains.
    size_t screensLeft;
  } cases[] = {
      {{{"level", 1}, {"analysisResult", "低烧"}, {"advices", {"多喝水"}}}, "体温正常", "多喝水", "继续记录", 2},
      {{{"level", "2"}, {"analysisResult", "低烧"}, {"advices", {"多喝水", "注意休息"}}},
       "低烧警告",
       "多喝水\n\n注意休息",
       "返回上一层",
       1},
      {{{"level", 3}, {"analysisResult", "高烧"}, {"advices", Value::array()}}, "高烧危险", "", "返回上一层", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A new stack is built for each case because some cases pop the screen.
    auto root = std::make_shared<kit::ViewController>();
    auto screen = std::make_shared<kit::ViewController>();
    auto nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(window, nav);
    nav->pushViewController(screen, false);
    runUntilIdle();
    KSDataHelper::showAlertViewForHealthJournalPostResult(c.result, screen);
    runUntilIdle();
    EXPECT_EQ(kstest::alertTitle(), c.title);
    EXPECT_EQ(kstest::alertMessage().value_or(""), c.message);
    EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"继续记录", "返回上一层"}));
    ASSERT_TRUE(kstest::tapAlertButton(c.button));
    // Gives the pop time to finish before the stack is counted.
    fastForwardBy(1);
    EXPECT_EQ(nav->viewControllers().size(), c.screensLeft);
  }
}

// The walk goes depth first with one tab per level, so a view's whole subtree is printed before
// its next sibling, and siblings keep the order in which they were added.
TEST_F(KSDataHelperScreenTest, TheViewTreePrintIndentsEachLevel) {
  auto top = std::make_shared<kit::View>(kit::Rect(0, 0, 320, 568));
  auto middle = std::make_shared<kit::Label>(kit::Rect(10, 20.5, 100, 44));
  top->addSubview(middle);
  middle->addSubview(std::make_shared<kit::View>(kit::Rect(1, 2, 3, 4)));
  top->addSubview(std::make_shared<kit::View>(kit::Rect(0, 0, 1, 1)));
  testing::internal::CaptureStdout();
  KSDataHelper::printfAllLayerForView(top);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kit::View:{{0, 0}, {320, 568}}\n"
            "\tkit::Label:{{10, 20.5}, {100, 44}}\n"
            "\t\tkit::View:{{1, 2}, {3, 4}}\n"
            "\tkit::View:{{0, 0}, {1, 1}}\n");
}

}  // namespace
