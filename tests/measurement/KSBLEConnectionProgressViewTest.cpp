/*
 * Checks the connection panel: the face each state shows, the handlers it runs, the timing of the
 * connecting bar, and its tip texts and links. The fixture loads a panel from the nib and gives it
 * handlers that append to one log, which the tests compare after changing state or moving time
 * forward. Because the log keeps the order and the state at the time of the call, it also shows
 * that a handler runs before the new state becomes current.
 */
#include <gtest/gtest.h>

#include "kit_test.h"
#include "measurement/KSBLEConnectionProgressView.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using Panel = KSBLEConnectionProgressView;

class ConnectionPanelTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    owner = std::make_shared<kit::Object>();
    panel = Panel::loadFromNib(owner);
    // A fatal failure here leaves SetUp before the null panel is used, and GoogleTest then skips
    // the test body too.
    ASSERT_NE(panel, nullptr);
    // The number logged is the state being left: "failed@1" means the panel was still in state 1
    // while changing to 0.
    panel->setConnectionFailedHandler([this] { log.push_back("failed@" + std::to_string(panel->currentState())); });
    panel->setConnectionSucceedHandler([this] { log.push_back("succeed@" + std::to_string(panel->currentState())); });
    // The flag tells how the bar ended: true after its full time, false when it was sped up.
    panel->setConnectingCompetionHandler([this](bool timedOut) { log.push_back(timedOut ? "timed out" : "sped up"); });
  }
  // Which faces show: failed, connecting, connected.
  std::string faces() const {
    // Each face has a fixed place and a dash when hidden, so two faces showing at once would
    // appear as two letters.
    std::string s;
    s += panel->connectFailedView()->isHidden() ? '-' : 'F';
    s += panel->connectingView()->isHidden() ? '-' : 'C';
    s += panel->connectSucceedView()->isHidden() ? '-' : 'S';
    return s;
  }
  std::shared_ptr<kit::Object> owner;
  std::shared_ptr<Panel> panel;
  std::vector<std::string> log;
};

TEST_F(ConnectionPanelTest, TheNibGivesEveryOutletAndTheLookOfTheTips) {
  EXPECT_EQ(panel->currentState(), 0);
  EXPECT_EQ(faces(), "F--");  // what the nib shows before the first change
  ASSERT_NE(panel->progressView(), nullptr);
  auto tip = panel->connectFailedTipLabel();
  ASSERT_NE(tip, nullptr);
  ASSERT_NE(panel->connectSucceedTipLabel(), nullptr);
  EXPECT_EQ(tip->text(), Panel::kDefaultFailedTips);
  EXPECT_EQ(panel->connectionFailedTipsHTMLText(), Panel::kDefaultFailedTips);
  EXPECT_EQ(tip->font(), kit::Font::boldSystemFontOfSize(12));
  EXPECT_EQ(tip->textColor(), kit::Color::white(52.0 / 255));
  EXPECT_EQ(panel->progressView()->strokeColor(), kit::Color::rgba(50 / 255.0, 172 / 255.0, 19 / 255.0));
  // Unlike the failed tip, the success tip has no default and reads as nullopt until one is set.
  EXPECT_EQ(panel->connectionSucceedTipsHTMLText(), std::nullopt);
}

TEST_F(ConnectionPanelTest, EachStateShowsItsFaceRunsItsHandlerAndThenBecomesCurrent) {
  struct Row {
    long state;
    const char* faces;
    std::vector<std::string> log;
  };
  // The rows share one panel and must run in this order, since each logged number is the state the
  // row before left behind. States 2 and 3 both show the connecting face and run neither of the
  // two result handlers.
  const Row rows[] = {
      {1, "--S", {"succeed@0"}},
      {0, "F--", {"failed@1"}},
      {2, "-C-", {}},
      {3, "-C-", {}},  // only the current state changes
      {1, "--S", {"succeed@3"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    log.clear();
    panel->changeDeviceConnectionStateViewTo(row.state);
    EXPECT_EQ(faces(), row.faces);
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(panel->currentState(), row.state);
  }
}

TEST_F(ConnectionPanelTest, TheConnectingBarRunsTenSecondsUnlessSpedUpOrRemoved) {
  // The full time: a time-out.
  panel->changeDeviceConnectionStateViewTo(2);
  fastForwardBy(9.9);
  EXPECT_TRUE(log.empty());
  fastForwardBy(0.1);
  EXPECT_EQ(log, std::vector<std::string>{"timed out"});

  // Sped up after 4 s: the other 6 s pass 30 times as fast.
  log.clear();
  panel->changeDeviceConnectionStateViewTo(2);
  fastForwardBy(4);
  panel->speedUpRemainingProgressAnimation();
  // 6 s at 30 times the speed take 0.2 s, so 0.21 s is just past the end.
  fastForwardBy(0.21);
  EXPECT_EQ(log, std::vector<std::string>{"sped up"});

  // Speeding up outside the connecting state does nothing.
  for (long state : {0L, 1L}) {
    log.clear();
    panel->changeDeviceConnectionStateViewTo(2);
    fastForwardBy(1);
    panel->changeDeviceConnectionStateViewTo(state);
    // The change of state has just logged "failed@2" or "succeed@2", which would spoil the check
    // for an empty log.
    log.clear();
    panel->speedUpRemainingProgressAnimation();
    // Had the bar been sped up, its other 9 s would have passed in 0.3 s and been logged within
    // this second.
    fastForwardBy(1);
    EXPECT_TRUE(log.empty());
    // The bar kept running behind the hidden face and still reports.
    fastForwardBy(8.1);
    // 1 + 1 + 8.1 s is just past the bar's ten seconds.
    EXPECT_EQ(log, std::vector<std::string>{"timed out"});
  }

  // Removed: nothing is reported.
  log.clear();
  panel->changeDeviceConnectionStateViewTo(2);
  fastForwardBy(3);
  panel->changeDeviceConnectionStateViewTo(0);
  // Leaving the connecting state does not stop the bar, as the loop above shows, so it takes this
  // call to silence it. The one entry left in the log comes from the change to state 0.
  panel->removeAllProgressAnimation();
  fastForwardBy(20);
  EXPECT_EQ(log, std::vector<std::string>{"failed@2"});
}

TEST_F(ConnectionPanelTest, TheSameTipTextLeavesTheLabelAlone) {
  panel->setConnectionSucceedTipsHTMLText("设备“POD”已连接");
  EXPECT_EQ(panel->connectSucceedTipLabel()->text(), "设备“POD”已连接");
  // Writing to the label directly marks it: if the setter wrote the same tip again, the mark would
  // be lost.
  panel->connectSucceedTipLabel()->setText("touched");
  panel->setConnectionSucceedTipsHTMLText("设备“POD”已连接");
  EXPECT_EQ(panel->connectSucceedTipLabel()->text(), "touched");

  panel->setConnectionFailedTipsHTMLText("设备未连接");
  panel->connectFailedTipLabel()->setText("touched");
  panel->setConnectionFailedTipsHTMLText("设备未连接");
  EXPECT_EQ(panel->connectFailedTipLabel()->text(), "touched");
  panel->setConnectionFailedTipsHTMLText(Panel::kDefaultFailedTips);
  EXPECT_EQ(panel->connectFailedTipLabel()->text(), Panel::kDefaultFailedTips);
}

TEST_F(ConnectionPanelTest, LinkTapsReachTheDelegate) {
  struct Delegate : kit::RichTextLabelDelegate {
    std::vector<std::string> urls;
    void richTextLabelDidSelectLinkWithURL(kit::RichTextLabel&, const std::string& url) override {
      urls.push_back(url);
    }
  };
  auto delegate = std::make_shared<Delegate>();
  panel->setTipsLinkDelegate(delegate);
  EXPECT_EQ(panel->tipsLinkDelegate(), delegate);
  kstest::UIDriver ui;
  ui.window().addSubview(panel);
  // The panel is still in state 0, so the failed face with its default tip is showing. Links are
  // found by their visible words, but the delegate gets the target behind them.
  ASSERT_TRUE(ui.tapLink("手动录入"));
  ASSERT_TRUE(ui.tapLink("重新搜索"));
  EXPECT_EQ(delegate->urls, (std::vector<std::string>{"ManualInput", "ReSearch"}));
}

TEST_F(ConnectionPanelTest, TheFacesLookAsCommitted) {
  kstest::UIDriver ui;
  auto host = std::make_shared<kit::View>(kit::Rect(0, 0, 320, 150));
  host->setBackgroundColor(kit::Color::whiteColor());
  ui.window().addSubview(host);
  std::vector<std::shared_ptr<Panel>> panels;
  for (int i = 0; i < 3; ++i) {
    auto p = Panel::loadFromNib(owner);
    // Tops at 5, 55 and 105 leave 10 points between the panels, and the last ends at 145, inside
    // the 150-point host.
    p->setFrame({0, 5 + 50.0 * i, 320, 40});
    host->addSubview(p);
    panels.push_back(p);
  }
  panels[0]->changeDeviceConnectionStateViewTo(0);
  panels[1]->changeDeviceConnectionStateViewTo(2);
  panels[2]->setConnectionSucceedTipsHTMLText("设备“SZLSD SPPLE Module”已连接");
  panels[2]->changeDeviceConnectionStateViewTo(1);
  // Six of the ten seconds catch the middle panel's bar part way; another time here would change
  // the picture.
  fastForwardBy(6);
  auto picture = kit::snapshotView(*host, 2);
  EXPECT_TRUE(kstest::matchesGolden(*picture, "tests/measurement/golden/connection_panel_faces.png"));
}

}  // namespace
