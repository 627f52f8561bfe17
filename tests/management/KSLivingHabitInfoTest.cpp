/*
 * Checks the lifestyle report from the reply's keys up to the drawn table. The model turns the
 * reply into texts and factor items, and two show types, one for scores and one for improvements,
 * decide which of each factor's texts a row displays. The screen tests host the controller with a
 * prepared reply, then change those types through the bubbles opened from the column buttons.
 * Others cover the score indicator, row heights, and when selecting the tab fetches again.
 */
#include <gtest/gtest.h>

#include "kit/runtime/run_loop.h"
#include "management/KSLivingHabitInfoModel.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "report_screen_test.h"

namespace {

using kit::Value;
namespace reports = kstest::reports;

// Numbers in the report come out as texts, including a fraction such as "85.5", so labels can show
// them directly.
TEST(KSLivingHabitInfoModelTest, ReadsTheReportsKeysInTheirTextForm) {
  auto model = std::make_shared<KSLivingHabitInfoModel>();
  model->setValuesForKeysWithDictionary(reports::lifestyleReport());
  EXPECT_EQ(model->age, "56");
  EXPECT_EQ(model->checkScore, "72");
  EXPECT_EQ(model->evaluationAge, "58");
  EXPECT_EQ(model->evaluationComment, "您的生活方式使您比实际年龄老2岁。");
  EXPECT_EQ(model->healthAge, "52");
  EXPECT_EQ(model->healthComment, "");  // null
  EXPECT_EQ(model->gainedAge, "4");
  EXPECT_EQ(model->moreComment, "坚持改善，可延长4年寿命 <预计>。");
  ASSERT_EQ(model->factorItemModels.size(), 4u);
  const auto& smoking = *model->factorItemModels[0];
  EXPECT_EQ(smoking.factorName, "吸烟");
  EXPECT_EQ(smoking.currentSituation, "每天10支");
  EXPECT_EQ(smoking.referenceValue, "不吸烟");
  EXPECT_EQ(smoking.currentScore, "40");
  EXPECT_EQ(smoking.previousScore, "35");
  EXPECT_EQ(smoking.immediateImproved, "戒烟");
  EXPECT_EQ(smoking.continueImproved, "减少吸烟");
  EXPECT_EQ(smoking.keepStay, "");
  // A factor without a previous score gives an empty text; the score column later shows it as a
  // blank.
  EXPECT_EQ(model->factorItemModels[1]->previousScore, "");
  EXPECT_EQ(model->factorItemModels[3]->currentScore, "85.5");

  // Null comments read as empty texts; a checkPoints that is no array gives no factors.
  model->setValuesForKeysWithDictionary({{"comment", nullptr}, {"moreComment", 3}, {"checkPoints", nullptr}});
  EXPECT_EQ(model->evaluationComment, "");
  EXPECT_EQ(model->moreComment, "3");
  // The second dictionary has no such key, so the value is gone altogether, whereas the null in
  // the first report gave an empty text. It also shows that a new reply replaces old values and
  // doesn't merge with them.
  EXPECT_EQ(model->healthComment, std::nullopt);
  EXPECT_TRUE(model->factorItemModels.empty());
}

TEST(KSLivingHabitInfoModelTest, ShowTypesReachEveryFactorAlsoOfALaterReply) {
  auto model = std::make_shared<KSLivingHabitInfoModel>();
  model->setValuesForKeysWithDictionary(reports::lifestyleReport());
  // Set on the model, which has to pass the types on to the items it already holds.
  model->setScoreShowType(1);
  model->setImproveShowType(2);
  for (const auto& item : model->factorItemModels) {
    EXPECT_EQ(item->scoreShowType, 1);
    EXPECT_EQ(item->improveShowType, 2);
  }
  // Items of a later reply take the present types, so rows match the column titles.
  model->setValuesForKeysWithDictionary(reports::lifestyleReport());
  // These items were built by the second reply, after the types were set. If they started at 0,
  // the rows would show other values than the column titles announce.
  for (const auto& item : model->factorItemModels) {
    EXPECT_EQ(item->scoreShowType, 1);
    EXPECT_EQ(item->improveShowType, 2);
  }
  EXPECT_EQ(KSLivingHabitInfoModel::improveWord(1), "继续改善");
  EXPECT_EQ(KSLivingHabitInfoModel::scoreWord(1), "上次得分");
  // The improvement types run from 0 to 2; a number past them gives an empty word.
  EXPECT_EQ(KSLivingHabitInfoModel::improveWord(3), "");
}

class KSLivingHabitInfoViewControllerTest : public kstest::ReportScreenTest {
 protected:
  // The reply has to be in place before the screen is hosted, since being shown is what makes it
  // fetch.
  std::shared_ptr<KSLivingHabitInfoViewController> shown(Value report = reports::lifestyleReport()) {
    server->setReply(pathOf(Api::NewestReport), reports::report(std::move(report)));
    auto screen = std::make_shared<KSLivingHabitInfoViewController>();
    host(screen);
    return screen;
  }
  // Layout runs first so that the table has built its cells. The result is null when there is no
  // cell at that row or it is of another kind, so tests that go on to use it should check it.
  std::shared_ptr<KSLivingHabitHealthStyleCell> factorRow(KSLivingHabitInfoViewController& screen, long row) {
    ui->window().layoutIfNeeded();
    return std::dynamic_pointer_cast<KSLivingHabitHealthStyleCell>(
        screen.mainTableView()->cellForRowAtIndexPath({0, row}));
  }
};

TEST_F(KSLivingHabitInfoViewControllerTest, TheTabFetchesTheNewestReportAndShowsItsParts) {
  auto screen = shown();
  auto requests = server->requestsTo(pathOf(Api::NewestReport));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].field("assessType"), "lifeInfo");
  EXPECT_EQ(requests[0].field("accountId"), "1024");
  EXPECT_EQ(screen->tableViewHeaderView()->currentStyleScoreLabel()->text(), "72分");
  EXPECT_EQ(screen->sectionTwoHeaderView()->physiologyAgeLabel()->text(), "56岁");
  EXPECT_EQ(screen->titleHeaderView()->ageLabel()->text(), "56");
  auto row = factorRow(*screen, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->factorNameLabel()->text(), "吸烟");
  // Both types start at 0, which selects the current score (40, not the earlier 35) and the text
  // for immediate improvement.
  EXPECT_EQ(row->scoreLabel()->text(), "40");
  EXPECT_EQ(row->changedValueLabel()->text(), "戒烟");

  // The health ages: heading and paragraph, with the server's texts as text.
  ASSERT_EQ(screen->sectionTwoDataSource().size(), 3u);
  // The server's text contains "<预计>", which must be escaped before it goes into the markup, or
  // the label would take it for a tag.
  EXPECT_EQ(screen->sectionTwoDataSource()[2],
            "<font size=15 color='#333333'>寿命延长空间\t</font><font size=18 color='#399639'><b>4岁</b></font>"
            "<p><font size=14 color='#333333'>坚持改善，可延长4年寿命 &lt;预计&gt;。</font></p>");
  // Measures the same markup in a separate label 304 wide. The row has to be the label's best
  // height plus 15, so a change to the cell's margins must be made in the height calculation too.
  auto mould = std::make_shared<kit::RichTextLabel>(kit::Rect{0, 0, 304, 1});
  mould->setText(screen->sectionTwoDataSource()[0]);
  EXPECT_EQ(screen->mainTableView()->rectForRowAtIndexPath({1, 0}).height(), mould->optimumSize().height + 15);

  // Brings the last of the three age rows into view so that the picture includes it.
  screen->mainTableView()->scrollToRowAtIndexPath({1, 2}, kit::TableViewScrollPosition::Bottom, false);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/lifestyle_report_ages.png"));

  select(screen);
  // Selecting the tab again doesn't fetch, because a report with factors is already held.
  EXPECT_EQ(requestCount(Api::NewestReport), 1u);
}

// The highlight and the position follow different steps. A score of 60 or more counts as good; the
// indicator stops at 23 for 40, 103 for 50, 73 for 60 and 79, and 148 from 80 up. A text without a
// number, "分", lands where 40 does.
TEST_F(KSLivingHabitInfoViewControllerTest, TheScoreMovesTheIndicatorAMomentLater) {
  auto screen = shown();
  auto header = screen->tableViewHeaderView();
  struct Case {
    std::string score;
    bool good;
    double x;
  };
  const Case cases[] = {{"40分", false, 23}, {"50分", false, 103}, {"60分", true, 73},   {"79分", true, 73},
                        {"80分", true, 148}, {"分", false, 23},    {"95.5分", true, 148}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    // Puts the image back at x 0, since the previous case left it moved. The check after
    // setScoreText() can then show that the text alone moves nothing.
    header->bgImageView()->setFrame({0, 6, 130, 52});
    header->setScoreText(c.score);
    EXPECT_EQ(header->bgImageView()->isHighlighted(), c.good);
    EXPECT_EQ(header->bgImageView()->frame().x(), 0);
    fastForwardBy(KSLivingHabitTableViewHeaderView::kIndicatorDelay);
    EXPECT_EQ(header->bgImageView()->frame().x(), c.x);
    // The info view travels with the image and stays 8 to its right.
    EXPECT_EQ(header->infoView()->frame().x(), c.x + 8);
  }
}

TEST_F(KSLivingHabitInfoViewControllerTest, TheScoreBubbleSwitchesTheColumnOnlyWhenTapped) {
  auto screen = shown();
  auto button = screen->sectionOneHeaderView()->scoreButton();
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  ASSERT_TRUE(ui->findByText("上次得分"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/lifestyle_report_score_bubble.png"));
  // A tap away from the bubble dismisses it and must leave both the type and the button's title
  // alone.
  ui->tapAt({160, 520});
  ui->advance(0.5);
  EXPECT_EQ(screen->habitModel()->scoreShowType(), 0);
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "本次得分");

  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  auto tip = screen->scoreTip();
  ASSERT_TRUE(tip);
  // The tap goes straight to the window, so the type can be read before the run loop turns. It is
  // still 0 at that moment and becomes 1 only once the pending work has run.
  ui->window().tapAt(tip->convertRectToView(tip->bounds(), nullptr).center());
  EXPECT_EQ(screen->habitModel()->scoreShowType(), 0);
  ui->runUntilIdle();
  EXPECT_EQ(screen->habitModel()->scoreShowType(), 1);
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "上次得分");
  EXPECT_EQ(factorRow(*screen, 0)->scoreLabel()->text(), "35");
  // The second factor has no previous score, so its label is emptied and doesn't keep the current
  // one.
  EXPECT_EQ(factorRow(*screen, 1)->scoreLabel()->text(), "");
}

TEST_F(KSLivingHabitInfoViewControllerTest, TheImproveBubbleOffersTheOtherTwoTypes) {
  auto screen = shown();
  auto button = screen->sectionOneHeaderView()->improveButton();
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  auto tip = screen->imprveTipView();
  ASSERT_TRUE(tip);
  auto content = tip->customView();
  EXPECT_EQ(content->frame().height(), 60);
  std::vector<std::string> offered;
  for (auto& v : content->subviews()) offered.push_back(*kstest::UIDriver::textOf(*v));
  // The present type, 0, is left out, so the two options stand for types 1 and 2.
  EXPECT_EQ(offered, (std::vector<std::string>{"继续改善", "努力保持"}));

  ASSERT_TRUE(ui->tap(ui->findByText("努力保持")));
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "努力保持");
  // The second option means type 2, not its position 1 in the bubble. Code that maps a tapped
  // option to a type has to allow for the one left out.
  EXPECT_EQ(screen->habitModel()->improveShowType(), 2);
  ui->advance(0.5);
  EXPECT_EQ(factorRow(*screen, 1)->changedValueLabel()->text(), "保持");

  // Now the first two are offered; a tap beside the options changes nothing.
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  offered.clear();
  // The bubble is taken from the screen again, because its options depend on the type chosen since
  // the first one opened.
  for (auto& v : screen->imprveTipView()->customView()->subviews()) offered.push_back(*kstest::UIDriver::textOf(*v));
  EXPECT_EQ(offered, (std::vector<std::string>{"立即改善", "继续改善"}));
  ui->tapAt({160, 520});
  ui->advance(0.5);
  EXPECT_EQ(screen->habitModel()->improveShowType(), 2);
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "努力保持");
}

TEST_F(KSLivingHabitInfoViewControllerTest, AReplyWithoutFactorsKeepsTheSectionsHeaderAndFooter) {
  Value report = reports::lifestyleReport();
  // Removes the key entirely, so the reply succeeds but brings no factors.
  report.erase("checkPoints");
  auto screen = shown(report);
  auto table = screen->mainTableView();
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  // Header and footer keep their heights of 30 and 12 even with no rows between them, so the
  // column buttons keep their place.
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 30);
  EXPECT_EQ(table->rectForFooterInSection(0).height(), 12);
  select(screen);
  // A report without factors doesn't count as loaded: selecting the tab asks again, which makes
  // two requests where the full report above needed one.
  EXPECT_EQ(requestCount(Api::NewestReport), 2u);
}

}  // namespace
