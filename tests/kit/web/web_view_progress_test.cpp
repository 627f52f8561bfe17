/*
 * Checks that a WebViewProgress set as a web view's delegate forwards the load calls to a second
 * delegate while turning them into progress values, and that WebViewProgressView animates its bar
 * from a progress value. Two recorders append what they are told to vectors, so whole sequences
 * can be compared once the run loop is idle. The bar's test loads no page: it sets the progress
 * itself and moves time on.
 */
#include "kit/web/web_view_progress.h"

#include <gtest/gtest.h>

#include "ui/window_test.h"

namespace {

using namespace kit;

struct Passed : WebViewDelegate {
  std::vector<std::string> calls;
  // Must answer true: a refused load would go no further than "should".
  bool webViewShouldStartLoadWithRequest(WebView&, const URL&, WebViewNavigationType) override {
    calls.push_back("should");
    return true;
  }
  void webViewDidStartLoad(WebView&) override { calls.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const Error&) override { calls.push_back("fail"); }
};

struct Listener : WebViewProgressDelegate {
  std::vector<double> values;
  void webViewProgressUpdateProgress(WebViewProgress&, double p) override { values.push_back(p); }
};

class WebViewProgressTest : public kstest::WindowTest {};

TEST_F(WebViewProgressTest, TheTrackerPassesEveryCallOnAndReportsEachLoadFromTheStart) {
  auto web = std::make_shared<WebView>(Rect{0, 0, 320, 200});
  window->addSubview(web);
  auto tracker = std::make_shared<WebViewProgress>();
  auto passed = std::make_shared<Passed>();
  auto listener = std::make_shared<Listener>();
  std::vector<double> fromBlock;
  tracker->setWebViewProxyDelegate(passed);
  tracker->setProgressDelegate(listener);
  tracker->progressBlock = [&](double p) { fromBlock.push_back(p); };
  web->setDelegate(tracker);

  web->loadHTMLString("<p>一</p>", std::nullopt);
  runUntilIdle();
  EXPECT_EQ(passed->calls, (std::vector<std::string>{"should", "start", "finish"}));
  EXPECT_EQ(listener->values, (std::vector<double>{0.1, 0.5, 1.0}));
  EXPECT_EQ(fromBlock, listener->values);
  web->loadHTMLString("<p>二</p>", std::nullopt);
  runUntilIdle();
  // The listener is not cleared between loads, so the second load shows as a second triple that
  // starts again from 0.1.
  EXPECT_EQ(listener->values, (std::vector<double>{0.1, 0.5, 1.0, 0.1, 0.5, 1.0}));

  web->loadRequest(*URL::withString("javascript:void(0)"));
  runUntilIdle();
  EXPECT_EQ(passed->calls.back(), "fail");
  EXPECT_DOUBLE_EQ(tracker->progress(), 1.0);
}

TEST_F(WebViewProgressTest, TheBarGrowsFadesAtTheEndAndShowsAgainForTheNextLoad) {
  auto view = std::make_shared<WebViewProgressView>(Rect{0, 42, 320, 2});
  window->addSubview(view);
  auto bar = view->progressBarView();
  EXPECT_FALSE(view->isUserInteractionEnabled());
  view->setProgress(0.5, true);
  EXPECT_DOUBLE_EQ(bar->frame().width(), 160);  // the model at once, the picture over 0.27 s
  fastForwardBy(0.1);
  EXPECT_LT(bar->presentationBounds().width(), 160);
  // 0.1 s and 0.3 s make 0.4 s, past the animation's 0.27 s, so the picture has caught up with the
  // model: 0.5 of 320 is 160.
  fastForwardBy(0.3);
  EXPECT_DOUBLE_EQ(bar->presentationBounds().width(), 160);
  EXPECT_DOUBLE_EQ(bar->alpha(), 1);

  view->setProgress(1, true);
  fastForwardBy(0.05);
  EXPECT_GT(bar->presentationAlpha(), 0.9);  // the fade waits a little
  fastForwardBy(1);
  EXPECT_DOUBLE_EQ(bar->alpha(), 0);
  // The width goes back to 0 once faded, so the next load grows from nothing instead of shrinking
  // from full.
  EXPECT_DOUBLE_EQ(bar->frame().width(), 0);

  view->setProgress(0.1, true);
  fastForwardBy(1);
  EXPECT_DOUBLE_EQ(bar->alpha(), 1);
  EXPECT_DOUBLE_EQ(bar->frame().width(), 32);
  // Out of range values are clamped: 7 is kept as 1.
  view->setProgress(7);
  EXPECT_DOUBLE_EQ(view->progress(), 1);
}

}  // namespace
