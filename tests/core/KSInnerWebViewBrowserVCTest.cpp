/*
 * Tests the in-app web browser screen: how it completes an address and decides on its share
 * button, how the progress bar follows a page load, what the share panel offers, and how the bars
 * hide on a swipe. The first test needs no window; the others push the browser onto a navigation
 * controller, with pages coming mostly from a local fake server. Loading runs in real time and is
 * awaited with waitFor, while animations move on only when the UI driver advances.
 */
#include <gtest/gtest.h>

#include "core/KSAppConfiguration.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core_test.h"
#include "kit/components/share_client.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "ui/golden.h"
#include "ui/recording_url_opener.h"
#include "ui/ui_driver.h"

namespace {

using kit::URL;

TEST(KSInnerWebViewBrowserVCInit, AnAddressWithoutSchemeGetsHttpAndTheShareButton) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> loaded;
    bool share;
  } cases[] = {
      {"www.kestova.com/news/12.html", "http://www.kestova.com/news/12.html", true},
      {"news.kestova.com", "http://news.kestova.com", true},
      {"https://www.kestova.com/shop", "https://www.kestova.com/shop", false},
      {"http://www.kestova.com/a?id=3", "http://www.kestova.com/a?id=3", false},
      {std::nullopt, std::nullopt, true},  // no address: nothing to load
  };
  for (const Case& c : cases) {
    std::optional<URL> url = c.given ? URL::withString(*c.given) : std::nullopt;
    auto browser = KSInnerWebViewBrowserVC::initWithURL(url);
    // This has to be an assertion that stops the test, because the next step reads the address
    // inside the optional.
    ASSERT_EQ(browser->innerUrl().has_value(), c.loaded.has_value()) << c.given.value_or("none");
    if (c.loaded) {
      EXPECT_EQ(browser->innerUrl()->absoluteString(), *c.loaded);
    }
    EXPECT_EQ(browser->shouldShowNavActionButton(), c.share) << c.given.value_or("none");
  }
}

class KSInnerWebViewBrowserVCTest : public kstest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    home = std::make_shared<kit::ViewController>();
    home->setTitle("健康资讯");
    nav = std::make_shared<kit::NavigationController>(home);
    kit::setRootViewController(window, nav);
    ui = std::make_unique<kstest::UIDriver>(window);
    runUntilIdle();
  }
  void TearDown() override {
    // The driver and the controllers are released before the window they work on, and the base
    // class cleans up last.
    ui.reset();
    nav.reset();
    home.reset();
    window.reset();
    CoreTest::TearDown();
  }
  // Leaving share empty keeps the choice made by initWithURL; a value overrides it. It is set
  // before the push, so the screen is built with the final choice.
  std::shared_ptr<KSInnerWebViewBrowserVC> push(const std::string& address, std::optional<bool> share = {}) {
    auto browser = KSInnerWebViewBrowserVC::initWithURL(URL::withString(address));
    if (share) browser->setShouldShowNavActionButton(*share);
    browser->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(browser, true);
    ui->advance(1);
    return browser;
  }

  kit::WindowPtr window;
  kit::ViewControllerPtr home;
  std::shared_ptr<kit::NavigationController> nav;
  std::unique_ptr<kstest::UIDriver> ui;
};

TEST_F(KSInnerWebViewBrowserVCTest, TheBarUnderTheNavigationBarAdvancesAndFadesWhenThePageIsIn) {
  server->setReply("/news/7.html", kstest::FakeReply::text(
                                       "<meta name=\"viewport\" content=\"width=device-width\">"
                                       "<h3>春季养生：早睡早起</h3><p>春季气温回升，注意保暖，适当增加户外运动。</p>"
                                       "<img src=\"/p.png\" width=\"120\" height=\"80\">"));
  // The picture arrives half a second late. That leaves a moment when the page is in but the load
  // is not finished, which the half-way checks below depend on.
  server->setReply("/p.png",
                   kstest::FakeReply::text(kit::Image::imageNamed("app_logo")->pngData(), "image/png").after(0.5));
  auto browser = push(server->baseURL() + "/news/7.html", true);
  auto bar = browser->webViewProgressView();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->superview(), nav->navigationBar());
  // The bar is 2 points high and ends at y = 44, along the lower edge of the navigation bar. As a
  // subview of that bar it does not belong to the browser's own view.
  EXPECT_EQ(bar->frame(), (kit::Rect{0, 42, 320, 2}));
  std::vector<double> seen;
  // Records each reported step for the order check at the end. The bar must still move with this
  // block in place, so the block is not what drives it.
  browser->webViewProgressProxy()->progressBlock = [&](double p) { seen.push_back(p); };
  // The page is in, its picture still on the way: the bar stands at half.
  ASSERT_TRUE(waitFor([&] { return browser->webViewProgressProxy()->progress() >= 0.5; }));
  ui->advance(1);
  EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
  // Half of the 320-point width, so the drawn part matches the progress value once its animation
  // has run.
  EXPECT_DOUBLE_EQ(bar->progressBarView()->frame().width(), 160);
  EXPECT_DOUBLE_EQ(bar->progressBarView()->alpha(), 1);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/inner_browser_loading.png", {16, 80}));

  ASSERT_TRUE(waitFor([&] { return !browser->webView()->isLoading(); }));
  ui->advance(1);
  EXPECT_DOUBLE_EQ(bar->progress(), 1);
  EXPECT_DOUBLE_EQ(bar->progressBarView()->alpha(), 0);  // faded out
  // An empty list also counts as sorted, so the order check below means nothing without this one.
  // Equal neighbours are allowed; a step backwards is not.
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(KSInnerWebViewBrowserVCTest, AFailedPageFinishesTheBarWithoutAMessage) {
  server->setReply("/cut.html", kstest::FakeReply::dropped());
  auto browser = push(server->baseURL() + "/cut.html");
  // isLoading turns false after a failure as well, so this wait ends although no page arrives. The
  // bar must then run to its end and fade as after a success.
  ASSERT_TRUE(waitFor([&] { return !browser->webView()->isLoading(); }));
  ui->advance(1);
  EXPECT_DOUBLE_EQ(browser->webViewProgressView()->progress(), 1);
  EXPECT_DOUBLE_EQ(browser->webViewProgressView()->progressBarView()->alpha(), 0);
  EXPECT_TRUE(ui->findAllByClass<kit::AlertView>().empty());
  EXPECT_EQ(nav->topViewController(), browser);
}

TEST_F(KSInnerWebViewBrowserVCTest, TheShareButtonIsTheSystemActionItemWhenAsked) {
  auto shared = push("www.kestova.com/a.html");  // no scheme: on
  auto item = shared->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->systemItem(), kit::BarButtonSystemItem::Action);
  item->performAction();
  auto panels = kit::SocialShareClient::shared()->presentedPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].appKey, KSAppConfiguration::setting("KSShareAppKey"));
  // If the setting were missing, both sides of the comparison above could be empty and still
  // match; this check rules that out.
  EXPECT_FALSE(panels[0].appKey.empty());
  EXPECT_EQ(panels[0].text, KSInnerWebViewBrowserVC::kShareText);
  EXPECT_EQ(panels[0].imageName, "icon");
  // Vectors compare element by element, so the order of the platforms is fixed as well as the set.
  EXPECT_EQ(panels[0].platforms, (std::vector<std::string>{"qq", "qzone", "wxsession", "wxtimeline", "douban", "sina",
                                                           "tencent", "renren"}));
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(push("https://www.kestova.com/shop")->navigationItem()->rightBarButtonItem());
  nav->popViewControllerAnimated(false);
  // The address has no scheme and would get the button by default; the explicit false wins over
  // that.
  EXPECT_FALSE(push("www.kestova.com/shop", false)->navigationItem()->rightBarButtonItem());
  settle();
}

// On the desktop the panel offers the platforms' web share pages, opened in
// the desktop's browser.
TEST_F(KSInnerWebViewBrowserVCTest, TheSharePanelOpensAPlatformsWebSharePage) {
  // Installed before the panel opens, so that chosen addresses are recorded here instead of going
  // to a real browser.
  auto opener = kstest::RecordingURLOpener::install();
  push("www.kestova.com/a.html")->navigationItem()->rightBarButtonItem()->performAction();
  ui->advance(1);
  auto sheet = ui->findByClass<kit::ActionSheet>();
  ASSERT_TRUE(sheet);
  for (const char* name : {"分享到", "QQ空间", "豆瓣", "新浪微博", "取消"}) EXPECT_TRUE(ui->findByText(name)) << name;
  // The page behind the sheet loads from a host that does not answer here; whether its
  // progress bar still shows (about 260 pixels) depends on when the failure arrives.
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/inner_browser_share_sheet.png", {16, 400}));
  ASSERT_TRUE(ui->tapText("新浪微博"));
  ui->advance(1);
  EXPECT_EQ(opener->opened, std::vector<std::string>{
                                kit::SocialShareClient::webSharePage("sina", KSInnerWebViewBrowserVC::kShareText)});
  // A search from the end limited to position 0 is a test for a prefix. "%E" is the start of a
  // percent-encoded UTF-8 Chinese character, so the title must be encoded and not sent raw.
  EXPECT_EQ(opener->opened[0].rfind("https://service.weibo.com/share/share.php?title=%E", 0), 0u);
  EXPECT_FALSE(ui->findByClass<kit::ActionSheet>());

  // Where nothing opens web addresses, there is no sheet.
  opener->refused = {"https"};
  // The same browser is still on top, so only the opener's refusal of https can make the
  // difference from the first tap.
  nav->topViewController()->navigationItem()->rightBarButtonItem()->performAction();
  ui->advance(1);
  EXPECT_FALSE(ui->findByClass<kit::ActionSheet>());
  settle();
}

TEST_F(KSInnerWebViewBrowserVCTest, TheBarsHideOnASwipeOnlyWhileTheBrowserIsShown) {
  std::string page;
  // Sixty paragraphs make the page longer than the screen; without that there would be nothing to
  // scroll.
  for (int i = 0; i < 60; ++i) page += "<p>第" + std::to_string(i) + "段 健康资讯正文</p>";
  server->setReply("/long.html", kstest::FakeReply::text(page));
  auto browser = push(server->baseURL() + "/long.html");
  ASSERT_TRUE(waitFor([&] { return !browser->webView()->isLoading(); }));
  EXPECT_TRUE(nav->hidesBarsOnSwipe());
  // The finger moves up 200 points, which scrolls the page on and hides the bar. The opposite drag
  // brings it back.
  ui->drag({160, 400}, {160, 200});
  ui->advance(1);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_GT(browser->webView()->scrollView()->contentOffset().y, 0);  // the page scrolled too
  ui->drag({160, 200}, {160, 400});
  ui->advance(1);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  ui->drag({160, 400}, {160, 200});
  ui->advance(1);
  // The bar must really be hidden before the pop, or the later check that leaving restores it
  // would prove nothing.
  ASSERT_TRUE(nav->isNavigationBarHidden());

  nav->popViewControllerAnimated(true);
  ui->advance(1);
  EXPECT_FALSE(nav->hidesBarsOnSwipe());
  EXPECT_FALSE(nav->isNavigationBarHidden());
  // The navigation bar outlives the browser, so the progress view must be taken off it, or it
  // would remain over the next screen.
  EXPECT_FALSE(browser->webViewProgressView()->superview());
  // The same drag that hid the bar before must have no effect on the home screen.
  ui->drag({160, 400}, {160, 200});
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

}  // namespace
