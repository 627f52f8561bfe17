/*
 * Drives the news tab through its screens against a fake server and checks what the user would
 * see. A test sets the server's tile reply first, because opening the tab or making it appear
 * again can send a request at once. It then touches the interface, lets the work finish, and reads
 * views, request counts and the shared current user. That user's state decides whether an
 * appearance fetches again and which tiles are shown, so some tests change it halfway. The flows
 * lead from the tile grid to the article list, the search screen, the subscription screen and the
 * login.
 */
#include <gtest/gtest.h>

#include "content/KSCommonSenseSubscribleController.h"
#include "content/KSHealthKnowledgeSearchHomeViewController.h"
#include "content/KSHealthKowledgeTileListTableViewController.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_field.h"
#include "knowledge_screen_test.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSHealthKnowledgeViewControllerTest : public kstest::KnowledgeScreenTest {
 protected:
  // Gives a running total for one endpoint, so a step that must not fetch is proved by a total
  // that stays the same.
  size_t requestsTo(Api api) { return server->requestsTo(pathOf(api)).size(); }
  std::shared_ptr<kit::CollectionView> grid() { return home()->collectionView(); }
};

TEST_F(KSHealthKnowledgeViewControllerTest, TheNewsTabShowsTheKnowledgeHomeUnderItsTitle) {
  // Seven subscribed tiles, numbered from 1, on a page that says it is the last of one. The reply
  // must be in place before the tab opens, since opening fetches.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 7, true), 1));
  openNewsTab();
  EXPECT_EQ(newsTab()->title(), "健康资讯");
  EXPECT_EQ(newsNav()->navigationBar()->topItem()->title(), "健康资讯");
  EXPECT_EQ(home()->view()->superview(), newsTab()->view());
  // The segmented control keeps its selection of index 1 although it is in no view hierarchy, so
  // the selected page can still be read from it.
  EXPECT_FALSE(newsTab()->segmentControl()->superview());
  EXPECT_EQ(newsTab()->segmentControl()->selectedSegmentIndex(), 1);
  EXPECT_TRUE(ui->findAllByClass<kit::SegmentedControl>().empty());
  // The community page is loaded off screen, its search display bound to the tab.
  auto community = newsTab()->healthCommunityVC();
  ASSERT_TRUE(community->isViewLoaded());
  EXPECT_FALSE(community->view()->superview());
  EXPECT_EQ(community->searchDisplayControllerVC()->searchContentsController(), newsTab());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_home.png", {16, 80}));
}

TEST_F(KSHealthKnowledgeViewControllerTest, SevenTilesLieOnThreeStripsBehindThemUnderTheHeader) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 7, true), 1));
  openNewsTab();
  ASSERT_EQ(grid()->numberOfItemsInSection(0), 7);
  auto layout = std::dynamic_pointer_cast<KSHealthKnowledgeLayout>(grid()->collectionViewLayout());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->cellCount, 7);
  // Three tiles go in a row, so seven tiles need rows of 3, 3 and 1.
  EXPECT_EQ(layout->virtualRowCount, 3);
  // An empty rect still yields every attribute, so the layout does not filter by the rect. The
  // order matters to the checks below: the header at index 0, the strips at 1 to 3, then the seven
  // cells.
  auto all = layout->layoutAttributesForElementsInRect({});
  ASSERT_EQ(all.size(), 1u + 3u + 7u);
  EXPECT_EQ(all[0].category, kit::CollectionElementCategory::SupplementaryView);
  EXPECT_EQ(all[0].frame, (kit::Rect{0, 0, 320, 44}));
  for (int r = 0; r < 3; ++r) {
    const auto& strip = all[1 + r];
    // Items 0, 3 and 6 are the first of their rows, and each strip is measured against the one in
    // its row.
    auto item = layout->layoutAttributesForItemAtIndexPath({0, r * 3});
    ASSERT_TRUE(item);
    EXPECT_EQ(strip.category, kit::CollectionElementCategory::DecorationView);
    // A strip reaches 5 points beyond the tiles above and below and leaves 10 points at each side
    // of the 320 wide screen. For the first row, a tile at y 61 with height 100 gives a strip at y
    // 56 with height 110.
    EXPECT_EQ(strip.frame, (kit::Rect{10, item->frame.y() - 5, 300, item->frame.height() + 10})) << r;
    // The negative index puts the strip behind the cells, which would otherwise be covered by it.
    EXPECT_EQ(strip.zIndex, -1);
  }
  auto first = layout->layoutAttributesForItemAtIndexPath({0, 0});
  // The first row starts 17 points under the 44 point header, at y 61.
  EXPECT_EQ(first->frame, (kit::Rect{15, 44 + 17, 90, 100}));
  EXPECT_EQ(grid()->visibleDecorationViewsOfKind(kDecorationViewClassKey).size(), 3u);
  auto cell = std::dynamic_pointer_cast<KSHealthKnowledgeCollectionCell>(grid()->cellForItemAtIndexPath({0, 6}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->titleLabel()->text(), "话题7");
  EXPECT_EQ(cell->imageView()->frame(), (kit::Rect{0, 0, 90, 70}));
}

// Follows one running request total through the member's and the visitor's rules. A member's
// appearance fetches while the flag on the user is false, and a successful fetch sets it. A
// visitor's flag stays false, so there an empty grid is what causes the fetch.
TEST_F(KSHealthKnowledgeViewControllerTest, ASignedInMemberRefreshesUntilFetchedAndAVisitorOnlyWhenEmpty) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 3, true), 1));
  openNewsTab();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 1u);
  EXPECT_TRUE(KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds);
  appearNewsTabAgain();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 1u);
  // Clearing the flag by hand makes the next appearance fetch although the grid still holds three
  // tiles.
  KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds = false;
  appearNewsTabAgain();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 2u);

  // After a logout no list of the member stays: the tab asks for the visitor's.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 2, false), 1));
  KSUserModel::currentUser()->logout();
  finish();
  appearNewsTabAgain();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 3u);
  EXPECT_EQ(grid()->numberOfItemsInSection(0), 2);
  // A visitor: every tile, and the list kept across appearances.
  appearNewsTabAgain();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 3u);
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page({}, 0));
  // The refresh button fetches whatever the grid holds. This is the fourth request, and its empty
  // reply sets up the fifth, which the next appearance sends.
  ui->tap(newsNav()->navigationBar()->rightViews().at(0));
  finish();
  EXPECT_EQ(grid()->numberOfItemsInSection(0), 0);
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 2, false), 1));
  appearNewsTabAgain();
  EXPECT_EQ(requestsTo(Api::KnowledgeTiles), 5u);
  EXPECT_EQ(grid()->numberOfItemsInSection(0), 2);  // unsubscribed tiles too
  EXPECT_FALSE(KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds);
}

TEST_F(KSHealthKnowledgeViewControllerTest, NoTileShowsTheTipWhoseLinkPresentsTheSubscriptionScreen) {
  // For a signed-in member, four tiles without a subscription count as none, so the grid stays
  // empty and the tip shows.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 4, false), 1));
  openNewsTab();
  auto tip = home()->emptySubscribleTipsLabel();
  ASSERT_FALSE(tip->isHidden());
  EXPECT_EQ(tip->plainText(), "您还没有任何订阅资讯\n请先订阅资讯");
  EXPECT_NEAR(tip->center().x, home()->view()->bounds().center().x, 0.5);
  EXPECT_NEAR(tip->center().y, home()->view()->bounds().center().y, 0.5);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_home_tip.png", {16, 80}));

  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 4, false), 1));
  auto link = tip->frameOfLink(0);
  ASSERT_TRUE(link);
  // The link's frame is in the label's own coordinates, so its centre is converted to the window's
  // before the tap.
  ui->tapAt(tip->convertPointToView(link->center(), nullptr));
  finish();
  auto presented = std::dynamic_pointer_cast<kit::NavigationController>(tabs->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_TRUE(std::dynamic_pointer_cast<KSCommonSenseSubscribleController>(presented->topViewController()));
}

// A visitor's way through the modal screens: the tip presents the
// subscription screen, its Done presents the login over it, and both the
// cancelled and the completed sign-in let the visitor out again.
TEST_F(KSHealthKnowledgeViewControllerTest, AVisitorOnTheSubscriptionScreenSignsInOverItOrLeaves) {
  KSUserModel::currentUser()->logout();
  finish();
  // Cancelling has to come first: it leaves the user a visitor, as the second pass needs, while
  // signing in would not.
  for (bool signsIn : {false, true}) {
    SCOPED_TRACE(signsIn ? "signs in" : "cancels");
    // A visitor sees unsubscribed tiles too, so the tip needs a reply with no tiles at all.
    server->setReply(pathOf(Api::KnowledgeTiles), kn::page({}, 0));
    if (signsIn) ui->tap(newsNav()->navigationBar()->rightViews().at(0));  // refresh: the tiles came back
    openNewsTab();
    auto tip = home()->emptySubscribleTipsLabel();
    ASSERT_FALSE(tip->isHidden());
    // The subscription screen must have tiles to show, or Done would have nothing to save.
    server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 4, false), 1));
    auto link = tip->frameOfLink(0);
    ASSERT_TRUE(link);
    ui->tapAt(tip->convertPointToView(link->center(), nullptr));
    finish();
    auto subscription = std::dynamic_pointer_cast<kit::NavigationController>(tabs->presentedViewController());
    ASSERT_TRUE(subscription);

    ASSERT_TRUE(ui->tap(subscription->navigationBar()->rightViews().at(0)));  // Done
    finish();
    auto loginNav = std::dynamic_pointer_cast<KSLoginNavigationController>(subscription->presentedViewController());
    ASSERT_TRUE(loginNav);
    auto login = std::dynamic_pointer_cast<KSLoginViewController>(loginNav->topViewController());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->view()->window(), ui->windowPtr());
    if (!signsIn) {
      ASSERT_TRUE(ui->tap(loginNav->navigationBar()->rightViews().at(0)));  // Cancel
      finish();
      // Cancelling the login closes the subscription screen under it as well, and nothing has been
      // saved.
      EXPECT_EQ(tabs->presentedViewController(), nullptr);
      EXPECT_FALSE(KSUserModel::currentUser()->isCurrentUserValid());
      EXPECT_TRUE(requestsOf(Api::SaveSubscriptions).empty());
      continue;
    }
    ASSERT_TRUE(ui->typeText(login->userNameTextField(), "13800138000"));
    ASSERT_TRUE(ui->typeText(login->pwdTextField(), "secret1"));
    // Ends the typing and lets time pass, so that the keyboard is out of the way before the login
    // button is tapped.
    login->view()->endEditing(true);
    ui->advance(0.5);
    // The login reply is queued for one request, while the save reply below stands until it is
    // replaced.
    server->enqueue(pathOf(Api::Login),
                    FakeReply::envelope(
                        true, nullptr, Value{{"accountId", kAccountId}, {"accountNo", "KS0001"}, {"orgCode", "ORG7"}}));
    server->setReply(pathOf(Api::SaveSubscriptions), FakeReply::envelope(true, "0000", nullptr));
    ASSERT_TRUE(ui->tap(login->loginBtn()));
    // The save follows from the completed sign-in without a second tap on Done, so the work is run
    // to its end twice: for the login, then for what it sets off.
    finish();
    finish();
    EXPECT_TRUE(KSUserModel::currentUser()->isCurrentUserValid());
    EXPECT_EQ(requestsOf(Api::SaveSubscriptions).size(), 1u);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
  }
}

TEST_F(KSHealthKnowledgeViewControllerTest, TheSearchBarPushesTheSearchScreenWithItsOwnBarFocused) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 3, true), 1));
  openNewsTab();
  EXPECT_EQ(home()->searchBar()->placeholder(), "搜索您感兴趣的话题");
  // The home's search bar acts as a button: touching its field pushes the search screen, and the
  // home's bar must not be left editing.
  ui->tap(std::static_pointer_cast<kit::View>(home()->searchBar()->searchField()));
  ui->runUntilIdle();
  auto search = std::dynamic_pointer_cast<KSHealthKnowledgeSearchHomeViewController>(newsNav()->topViewController());
  ASSERT_TRUE(search);
  EXPECT_TRUE(search->hidesBottomBarWhenPushed());
  EXPECT_FALSE(home()->searchBar()->isEditing());
  // The search screen's own bar takes the keyboard.
  EXPECT_TRUE(search->mainSearchBar()->isEditing());
  // The back item of screens pushed from the tab.
  EXPECT_EQ(newsTab()->navigationItem()->backBarButtonItem()->title(), "返回");
}

TEST_F(KSHealthKnowledgeViewControllerTest, ATileOpensItsArticlesAndFailuresShowAMessage) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 3, true), 1));
  openNewsTab();
  server->setReply(pathOf(Api::TileArticles), kn::page(kn::articles(1, 2), 1));
  ui->tap(grid()->cellForItemAtIndexPath({0, 1}));
  finish();
  auto list = std::dynamic_pointer_cast<KSHealthKowledgeTileListTableViewController>(newsNav()->topViewController());
  ASSERT_TRUE(list);
  // The list works on the very model held at index 1 of the home's cache, the one behind the
  // tapped tile.
  EXPECT_EQ(list->commonSenseModel(), home()->commonSenseModel()->cacheData[1]);
  EXPECT_TRUE(list->hidesBottomBarWhenPushed());
  newsNav()->popViewControllerAnimated(false);
  finish();

  server->setReply(pathOf(Api::KnowledgeTiles), FakeReply::envelope(false, "9999"));
  // Without this the member's list would count as fetched and the failing reply would never be
  // asked for.
  KSUserModel::currentUser()->didFetchedUseSpecialNewsfeeds = false;
  appearNewsTabAgain();
  EXPECT_EQ(topBarMessage(home()->view()), "未知错误类型");
  // A failed refresh leaves the three tiles in place, and the progress display must go away on
  // this path too.
  EXPECT_EQ(grid()->numberOfItemsInSection(0), 3);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(home()->view()).empty());
  // The tiles came with a page count of 1, so pulling up finds no second page and the home says
  // so.
  ui->pullUp(grid());
  finish();
  EXPECT_EQ(topBarMessage(home()->view()), "没有更多的分页数据");
}

}  // namespace
