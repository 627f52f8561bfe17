/*
 * Drives the knowledge search screens with simulated taps and typing against a fake server, then
 * checks what is on screen and what was requested. The fixture opens the news tab, and open() goes
 * from there to the search page, where a history view and a results view take turns being visible.
 * Tests set the server's reply first, run search(), and then read the history rows, the result
 * table or the recorded requests. The last test leaves that page and covers the community page
 * with its own search display.
 */
#include <gtest/gtest.h>

#include "content/KSHealthKnowledgeSearchHomeViewController.h"
#include "content/KSHealthKnowledgeTileListCell.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/alert_view.h"
#include "kit/views/button.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_field.h"
#include "knowledge_screen_test.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSKnowledgeSearchScreensTest : public kstest::KnowledgeScreenTest {
 protected:
  // The tiles reply has to be in place before openNewsTab(), so that whatever the tab loads on
  // opening finds it.
  void SetUp() override {
    KnowledgeScreenTest::SetUp();
    server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 3, true), 1));
    openNewsTab();
  }
  // Taps the search field of the home page and returns the controller that ends up on top of the
  // navigation stack. The cast gives null if that is some other screen, so a null here means the
  // search page was not reached.
  std::shared_ptr<KSHealthKnowledgeSearchHomeViewController> open() {
    ui->tap(std::static_pointer_cast<kit::View>(home()->searchBar()->searchField()));
    finish();
    return std::dynamic_pointer_cast<KSHealthKnowledgeSearchHomeViewController>(newsNav()->topViewController());
  }
  // Reads the texts from the table's cells, top to bottom, so a test sees the order the member
  // sees and not the stored list.
  std::vector<std::string> historyRows(const std::shared_ptr<KSHealthKnowledgeSearchHomeViewController>& s) {
    std::vector<std::string> out;
    auto table = s->historyVC()->tableView();
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r)
      out.push_back(table->cellForRowAtIndexPath({0, r})->textLabel()->text());
    return out;
  }
  // Types the text and presses the search key, one second after the last search.
  void search(const std::shared_ptr<KSHealthKnowledgeSearchHomeViewController>& s, const std::string& text) {
    fastForwardBy(1);
    auto field = std::static_pointer_cast<kit::View>(s->mainSearchBar()->searchField());
    ui->tap(field);
    // Clears what an earlier search left in the field, so that the query is exactly the given
    // text.
    s->mainSearchBar()->setText("");
    ui->typeText(field, text + "\n");
    finish();
  }
  // Both flags are checked because the two views swap: a visible history with the results still
  // showing must not pass.
  bool historyShown(const std::shared_ptr<KSHealthKnowledgeSearchHomeViewController>& s) {
    return !s->historyVC()->view()->isHidden() && s->searchVC()->view()->isHidden();
  }
  // Callers dereference the result directly, so the tag must belong to a view inside the footer.
  std::shared_ptr<kit::View> footerPart(const std::shared_ptr<KSHealthKnowledgeSearchHomeViewController>& s, int tag) {
    return s->historyVC()->sectionFooterView()->viewWithTag(tag);
  }
};

TEST_F(KSKnowledgeSearchScreensTest, OpeningShowsTheEmptyHistoryWithItsTip) {
  auto s = open();
  ASSERT_TRUE(s);
  EXPECT_EQ(newsNav()->navigationBar()->topItem()->titleView(), s->mainSearchBar());
  EXPECT_TRUE(s->mainSearchBar()->showsCancelButton());
  EXPECT_TRUE(s->mainSearchBar()->isEditing());  // the member came to type
  EXPECT_TRUE(historyShown(s));
  // The tip and the clear button exclude each other: an empty history shows the tip, a filled one
  // the button.
  EXPECT_FALSE(footerPart(s, kNoHistoryTipsTag)->isHidden());
  EXPECT_TRUE(footerPart(s, kCleanHistoryButtonTag)->isHidden());
  EXPECT_EQ(kstest::UIDriver::textOf(*footerPart(s, kNoHistoryTipsTag)), "暂无搜索历史");
}

TEST_F(KSKnowledgeSearchScreensTest, SearchesFillTheHistoryNewestFirstAndShowTheResults) {
  auto s = open();
  server->setReply(pathOf(Api::KnowledgeSearch),
                   kn::page({kn::article("降压食谱", "/a/1.html", 3, 12, "<b>清淡</b>饮食")}, 1));
  search(s, "高血压");
  EXPECT_FALSE(s->searchVC()->view()->isHidden());
  EXPECT_EQ(requestsOf(Api::KnowledgeSearch).at(0).field("query"), "高血压");
  auto results = s->searchVC()->tableView();
  ASSERT_EQ(results->numberOfRowsInSection(0), 1);
  auto row = std::dynamic_pointer_cast<KSHealthKnowledgeTileListCell>(results->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->titleLabel()->text(), "降压食谱");
  EXPECT_EQ(row->praiseLabel()->text(), "赞（12）");  // the reply's memberCount
  EXPECT_EQ(row->popularLabel()->text(), "");         // no count comes with a search result
  // The reply's description carries bold tags, and the cell is expected to show the bare text.
  EXPECT_EQ(row->descriptionLabel()->text(), "清淡饮食");
  EXPECT_FALSE(kit::Keyboard::shared()->isVisible());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_search_results.png", {16, 80}));

  search(s, "糖尿病");
  // Repeats the first query on purpose: three searches leave two rows, with 高血压 back at the top
  // instead of listed twice.
  search(s, "高血压");
  // Deleting the text brings the history back, reloaded.
  auto field = std::static_pointer_cast<kit::View>(s->mainSearchBar()->searchField());
  ui->tap(field);
  // The field holds 高血压, so three deletions empty it; one deletion takes a whole character, not
  // one of its three UTF-8 bytes.
  for (int i = 0; i < 3; ++i) s->mainSearchBar()->searchField()->deleteBackward();
  finish();
  EXPECT_TRUE(historyShown(s));
  EXPECT_EQ(historyRows(s), (std::vector<std::string>{"高血压", "糖尿病"}));
  EXPECT_FALSE(footerPart(s, kCleanHistoryButtonTag)->isHidden());
  EXPECT_TRUE(footerPart(s, kNoHistoryTipsTag)->isHidden());
  // Typing one character shows the previous results again.
  ui->typeText(field, "x");
  finish();
  EXPECT_FALSE(s->searchVC()->view()->isHidden());
  EXPECT_EQ(results->numberOfRowsInSection(0), 1);
  // Still the three searches from above: typing alone sends nothing, and the one row comes from an
  // earlier reply.
  EXPECT_EQ(requestsOf(Api::KnowledgeSearch).size(), 3u);
}

TEST_F(KSKnowledgeSearchScreensTest, AHistoryRowRunsItsSearchAndTheBarKeepsItsText) {
  auto s = open();
  server->setReply(pathOf(Api::KnowledgeSearch), kn::page(kn::articles(1, 2), 1));
  search(s, "血压");
  search(s, "血糖");
  s->mainSearchBar()->setText("");
  s->changeSubViewToHistory();
  finish();
  // This text differs from both history entries, so the check further down can tell whether
  // tapping a row writes to the bar.
  s->mainSearchBar()->setText("别的");
  ASSERT_EQ(historyRows(s), (std::vector<std::string>{"血糖", "血压"}));
  fastForwardBy(1);
  // Row 1 is the older entry, 血压, so both the request and the later change of order show which row
  // was used.
  ui->tap(s->historyVC()->tableView()->cellForRowAtIndexPath({0, 1}));
  finish();
  EXPECT_EQ(requestsOf(Api::KnowledgeSearch).back().field("query"), "血压");
  EXPECT_FALSE(s->searchVC()->view()->isHidden());
  EXPECT_EQ(s->mainSearchBar()->text(), "别的");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(s->view()).empty());
  s->changeSubViewToHistory();
  finish();
  // A search run from the history counts as a new one: 血糖, 血压 becomes 血压, 血糖.
  EXPECT_EQ(historyRows(s), (std::vector<std::string>{"血压", "血糖"}));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/knowledge_search_history.png", {16, 80}));

  // The clear button empties the history at once.
  ui->tap(footerPart(s, kCleanHistoryButtonTag));
  finish();
  EXPECT_TRUE(historyRows(s).empty());
  EXPECT_FALSE(footerPart(s, kNoHistoryTipsTag)->isHidden());
}

TEST_F(KSKnowledgeSearchScreensTest, AFailedSearchShowsThePreviousResultsAndCancelOnlyHidesTheKeyboard) {
  auto s = open();
  server->setReply(pathOf(Api::KnowledgeSearch), kn::page(kn::articles(1, 3), 1));
  search(s, "a");
  // From here on searches fail, while the table still holds the three articles found for "a".
  server->setReply(pathOf(Api::KnowledgeSearch), FakeReply::envelope(false, "9999"));
  search(s, "b");
  EXPECT_EQ(s->searchVC()->tableView()->numberOfRowsInSection(0), 3);
  EXPECT_FALSE(s->searchVC()->view()->isHidden());
  // The failure stays silent: neither a top bar message nor an alert panel appears.
  EXPECT_FALSE(topBarMessage(s->view()));
  EXPECT_TRUE(ui->findAllByClass<kit::AlertPanel>().empty());

  ui->tap(std::static_pointer_cast<kit::View>(s->mainSearchBar()->searchField()));
  ui->runUntilIdle();
  EXPECT_TRUE(s->mainSearchBar()->isEditing());
  ui->tap(s->mainSearchBar()->cancelButton());
  finish();
  EXPECT_FALSE(s->mainSearchBar()->isEditing());
  // Cancel ends the editing but keeps the text, the page and the old results.
  EXPECT_EQ(s->mainSearchBar()->text(), "b");
  EXPECT_EQ(newsNav()->topViewController(), s);
  EXPECT_FALSE(s->searchVC()->view()->isHidden());

  // A result opens its article in the browser.
  ui->tap(s->searchVC()->tableView()->cellForRowAtIndexPath({0, 2}));
  finish();
  // Row 2 is the third article, which is why the address ends in 3.html.
  auto browser = std::dynamic_pointer_cast<KSInnerWebViewBrowserVC>(newsNav()->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->innerUrl()->absoluteString(), server->baseURL() + "/sense/article/3.html");
}

TEST_F(KSKnowledgeSearchScreensTest, TheCommunityPageOnItsOwnAndItsSearchDisplay) {
  auto community = newsTab()->healthCommunityVC();
  auto page = std::make_shared<kit::ViewController>();
  // Shown in place of the knowledge home for its picture.
  newsTab()->setCurrentMainViewControllerAs(community);
  finish();
  EXPECT_EQ(community->collectionView()->numberOfItemsInSection(0), 10);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/content/golden/community_page.png", {16, 80}));

  auto display = community->searchDisplayControllerVC();
  ui->tap(std::static_pointer_cast<kit::View>(community->searchBar()->searchField()));
  finish();
  EXPECT_TRUE(display->isActive());
  EXPECT_TRUE(community->searchBar()->showsCancelButton());
  // While the search is active its results table hangs in the news tab's view, not in the
  // community page's own.
  EXPECT_EQ(display->searchResultsTableView()->superview(), newsTab()->view());
  ui->typeText(std::static_pointer_cast<kit::View>(community->searchBar()->searchField()), "x");
  finish();
  EXPECT_EQ(display->searchResultsTableView()->numberOfRowsInSection(0), 10);
  EXPECT_FALSE(display->searchResultsTableView()->isHidden());
  ui->tap(community->searchBar()->cancelButton());
  finish();
  EXPECT_FALSE(display->isActive());
  // Cancelling takes the table out of the view tree instead of merely hiding it.
  EXPECT_FALSE(display->searchResultsTableView()->superview());
  (void)page;
}

}  // namespace
