/*
 * Exercises the about screen inside the launched app, with a fake server for version replies and
 * an opener that records addresses instead of leaving the app. Tests push the screen on the
 * settings navigation, tap rows or contact buttons, and then look at what was pushed, presented,
 * alerted or opened. The version check depends on order: its reply is queued before the row is
 * tapped. Version and guide state sit in shared models, so tests read or set them there and
 * compare the screen with them.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "centre_test.h"
#include "core/KSAPPUpgradeModel.h"
#include "core/KSAppConfiguration.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSProtocolAgreementViewController.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "shell/KSAboutUsViewController.h"
#include "shell/KSFeedbackViewController.h"
#include "shell/KSStarterPagesViewController.h"
#include "ui/desktop_keys.h"

namespace {

class KSAboutUsViewControllerTest : public kstest::CentreTest {
 protected:
  // The table is laid out first so that its cells exist. A row without a cell gives a placeholder
  // instead of being skipped, which keeps the list as long as the table and makes a missing row
  // show up in the comparison.
  std::vector<std::string> rowTitles(const std::shared_ptr<KSAboutUsViewController>& about) {
    std::vector<std::string> titles;
    auto table = about->tableView();
    table->layoutIfNeeded();
    for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
      auto cell = table->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(row, 0));
      titles.push_back(cell ? cell->textLabel()->text() : "<not shown>");
    }
    return titles;
  }
  std::string topBarMessage(const std::shared_ptr<kit::ViewController>& screen) {
    auto message = kit::TopBarMessage::currentMessageInView(screen->view());
    return message ? message->title() : "<none>";
  }
  // Queues one successful reply for the version request, so it must be called before each tap that
  // asks; the summary becomes the text of the update alert.
  void answerVersion(const std::string& version, const std::string& summary = "修复了若干问题") {
    server->enqueue(pathOf(Api::NewestVersion),
                    kstest::FakeReply::envelope(true, 0, {{"version", version}, {"summary", summary}, {"force", 0}}));
  }
};

TEST_F(KSAboutUsViewControllerTest, TheInHouseBuildListsTheUpdateRowWithTheVersionAndItsMark) {
  auto about = pushOnSettings<KSAboutUsViewController>();
  EXPECT_EQ(about->title(), "关于我们");
  EXPECT_EQ(rowTitles(about), (std::vector<std::string>{"指引帮助", "产品介绍", "服务条款", "软件更新", "用户反馈"}));
  ASSERT_TRUE(about->versionLabel());
  EXPECT_EQ(about->versionLabel()->text(), "Kestova 1.2.0");
  ASSERT_TRUE(about->appUpdateFlagView());
  // At this point the mark is compared with the model rather than with a fixed value, as the
  // shared model decides whether a newer version is known.
  EXPECT_EQ(about->appUpdateFlagView()->isHidden(), !KSAPPUpgradeModel::sharedInstance()->isNewerVersionExist());
  // 1.3.0 is above the running 1.2.0, so the mark must now show. The rows read the model when they
  // are built, hence the reload, and the mark is fetched again from the screen afterwards.
  KSAPPUpgradeModel::sharedInstance()->versionFromServer = "1.3.0";
  about->tableView()->reloadData();
  settleScreen();
  ASSERT_TRUE(about->appUpdateFlagView());
  EXPECT_FALSE(about->appUpdateFlagView()->isHidden());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/about.png"));
}

class KSAboutUsStoreBuildTest : public KSAboutUsViewControllerTest {
 protected:
  // The kind of build is chosen before the app launches, so the screen is made with it from the
  // start; the fixture is otherwise the same.
  void beforeLaunch() override { useStoreBuild(); }
};

TEST_F(KSAboutUsStoreBuildTest, AStoreBuildHasFourRowsAndFeedbackIsTheLast) {
  // Feedback is behind the sign-in gate. Without this the last row would present the login screen
  // instead of pushing feedback.
  signIn();
  auto about = pushOnSettings<KSAboutUsViewController>();
  EXPECT_EQ(rowTitles(about), (std::vector<std::string>{"指引帮助", "产品介绍", "服务条款", "用户反馈"}));
  // The version label belongs to the update row, so it is absent along with that row.
  EXPECT_FALSE(about->versionLabel());
  tapRowTitled(about->tableView(), "用户反馈");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSFeedbackViewController>(settingsNavigation()->topViewController()));
}

TEST_F(KSAboutUsViewControllerTest, RowsOpenTheIntroductionTheTermsAndFeedbackBehindTheGate) {
  auto about = pushOnSettings<KSAboutUsViewController>();
  auto tabs = delegate->tabBarController();
  tapRowTitled(about->tableView(), "产品介绍");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSStarterPagesViewController>(tabs->presentedViewController()));
  // Shown again, the pages close on Escape as on their "立即体验".
  kstest::DesktopKeys keys;
  keys.key(SDLK_ESCAPE);
  settleScreen();
  EXPECT_FALSE(tabs->presentedViewController());
  // The introduction was presented over the tab bar and not pushed, so closing it leaves the about
  // screen on top.
  EXPECT_EQ(settingsNavigation()->topViewController(), about);

  tapRowTitled(about->tableView(), "服务条款");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSProtocolAgreementViewController>(settingsNavigation()->topViewController()));
  // The terms are pushed, unlike the introduction, and have to be popped before the about table
  // can be tapped again.
  settingsNavigation()->popViewControllerAnimated(false);
  settleScreen();

  tapRowTitled(about->tableView(), "用户反馈");  // nobody signed in
  EXPECT_TRUE(std::dynamic_pointer_cast<KSLoginNavigationController>(tabs->presentedViewController()));
  tabs->dismissViewControllerAnimated(false);
  settleScreen();
  // With login dismissed the about screen is still on top: feedback was not pushed behind the
  // gate.
  EXPECT_EQ(settingsNavigation()->topViewController(), about);
}

TEST_F(KSAboutUsViewControllerTest, TheUpdateCheckReportsEachOutcome) {
  auto about = pushOnSettings<KSAboutUsViewController>();
  // Forgets requests made up to now, so the count of one below belongs to the tap alone.
  server->clearRequests();

  answerVersion("1.3.0", "新增家庭成员");
  tapRowTitled(about->tableView(), "软件更新");
  EXPECT_EQ(server->requestsTo(pathOf(Api::NewestVersion)).size(), 1u);
  EXPECT_EQ(kstest::alertTitle(), "检测到新版本");
  EXPECT_EQ(kstest::alertMessage(), "新增家庭成员");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"暂不更新", "去更新"}));
  // The progress display must be gone by the time the outcome is shown, here and after the failed
  // check at the end.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(settingsNavigation()->view()).empty());
  ASSERT_TRUE(kstest::tapAlertButton("暂不更新"));
  // Declining the update opens nothing, which also leaves the opener empty for the count of one in
  // the next step.
  EXPECT_TRUE(opener->opened.empty());

  answerVersion("1.3.0");
  tapRowTitled(about->tableView(), "软件更新");
  ASSERT_TRUE(kstest::tapAlertButton("去更新"));
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], KSAPPUpgradeModel::sharedInstance()->downloadUrl());

  // The server names the version already running, the boundary case: equal does not count as
  // newer.
  answerVersion("1.2.0");
  tapRowTitled(about->tableView(), "软件更新");
  EXPECT_EQ(kstest::alertTitle(), "版本检测");
  EXPECT_EQ(kstest::alertMessage(), "当前已经是最新版本");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));

  // A refused check gets its own title and only a cancel button, so it can't be mistaken for being
  // up to date.
  server->enqueue(pathOf(Api::NewestVersion), kstest::FakeReply::envelope(false, 500, "服务器维护中"));
  tapRowTitled(about->tableView(), "软件更新");
  EXPECT_EQ(kstest::alertTitle(), "版本检测结果：");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"取消"});
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(settingsNavigation()->view()).empty());
}

TEST_F(KSAboutUsViewControllerTest, TheGuideSwitchShowsOffWhileGuidesWereSeenAndOnResetsThem) {
  // The switch is the reverse of the guide model: off means guides have been seen, and turning it
  // on forgets them.
  auto about = pushOnSettings<KSAboutUsViewController>();
  auto helpSwitch = about->helpSwith();
  ASSERT_TRUE(helpSwitch);
  EXPECT_FALSE(helpSwitch->isOn());
  auto guide = KSDataHelper::sharedInstance()->guideControlModel();
  // Makes sure there is a seen guide to forget; otherwise the checks after the tap would pass
  // without a reset.
  ASSERT_TRUE(guide->didShownGuidePageForClass("KSLeftSideViewController"));
  ASSERT_TRUE(ui->tap(helpSwitch));
  settleScreen();
  EXPECT_TRUE(helpSwitch->isOn());
  EXPECT_FALSE(guide->didShownGuidePageForClass("KSLeftSideViewController"));
  EXPECT_FALSE(guide->hasEverShownGuidePages());
}

TEST_F(KSAboutUsViewControllerTest, EachContactOpensItsAddressAfterConfirming) {
  auto about = pushOnSettings<KSAboutUsViewController>();
  // The expected texts and addresses are built from the same settings the app has, so changing a
  // setting does not break the test. Phone and mail get a scheme in front, while the two sites are
  // opened as they are configured.
  const std::string phone = KSAppConfiguration::setting("KSServiceTelephone");
  const std::string site = KSAppConfiguration::setting("KSServiceWebsite");
  const std::string weibo = KSAppConfiguration::setting("KSServiceWeibo");
  const std::string mail = KSAppConfiguration::setting("KSServiceEmail");
  const struct {
    int tag;
    std::string title, button, url;
  } contacts[] = {
      {100, "是否确认拨打电话？", "拨打" + phone, "tel:" + phone},
      {101, "是否确认访问官方网址？", "访问" + site, site},
      {102, "是否确认访问官方微博？", "访问" + weibo, weibo},
      {103, "是否确认发送邮件？", "发送邮件至" + mail, "mailto:" + mail},
  };
  for (const auto& c : contacts) {
    auto button = std::dynamic_pointer_cast<kit::Button>(about->footerView()->viewWithTag(c.tag));
    ASSERT_TRUE(button) << c.tag;
    // The action is sent straight to the button, so it need not be scrolled into view for a tap.
    button->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
    runUntilIdle();
    EXPECT_EQ(kstest::alertTitle(), c.title);
    EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{c.button, "取消"}));
    ASSERT_TRUE(kstest::tapAlertButton("取消"));
    // Each contact is tried twice: cancelled, when nothing may open, and then confirmed, when
    // exactly one address may.
    EXPECT_TRUE(opener->opened.empty()) << c.tag;

    button->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
    runUntilIdle();
    ASSERT_TRUE(kstest::tapAlertButton(c.button));
    runUntilIdle();
    ASSERT_EQ(opener->opened.size(), 1u) << c.tag;
    EXPECT_EQ(opener->opened[0], c.url);
    // Emptied for the next contact, whose cancelled try expects nothing opened.
    opener->opened.clear();
  }
}

TEST_F(KSAboutUsViewControllerTest, ADeviceThatCannotCallOrMailSaysSo) {
  auto about = pushOnSettings<KSAboutUsViewController>();
  // The opener is told to refuse these schemes, given without their colon.
  opener->refused = {"tel", "mailto"};
  about->makePhoneCall();
  EXPECT_EQ(topBarMessage(about), "<none>");  // on a later turn
  runUntilIdle();
  EXPECT_EQ(topBarMessage(about), "您的设备不支持拨打电话！");
  about->sendEmail();
  // The mail message is there at once, with no turn of the loop in between, and has taken the
  // place of the one about calls.
  EXPECT_EQ(topBarMessage(about), "您的设备不支持发送邮件");
  EXPECT_TRUE(opener->opened.empty());
}

}  // namespace
