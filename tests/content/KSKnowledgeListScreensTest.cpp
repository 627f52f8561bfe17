/*
 * Checks the two list screens reached from the news tab: the articles of a tile and the choice of
 * subscriptions. Each test starts with the tab open on three subscribed tiles, then replaces the
 * server's replies as it goes. The subscription screen has two routes, presented from the home's
 * tip or pushed onto the navigation stack, and closing it differs accordingly. What it saves must
 * show in the request sent, and after a save from the tip route in the home grid as well.
 */
#include <gtest/gtest.h>

#include "content/KSCommonSenseSubscribleCell.h"
#include "content/KSCommonSenseSubscribleController.h"
#include "content/KSHealthKnowledgeTileListCell.h"
#include "content/KSHealthKowledgeTileListTableViewController.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/bar_button_item.h"
#include "knowledge_screen_test.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSKnowledgeListScreensTest : public kstest::KnowledgeScreenTest {
 protected:
  // The base set-up goes first, because the lines after it use the server. Opening the tab marks
  // the member's tiles as fetched, so a test that wants the home to fetch again has to clear that
  // flag.
  void SetUp() override {
    KnowledgeScreenTest::SetUp();
    server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 3, true), 1));
    openNewsTab();
  }
  // The item counts from 0, so item 1 opens the tile numbered 2. The result is null when another
  // kind of screen ends up on top, which the callers assert against.
  std::shared_ptr<KSHealthKowledgeTileListTableViewController> openTile(long item) {
    ui->tap(home()->collectionView()->cellForItemAtIndexPath({0, item}));
    finish();
    return std::dynamic_pointer_cast<KSHealthKowledgeTileListTableViewController>(newsNav()->topViewController());
  }
  // Scrolls to the end of the rows and pulls up past it.
  void pullUpAtEnd(const kit::TableViewPtr& table) {
    table->setContentOffset(table->maximumContentOffset());
    ui->window().layoutIfNeeded();
    ui->pullUp(table);
    finish();
  }
  std::shared_ptr<KSHealthKnowledgeTileListCell> row(const kit::TableViewPtr& table, long r) {
    return std::dynamic_pointer_cast<KSHealthKnowledgeTileListCell>(table->cellForRowAtIndexPath({0, r}));
  }
  // Looks at the presented navigation stack first and falls back to the tab's own, so the helpers
  // below serve both routes. It gives null when the top screen is of another type, which also
  // shows that the screen was left.
  std::shared_ptr<KSCommonSenseSubscribleController> subscriptions() {
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(tabs->presentedViewController());
    auto top = nav ? nav->topViewController() : newsNav()->topViewController();
    return std::dynamic_pointer_cast<KSCommonSenseSubscribleController>(top);
  }
  // Usable only while the subscription screen is up.
  std::shared_ptr<KSCommonSenseSubscribleCell> tileCell(long item) {
    return std::dynamic_pointer_cast<KSCommonSenseSubscribleCell>(
        subscriptions()->collectionView()->cellForItemAtIndexPath({0, item}));
  }
  // Runs the Done item's action directly, without a touch, and waits for the save and the
  // transition. A failed assertion here ends this helper but not the test that called it.
  void tapDone() {
    auto item = subscriptions()->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item);
    item->performAction();
    finish();
  }
};

TEST_F(KSKnowledgeListScreensTest, TheArticleListShowsCountsAndPlainDescriptions) {
  std::vector<Value> articles = kn::articles(1, 3);
  // The entities are decoded before the tags are removed: the escaped brackets become "<每天>",
  // which then goes like the paragraph tags, and the non-breaking space leaves nothing behind. Of
  // the two numbers, 3 is shown as praise and 12 as popularity.
  articles[0] = kn::article("高血压的饮食", "/sense/1.html", 3, 12, "<p>少盐&nbsp;少油&lt;每天&gt;</p>");
  server->setReply(pathOf(Api::TileArticles), kn::page(articles, 1));
  auto list = openTile(1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title(), "话题2");
  auto table = list->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->rowHeight(), 80);
  auto first = row(table, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->titleLabel()->text(), "高血压的饮食");
  EXPECT_EQ(first->popularLabel()->text(), "人气（12）");
  EXPECT_EQ(first->praiseLabel()->text(), "赞（3）");
  EXPECT_EQ(first->descriptionLabel()->text(), "少盐少油");  // "<每天>" reads as a tag
  EXPECT_EQ(first->reuseIdentifier(), "kHealthKnowledgeTileListCellKey");
  EXPECT_TRUE(first->accessoryView());
  EXPECT_EQ(requestsOf(Api::TileArticles).at(0).field("senseId"), "2");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_article_list.png", {16, 80}));
}

// A summary of two lines keeps clear of the counts under it.
TEST_F(KSKnowledgeListScreensTest, ATwoLineSummaryKeepsClearOfTheCounts) {
  auto articles = kn::articles(1, 2);
  articles[0] = kn::article("高血压的饮食", "/sense/1.html", 3, 12,
                            "<p>高血压患者每天的食盐不超过六克，少吃腌制食品，多吃新鲜蔬菜水果。</p>");
  server->setReply(pathOf(Api::TileArticles), kn::page(articles, 1));
  auto list = openTile(1);
  ASSERT_TRUE(list);
  auto first = row(list->tableView(), 0);
  ASSERT_TRUE(first);
  const auto& summary = first->descriptionLabel();
  const kit::Rect box = summary->frame();
  // Measures the text at the label's width, since the label's box can be taller than the text it
  // holds and its lower edge would not tell where the text ends.
  const double textHeight = summary->sizeThatFits({box.width(), 0}).height;
  // Guards the premise: a summary that fitted on one line would pass the gap check without testing
  // it.
  ASSERT_GT(textHeight, 25);                              // two lines
  const double textBottom = box.midY() + textHeight / 2;  // drawn centred in its box
  // The text hangs evenly around the middle of the box. With a middle of 45 and a text height of
  // 30 it would end at 60, and the counts could start no higher than 63.
  EXPECT_GE(first->popularLabel()->frame().minY() - textBottom, 3);
  EXPECT_EQ(first->praiseLabel()->frame().minY(), first->popularLabel()->frame().minY());
  // The counts must still fit into the row, which is 80 points high.
  EXPECT_LE(first->popularLabel()->frame().maxY(), 80);
  EXPECT_TRUE(
      kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_article_list_long_summary.png", {16, 80}));
}

TEST_F(KSKnowledgeListScreensTest, BackFromAnArticleTheListStartsAgainAtPageOne) {
  // Every page request gets the same ten articles and a page count of 3, so two pulls take the
  // list from 10 rows to 20 and 30, and a third has nothing to add.
  server->setReply(pathOf(Api::TileArticles), kn::page(kn::articles(1, 10), 3));
  auto list = openTile(0);
  ASSERT_TRUE(list);
  auto table = list->tableView();
  pullUpAtEnd(table);
  pullUpAtEnd(table);
  EXPECT_EQ(table->numberOfRowsInSection(0), 30);
  // The end of the list is not shown.
  pullUpAtEnd(table);
  EXPECT_EQ(table->numberOfRowsInSection(0), 30);
  EXPECT_FALSE(topBarMessage(list->view()));

  // The first row must be back on the screen, with its cell laid out, before it can be tapped.
  table->setContentOffset(table->minimumContentOffset());
  ui->window().layoutIfNeeded();
  ui->tap(table->cellForRowAtIndexPath({0, 0}));
  finish();
  auto browser = std::dynamic_pointer_cast<KSInnerWebViewBrowserVC>(newsNav()->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->innerUrl());
  // The article's path is relative and is completed with the server's address.
  EXPECT_EQ(browser->innerUrl()->absoluteString(), server->baseURL() + "/sense/article/1.html");
  EXPECT_TRUE(browser->shouldShowNavActionButton());
  newsNav()->popViewControllerAnimated(false);
  finish();
  // Appearing again loads page one and replaces the rows, so 30 fall back to 10 instead of growing
  // to 40.
  EXPECT_EQ(table->numberOfRowsInSection(0), 10);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(list->view()).empty());

  // A failed refresh keeps the rows, silently.
  server->setReply(pathOf(Api::TileArticles), FakeReply::envelope(false, "9999"));
  ui->pullDown(table);
  finish();
  EXPECT_EQ(table->numberOfRowsInSection(0), 10);
  EXPECT_FALSE(topBarMessage(list->view()));
}

TEST_F(KSKnowledgeListScreensTest, TheTipRouteSavesAndDismissesAndTheHomeReloads) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 4, false), 1));
  // The set-up has already fetched, so the flag is cleared to make the home take the unsubscribed
  // tiles and show its tip.
  KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds = false;
  appearNewsTabAgain();
  ASSERT_FALSE(home()->emptySubscribleTipsLabel()->isHidden());
  // Calls the label's callback directly, so this test does not depend on where the link is drawn.
  home()->richTextLabelDidSelectLinkWithURL(*home()->emptySubscribleTipsLabel(), "Subscrible");
  finish();
  auto screen = subscriptions();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "资讯订阅");
  EXPECT_FALSE(screen->collectionView()->delaysContentTouches());
  EXPECT_FALSE(screen->navigationItem()->leftBarButtonItem());
  ASSERT_EQ(screen->collectionView()->numberOfItemsInSection(0), 4);
  // The screen asks for its tiles in one large page instead of loading more on a pull. The text is
  // parsed before comparing, so the order of its keys does not matter.
  EXPECT_EQ(Value::parse(requestsOf(Api::KnowledgeTiles).back().field("dataJson")),
            (Value{{"pageSize", 1000}, {"currentPage", 1}}));

  // Toggling twice changes nothing; the mark lives on the tile.
  ui->tap(tileCell(1)->mainButton());
  ui->tap(tileCell(2)->mainButton());
  ui->tap(tileCell(2)->mainButton());
  finish();
  EXPECT_TRUE(tileCell(1)->mainButton()->isSelected());
  EXPECT_FALSE(tileCell(2)->mainButton()->isSelected());
  EXPECT_FALSE(screen->tileModel()->cacheData[2]->didSubscribled);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_subscriptions.png", {16, 80}));

  server->setReply(pathOf(Api::SaveSubscriptions), kn::saved());
  // The reply the home will find after the save: one subscribed tile, which makes the grid's
  // single item proof of a new fetch.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page({kn::tile("2", "话题2", true)}, 1));
  // Counted after the subscription screen has made its own request, so the one more expected below
  // belongs to the home.
  const size_t before = requestsOf(Api::KnowledgeTiles).size();
  tapDone();
  ASSERT_EQ(requestsOf(Api::SaveSubscriptions).size(), 1u);
  // The id sent is that of the tile at index 1, since ids count from 1.
  EXPECT_EQ(requestsOf(Api::SaveSubscriptions)[0].field("senseIds"), "2");
  EXPECT_FALSE(tabs->presentedViewController());
  // The home reloads its subscribed tiles on appearing again.
  EXPECT_EQ(requestsOf(Api::KnowledgeTiles).size(), before + 1);
  EXPECT_EQ(home()->collectionView()->numberOfItemsInSection(0), 1);
  EXPECT_TRUE(home()->emptySubscribleTipsLabel()->isHidden());
}

TEST_F(KSKnowledgeListScreensTest, TheSettingsRouteSavesAnEmptySetAndPops) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 2, true), 1));
  newsNav()->pushViewController(std::make_shared<KSCommonSenseSubscribleController>(), false);
  finish();
  ASSERT_TRUE(subscriptions());
  // Both tiles arrive subscribed, so one tap on each leaves no subscription.
  ui->tap(tileCell(0)->mainButton());
  ui->tap(tileCell(1)->mainButton());
  // A failed save keeps the screen and its marks.
  server->setReply(pathOf(Api::SaveSubscriptions), FakeReply::envelope(false, "9999"));
  tapDone();
  ASSERT_TRUE(subscriptions());
  EXPECT_EQ(topBarMessage(subscriptions()->view()), "未知错误类型");
  // The flag stays set after a failed save, because the subscriptions on the server have not
  // changed.
  EXPECT_TRUE(KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds);
  server->setReply(pathOf(Api::SaveSubscriptions), kn::saved());
  tapDone();
  ASSERT_EQ(requestsOf(Api::SaveSubscriptions).size(), 2u);
  // Clearing every subscription must still be told to the server, so the field is sent with an
  // empty value. Checking its presence separately tells that from a field left out.
  EXPECT_TRUE(requestsOf(Api::SaveSubscriptions)[1].has("senseIds"));
  EXPECT_EQ(requestsOf(Api::SaveSubscriptions)[1].field("senseIds"), "");
  EXPECT_EQ(newsNav()->topViewController(), newsTab());
}

TEST_F(KSKnowledgeListScreensTest, DoneWithoutTilesSendsNothingAndAVisitorSignsInFirst) {
  // The fetch fails and the screen has no tiles. Done then simply leaves, since a save would send
  // an empty set the user never chose.
  server->setReply(pathOf(Api::KnowledgeTiles), FakeReply::envelope(false, "9999"));
  newsNav()->pushViewController(std::make_shared<KSCommonSenseSubscribleController>(), false);
  finish();
  ASSERT_TRUE(subscriptions());
  EXPECT_EQ(topBarMessage(subscriptions()->view()), "未知错误类型");
  tapDone();
  EXPECT_TRUE(requestsOf(Api::SaveSubscriptions).empty());
  EXPECT_EQ(newsNav()->topViewController(), newsTab());
  EXPECT_TRUE(KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds);

  // A visitor meets the login gate; cancelling stays on the screen.
  KSUserModel::currentUser()->logout();
  // This time there are tiles, so Done has something to save and reaches the login.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 2, true), 1));
  newsNav()->pushViewController(std::make_shared<KSCommonSenseSubscribleController>(), false);
  finish();
  tapDone();
  EXPECT_TRUE(tabs->presentedViewController());  // the login screen
  EXPECT_TRUE(requestsOf(Api::SaveSubscriptions).empty());
}

}  // namespace
