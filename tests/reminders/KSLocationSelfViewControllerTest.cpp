/*
 * Exercises the member's own location screen: the map, the address found for a position, sending
 * it by text message and the way to the family search. Simulated positions go in through the
 * location backend, the scripted geocoder turns them into an address, and the screen then shows
 * the label and the send button. The fixture installs its backends and the tab bar before a test
 * opens the screen. Most steps end with finish(), because positions, addresses, messages and
 * transitions arrive later than the call that causes them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/date_formatter.h"
#include "kit/runtime/run_loop.h"
#include "location_test.h"
#include "reminders/KSLocationSelfViewController.h"
#include "ui/golden.h"

namespace {

namespace family = kstest::family;

// Messaging a test drives: whether texts can be sent and how a send ends.
struct TestMessages : kit::MessageComposeBackend {
  // A test can change delivers between sends to choose the outcome of the next one.
  bool can = true, delivers = true;
  std::vector<std::string> sent;
  bool canSendText() const override { return can; }
  void sendText(const std::string& body, const std::vector<std::string>&, std::function<void(bool)> done) override {
    sent.push_back(body);
    // The outcome is copied when the send is made and reported on a later turn of the main loop,
    // so changing delivers afterwards does not alter a send already under way.
    kit::dispatchMain([done, ok = delivers] { done(ok); });
  }
};

class KSLocationSelfTest : public kstest::LocationTest {
 protected:
  void SetUp() override {
    LocationTest::SetUp();
    positions = std::make_shared<kit::SimulatedLocationBackend>();
    // Permission is already granted, so opening the screen does not wait on an authorization
    // request.
    positions->setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedWhenInUse);
    kit::LocationManager::setBackend(positions);
    messages = std::make_shared<TestMessages>();
    kit::MessageComposeViewController::setBackend(messages);
    // The screen lives in the settings tab; the composer comes over the tabs.
    tabs = delegate->tabBarController();
    kit::setRootViewController(ui->windowPtr(), tabs);
    // Selecting the tab comes first, since nav is then taken from the selected controller and
    // push() goes onto it.
    tabs->setSelectedIndex(3);
    nav = std::dynamic_pointer_cast<kit::NavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    finish();
  }
  void TearDown() override {
    screen.reset();
    tabs.reset();
    LocationTest::TearDown();
  }
  void open() {
    screen = std::make_shared<KSLocationSelfViewController>();
    push(screen);
  }
  // The member is at the seeded place of the local service.
  void arrive(const std::string& address = "中国浙江省杭州市拱墅区湖墅南路") {
    // The address is queued before the position is sent, as the position is what sets off the
    // lookup.
    geocoder->answer({address});
    kit::Location here;
    here.latitude = 30.287459;
    here.longitude = 120.153576;
    positions->sendLocation(here);
    finish();
  }

  std::shared_ptr<kit::SimulatedLocationBackend> positions;
  std::shared_ptr<TestMessages> messages;
  std::shared_ptr<kit::TabBarController> tabs;
  std::shared_ptr<KSLocationSelfViewController> screen;
};

// The same screen is checked twice, before any position and after the address is known, because
// the buttons move and the send button appears only with an address.
TEST_F(KSLocationSelfTest, TheAddressArrivesBelowTheMapWithTheSendButton) {
  open();
  EXPECT_EQ(screen->title(), "我的位置");
  EXPECT_EQ(screen->mapView()->frame(), (kit::Rect{0, 0, 320, 200}));
  EXPECT_TRUE(screen->mapView()->showsUserLocation());
  EXPECT_TRUE(screen->addressText().empty());
  EXPECT_TRUE(screen->sendAddressButton()->isHidden());
  // Without an address the search button stands alone below the map: 50 points under its lower
  // edge at 200.
  EXPECT_EQ(screen->searchForFamilyLocationButton()->center(), (kit::Point{160, 250}));
  EXPECT_TRUE(screen->activityIndicatorView()->isAnimating());
  EXPECT_EQ(screen->infoLabel()->lineSpacing(), 10);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/own_location_before.png"));

  arrive();
  EXPECT_EQ(screen->mapView()->region().span.latitudeDelta, 0.0005);
  EXPECT_EQ(screen->mapView()->region().center.latitude, 30.287459);
  EXPECT_EQ(screen->addressText(), "中国浙江省杭州市拱墅区湖墅南路");
  const kit::Rect label = screen->infoLabel()->frame();
  EXPECT_EQ(label.x(), 20);
  EXPECT_GE(label.width(), 280);
  // The map is 200 points high, and the label begins 10 below it.
  EXPECT_EQ(label.y(), 210);  // clear of the map's edge
  EXPECT_FALSE(screen->sendAddressButton()->isHidden());
  // The buttons are placed from the label's lower edge down: the send button's centre 50 below it,
  // and the search button's centre 40 below the send button.
  EXPECT_EQ(screen->sendAddressButton()->center().y, label.maxY() + 50);
  EXPECT_EQ(screen->searchForFamilyLocationButton()->center().y, screen->sendAddressButton()->frame().maxY() + 40);
  EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
  EXPECT_NE(screen->infoLabel()->plainText().find("您的位置：中国浙江省杭州市拱墅区湖墅南路"), std::string::npos);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/own_location_after.png"));
}

TEST_F(KSLocationSelfTest, OtherScreenHeightsUseTheSmallerOffsetsAndALongAddressGrowsTheLabel) {
  // The height must change before the screen is opened, since its layout depends on it. At 480 the
  // line spacing is 0 instead of 10, and the two offsets are 40 and 30 instead of 50 and 40.
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 480});
  open();
  EXPECT_EQ(screen->infoLabel()->lineSpacing(), 0);
  arrive("中国<浙江省>杭州市拱墅区湖墅南路与大关路交叉口向东两百米处的小区北门旁边的那栋楼下 & 对面");
  const kit::Rect label = screen->infoLabel()->frame();
  EXPECT_EQ(label.width(), 280);
  // The width stays at 280, so a long address can only wrap and make the label taller.
  EXPECT_GT(label.height(), 60);
  // The member's own characters show as text.
  EXPECT_NE(screen->infoLabel()->plainText().find("中国<浙江省>"), std::string::npos);
  EXPECT_EQ(screen->sendAddressButton()->center().y, label.maxY() + 40);
  EXPECT_EQ(screen->searchForFamilyLocationButton()->center().y, screen->sendAddressButton()->frame().maxY() + 30);
}

// The marker is tapped once without an address, when it shows a general title, and again after one
// arrives.
TEST_F(KSLocationSelfTest, TheMarkersCalloutShowsTheAddressOnceKnown) {
  open();
  kit::Location here;
  here.latitude = 30.2;
  here.longitude = 120.2;
  positions->sendLocation(here);  // the geocoder knows no place: no address
  finish();
  auto marker = screen->mapView()->viewForUserLocation();
  ASSERT_TRUE(marker);
  ASSERT_TRUE(ui->tap(marker));
  EXPECT_EQ(marker->annotation()->title(), "当前位置");
  EXPECT_TRUE(screen->addressText().empty());
  EXPECT_TRUE(screen->sendAddressButton()->isHidden());
  arrive();
  ASSERT_TRUE(ui->tap(screen->mapView()->viewForUserLocation()));
  // This is the marker obtained before the address was known, so its annotation was updated in
  // place.
  EXPECT_EQ(marker->annotation()->title(), "中国浙江省杭州市拱墅区湖墅南路");
  EXPECT_FALSE(marker->calloutLabel()->isHidden());
  EXPECT_EQ(marker->calloutLabel()->text(), "中国浙江省杭州市拱墅区湖墅南路");
}

// Two errors differ only in the recovery suggestion: the one without it raises no alert, and the
// other shows the suggestion as its message.
TEST_F(KSLocationSelfTest, ALocatingFailureWithASuggestionIsTold) {
  open();
  kit::Error quiet = kit::Error::make(kit::kLocationErrorDomain, 0, "无法定位");
  kit::Error advised = quiet;
  advised.localizedRecoverySuggestion = "请到室外开阔处再试";
  positions->sendError(quiet);
  finish();
  EXPECT_FALSE(kstest::visibleAlert());
  positions->sendError(advised);
  finish();
  EXPECT_EQ(kstest::alertTitle(), "定位失败");
  EXPECT_EQ(kstest::alertMessage(), "请到室外开阔处再试");
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
}

// Each row opens a new composer from the same screen. The composer has to be gone after every
// outcome, but only a delivered message brings the success alert.
TEST_F(KSLocationSelfTest, TheAddressGoesByTextMessageAndOnlyASentOneIsTold) {
  open();
  arrive();
  // Cancelled, failed, sent.
  struct Case {
    bool cancel, delivers;
    bool told;
  } cases[] = {{true, true, false}, {false, false, false}, {false, true, true}};
  for (const auto& c : cases) {
    messages->delivers = c.delivers;
    ASSERT_TRUE(ui->tap(screen->sendAddressButton()));
    finish();
    // The composer is presented by the tab bar controller, so it is looked for there and not on
    // the screen itself.
    auto composer = std::dynamic_pointer_cast<kit::MessageComposeViewController>(tabs->presentedViewController());
    ASSERT_TRUE(composer);
    const std::string body = composer->body();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // up to the line break; the time follows it.
    EXPECT_EQ(body.rfind("“Kestova健康”APP定位到我当前的位置为：中国浙江省杭州市拱墅区湖墅南路\n", 0), 0u) << body;
    kit::DateFormatter longDateShortTime;
    longDateShortTime.setDateStyle(kit::DateFormatter::Style::Long);
    longDateShortTime.setTimeStyle(kit::DateFormatter::Style::Short);
    EXPECT_EQ(body.substr(body.find('\n') + 1), longDateShortTime.stringFromDate(kit::Date::now()));
    EXPECT_TRUE(composer->recipients().empty());
    // The picture is compared on the first pass only, as the later ones show the same composer.
    if (&c == &cases[0]) {
      EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/composer.png"));
    }
    ASSERT_TRUE(ui->tapText(c.cancel ? "取消" : "发送"));
    finish();
    EXPECT_FALSE(tabs->presentedViewController());
    if (c.told) {
      EXPECT_EQ(kstest::alertMessage(), "成功发出位置");
      EXPECT_TRUE(kstest::tapAlertButton("确认"));
    } else {
      EXPECT_FALSE(kstest::visibleAlert());
    }
  }
  // The cancelled row never reaches the backend, so three rows leave 2 sent bodies, including the
  // one that failed.
  EXPECT_EQ(messages->sent.size(), 2u);
}

TEST_F(KSLocationSelfTest, WithoutTextMessagingTheDeviceSaysSo) {
  // Replaces the fixture's backend, which can send, before the button is tapped.
  kit::MessageComposeViewController::setBackend(std::make_shared<kit::DesktopMessageBackend>());
  open();
  arrive();
  ASSERT_TRUE(ui->tap(screen->sendAddressButton()));
  finish();
  EXPECT_FALSE(tabs->presentedViewController());
  EXPECT_EQ(kstest::alertTitle().value_or(""), "");
  EXPECT_EQ(kstest::alertMessage(), "您的设备不支持文字短信功能");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确认"});
  EXPECT_TRUE(kstest::tapAlertButton("确认"));
}

TEST_F(KSLocationSelfTest, TheFamilySearchIsBehindTheLoginGate) {
  open();
  // Both account fields are cleared to sign the member out; the tap must then neither push the
  // search screen nor ask for family members.
  KSUserModel::currentUser()->accountId.reset();
  KSUserModel::currentUser()->accountCode.reset();
  ASSERT_TRUE(ui->tap(screen->searchForFamilyLocationButton()));
  finish();
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(requestsOf(Api::FamilyMembers).empty());

  KSUserModel::currentUser()->accountId = kit::Value("1024");
  KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
  // The gate may have put a screen over the tabs, which has to go before the button underneath can
  // be tapped again.
  if (auto presented = tabs->presentedViewController()) {
    presented->dismissViewControllerAnimated(false);
    finish();
  }
  // Queued only for the signed-in tap, as the first one makes no request.
  server->enqueue(path(Api::FamilyMembers), family::noRecord());
  ASSERT_TRUE(ui->tap(screen->searchForFamilyLocationButton()));
  finish();
  EXPECT_TRUE(std::dynamic_pointer_cast<KSSearchForFamilyLocationViewController>(nav->topViewController()));
  EXPECT_EQ(requestsOf(Api::FamilyMembers).size(), 1u);
  // The reply of no record raises an alert on the search screen, which is dismissed here.
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
}

}  // namespace
