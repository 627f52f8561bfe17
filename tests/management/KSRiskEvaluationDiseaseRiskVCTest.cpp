/*
 * Checks how a disease risk report is read, worded and shown, and when its screen asks the server
 * for one. A report passes from the server's reply or a handed-over model into the item model, and
 * from there into the heading, the gauge, the table rows and the comment box. The server's reply
 * has to be set before a screen is hosted or selected, because that is when the request goes out.
 * Choosing the other column in the bubble takes effect a turn of the main queue later, so that
 * test looks at the state on both sides of it.
 */
#include <gtest/gtest.h>

#include "kit/runtime/run_loop.h"
#include "kit/views/text_view.h"
#include "management/KSPersonalInfoHeaderView.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"
#include "report_screen_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace reports = kstest::reports;

// Gives a model that knows its type but holds no report, the state in which a tab starts out.
std::shared_ptr<KSRiskEvaluationItemModel> modelOfType(const std::string& type) {
  auto model = std::make_shared<KSRiskEvaluationItemModel>();
  model->setDiseaseType(type);
  return model;
}

// Reads two reports into one model. The second lacks several keys, so it also shows what is
// cleared and what is kept from the first.
TEST(KSRiskEvaluationItemModelTest, ReadsEveryKeyInItsTextForm) {
  auto model = modelOfType("diabetes");
  model->setValuesForKeysWithDictionary(reports::diseaseReport("diabetes"));
  EXPECT_EQ(model->riskTitle, "糖尿病风险");
  // The gauge's title repeats the report's title.
  EXPECT_EQ(model->levelIndicatorTitle, "糖尿病风险");
  EXPECT_EQ(model->riskLevel, "4");
  // The angle brackets stay part of the text here; the heading tests below make sure they are not
  // taken for markup.
  EXPECT_EQ(model->riskText, "高于同龄人 <2倍>");
  EXPECT_EQ(model->currentRiskText, "8.2%");
  EXPECT_EQ(model->idealRiskText, "3.1%");
  EXPECT_EQ(model->age, "56");
  EXPECT_EQ(model->doctorComment, "请控制饮食，每周运动三次以上。注意复查空腹血糖。");
  EXPECT_EQ(model->diseaseType(), "diabetes");
  ASSERT_EQ(model->referencePoints.size(), 3u);
  const auto& first = *model->referencePoints[0];
  EXPECT_EQ(first.referenceName, "空腹血糖");
  EXPECT_EQ(first.referenceValue, "3.9-6.1");
  EXPECT_EQ(first.referenceCurrentValue, "7.2");
  EXPECT_EQ(first.referencePreviousValue, "6.8");
  EXPECT_EQ(first.referenceChanged, "up");
  // An empty previous value and a missing change mark differ: the first is a present but empty
  // text, the second is nullopt.
  EXPECT_EQ(model->referencePoints[1]->referencePreviousValue, "");
  EXPECT_EQ(model->referencePoints[1]->referenceChanged, std::nullopt);

  // Nulls read as empty texts, numbers as their text; a checkPoints that is
  // no array and a later reply without rows leave no rows.
  model->setValuesForKeysWithDictionary(
      {{"title", nullptr}, {"comment", 12}, {"current", 0.5}, {"ideal", nullptr}, {"checkPoints", nullptr}});
  EXPECT_EQ(model->riskTitle, "");
  EXPECT_EQ(model->doctorComment, "12");
  EXPECT_EQ(model->currentRiskText, "0.5");
  EXPECT_EQ(model->idealRiskText, "");
  // The second reply has no level, so the 4 of the first must not survive.
  EXPECT_EQ(model->riskLevel, std::nullopt);
  EXPECT_TRUE(model->referencePoints.empty());
  // Shows both forms side by side: a null that was read gives "", while a key that was missing
  // gives null. The rows, the age and the disease type are not part of this dictionary.
  EXPECT_EQ(
      model->convertToDictionary().dump(),
      R"({"doctorComment":"12","riskLevel":null,"currentRiskText":"0.5","riskTitle":"","idealRiskText":"","riskText":null})");
}

TEST(KSRiskEvaluationItemModelTest, LevelsHaveTheirWordsAndColours) {
  struct Case {
    long level;
    const char* word;
    const char* colour;
  };
  // The scale runs from 1 to 5. The rows for 0 and 6 lie just outside it and give neither word nor
  // colour.
  const Case cases[] = {{1, "极低风险", "#3ddd00"},
                        {2, "低风险", "#89c6fc"},
                        {3, "中等风险", "#fede33"},
                        {4, "高风险", "#f9922b"},
                        {5, "极高风险", "#f72e36"},
                        {0, "", ""},
                        {6, "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(KSRiskEvaluationItemModel::levelWord(c.level), c.word) << c.level;
    EXPECT_EQ(KSRiskEvaluationItemModel::levelColour(c.level), c.colour) << c.level;
  }
  EXPECT_EQ(KSRiskEvaluationItemModel::diseaseName("hypertension"), "高血压");
  EXPECT_EQ(KSRiskEvaluationItemModel::diseaseName("diabetes"), "糖尿病");
  // The lifestyle type is a kind of report but not a disease, so it has no disease name.
  EXPECT_EQ(KSRiskEvaluationItemModel::diseaseName("lifeInfo"), "");
}

class KSRiskEvaluationDiseaseRiskVCTest : public kstest::ReportScreenTest {
 protected:
  // A container's tab: an empty model of the type that fetches the newest report.
  std::shared_ptr<KSRiskEvaluationDiseaseRiskVC> tab(const std::string& type = "diabetes") {
    // The model gets its type before it reaches the screen, as the request's assessType is taken
    // from it.
    auto screen = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
    screen->setDiseaseItemModel(modelOfType(type));
    return screen;
  }
  // Sets the reply before hosting, for the same reason as in every test that fetches. The type
  // belongs to the tab and is independent of the report passed in.
  std::shared_ptr<KSRiskEvaluationDiseaseRiskVC> shown(Value report, const std::string& type = "diabetes") {
    server->setReply(pathOf(Api::NewestReport), reports::report(std::move(report)));
    auto screen = tab(type);
    host(screen);
    return screen;
  }
  // Looks the box up through the table's current footer at every call, so a footer that has been
  // replaced in the meantime does no harm.
  std::shared_ptr<kit::TextView> commentBox(KSRiskEvaluationDiseaseRiskVC& screen) {
    return std::dynamic_pointer_cast<kit::TextView>(
        screen.tableView()->tableFooterView()->viewWithTag(KSRiskEvaluationDiseaseRiskVC::kCommentTextViewTag));
  }
  // Collects what the switchable column shows, row by row. A row without a cell is entered as
  // "(not shown)", so it fails the comparison visibly and is not mistaken for an empty value.
  std::vector<std::string> middleColumn(KSRiskEvaluationDiseaseRiskVC& screen) {
    std::vector<std::string> out;
    ui->window().layoutIfNeeded();
    for (long row = 0; row < screen.tableView()->numberOfRowsInSection(0); ++row) {
      auto cell =
          std::dynamic_pointer_cast<KSRiskEvaluationTableViewCell>(screen.tableView()->cellForRowAtIndexPath({0, row}));
      out.push_back(cell ? cell->currentRefrenceLabel->text() : "(not shown)");
    }
    return out;
  }
};

TEST_F(KSRiskEvaluationDiseaseRiskVCTest, ATabFetchesTheNewestReportOnceAndShowsItWithTheMember) {
  auto screen = shown(reports::diseaseReport("diabetes"));
  auto requests = server->requestsTo(pathOf(Api::NewestReport));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].field("accountId"), "1024");
  EXPECT_EQ(requests[0].field("assessType"), "diabetes");
  auto header = screen->titleHeaderView();
  EXPECT_EQ(header->nameLabel()->text(), "张三");
  EXPECT_EQ(header->genderLabel()->text(), "男");
  // The code is "KS" followed by the account id filled up to eight digits: 1024 becomes 00001024.
  EXPECT_EQ(header->codeLabel()->text(), "KS00001024");
  EXPECT_EQ(header->ageLabel()->text(), "56");
  // These are the current values, which the column shows before any switch.
  EXPECT_EQ(middleColumn(*screen), (std::vector<std::string>{"7.2", "26.4", "92cm"}));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  // The table fills the screen below the member's line, less 30.
  EXPECT_EQ(screen->tableView()->frame(), kit::Rect(8, 30, 304, screen->view()->frame().height() - 60));

  // A loaded tab shows its report again without asking.
  select(screen);
  EXPECT_EQ(requestCount(Api::NewestReport), 1u);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/disease_report_diabetes.png"));
}

// Compares the marked-up source of the labels and not just their plain text, so colours and sizes
// are covered too. Level 4 supplies both the word and the colour #f9922b in the heading.
TEST_F(KSRiskEvaluationDiseaseRiskVCTest, HeadingAndDescriptionAreTheReportsTextsInTheirMarkup) {
  auto screen = shown(reports::diseaseReport("hypertension"), "hypertension");
  auto header = screen->contentTableHeaderView();
  EXPECT_EQ(header->headerLabel()->text(),
            "<font size=14 color='#3f3f3f'>高血压风险：</font><font size=14 color='#f9922b'><b>高风险</b></font>");
  EXPECT_EQ(header->contentLabel()->text(),
            "<font size=13 color=red>您患高血压的风险等级：</font><font size=13 color='#000000'>高于同龄人</font>\n"
            "<font size=13 color=red>当前风险：</font><font size=13 color='#000000'>8.2%</font>\n"
            "<font size=13 color=red>理想风险：</font><font size=13 color='#000000'>3.1%</font>");
  EXPECT_EQ(header->currentRiskLevel(), 4);
  // The indicator counts in half steps of the level: level 4 stands at 8.
  EXPECT_EQ(header->indicatorView()->currentRiskLevel(), 8);
  // The header stacks heading, gauge and description and takes their height.
  EXPECT_EQ(header->indicatorView()->frame().y(), header->headerLabel()->frame().maxY());
  // The header ends 5 below its description, so a longer description makes the whole header
  // higher.
  EXPECT_EQ(header->frame().height(), header->contentLabel()->frame().maxY() + 5);
  EXPECT_GE(header->contentLabel()->frame().width(), header->contentLabelMinWidth);
}

TEST_F(KSRiskEvaluationDiseaseRiskVCTest, ServerTextsShowAsWrittenAndAddNoLink) {
  Value report = reports::diseaseReport();
  // The title looks like a link and the next text holds characters that are special in markup.
  // Both must come out exactly as written, which plainText() shows after the label has read its
  // markup.
  report["title"] = "<a href='x'>y</a>";
  report["current"] = "a & b \"c\"";
  auto screen = shown(report);
  auto header = screen->contentTableHeaderView();
  EXPECT_EQ(header->headerLabel()->plainText(), "<a href='x'>y</a>：高风险");
  // Had the title been taken as markup, the label would now have a link that can be tapped.
  EXPECT_TRUE(header->headerLabel()->links().empty());
  EXPECT_NE(header->contentLabel()->plainText().find("当前风险：a & b \"c\""), std::string::npos);
  // The risk grade's own "<2倍>" is text as well.
  EXPECT_NE(header->contentLabel()->plainText().find("高于同龄人 <2倍>"), std::string::npos);
}

TEST_F(KSRiskEvaluationDiseaseRiskVCTest, LevelsOutsideTheScaleGiveNoWord) {
  struct Case {
    Value level;
    double gauge;
  };
  // Level 6 has no word but still reaches the gauge as 6. Texts that are no finite number, among
  // them "nan" and "-inf", give 0, so the gauge gets a usable value.
  const Case cases[] = {{0, 0}, {6, 6}, {"abc", 0}, {"nan", 0}, {"-inf", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level.dump());
    Value report = reports::diseaseReport();
    report["level"] = c.level;
    auto screen = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
    auto model = modelOfType("diabetes");
    // The report is read in before the screen gets the model, and just the view is loaded. The
    // heading is thus built from the model as it stands.
    model->setValuesForKeysWithDictionary(report);
    screen->setDiseaseItemModel(model);
    screen->loadViewIfNeeded();
    // With no word for the level the heading ends after its colon.
    EXPECT_EQ(screen->contentTableHeaderView()->headerLabel()->plainText(), "糖尿病风险：");
    EXPECT_EQ(screen->contentTableHeaderView()->currentRiskLevel(), c.gauge);
  }
}

TEST_F(KSRiskEvaluationDiseaseRiskVCTest, TheFooterReadsNoneUntilAReportIsPastedAndTheBoxKeepsTheTablesWidth) {
  // The delay leaves time to look at the footer before any report is there.
  server->setReply(pathOf(Api::NewestReport), reports::report(reports::diseaseReport()).after(0.2));
  auto screen = tab("hypertension");
  screen->loadViewIfNeeded();
  EXPECT_EQ(commentBox(*screen)->text(), "无");
  // The box is 10 narrower than the table. The width is checked again after the report, since
  // pasting its text fits the box anew and may change the height.
  const double boxWidth = screen->tableView()->frame().width() - 10;
  EXPECT_EQ(commentBox(*screen)->frame().width(), boxWidth);
  host(screen);
  EXPECT_EQ(commentBox(*screen)->text(), "请控制饮食，每周运动三次以上。注意复查空腹血糖。");
  EXPECT_EQ(commentBox(*screen)->frame().width(), boxWidth);
  auto footer = screen->tableView()->tableFooterView();
  // The footer ends 8 below the box and so follows the height of the comment.
  EXPECT_EQ(footer->frame().height(), commentBox(*screen)->frame().maxY() + 8);
  // The disease in this sentence comes from the tab's type, hypertension.
  EXPECT_TRUE(ui->findByText("您可以改变以下因素降低高血压发病的风险"));
}

// Goes through a dismissed bubble, a switch to the previous values and a switch back. The bubble
// offers the column that is not shown, so its text changes with each switch.
TEST_F(KSRiskEvaluationDiseaseRiskVCTest, TheBubbleSwitchesTheColumnOnlyWhenItIsTapped) {
  auto screen = shown(reports::diseaseReport());
  auto button = screen->columnButton();
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  auto offer = ui->findByText("上次结果");
  ASSERT_TRUE(offer);
  // A tap elsewhere closes the bubble and changes nothing.
  ui->tapAt({160, 500});
  ui->advance(0.5);
  EXPECT_FALSE(ui->findByText("上次结果"));
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "本次结果");
  EXPECT_EQ(middleColumn(*screen), (std::vector<std::string>{"7.2", "26.4", "92cm"}));

  // A tap on the bubble switches on the next turn of the main queue.
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  ASSERT_TRUE(ui->findByText("上次结果"));
  auto tip = screen->columnTip();
  ASSERT_TRUE(tip);
  // The tap goes straight to the window, which leaves the queued switch waiting. Title and flag
  // must both still be the old ones until the run loop has had its turn.
  ui->window().tapAt(tip->convertRectToView(tip->bounds(), nullptr).center());
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "本次结果");
  EXPECT_TRUE(screen->isShowCurrentValue());
  kit::RunLoop::main().runUntilIdle();
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "上次结果");
  EXPECT_FALSE(screen->isShowCurrentValue());
  ui->advance(0.5);
  // The second row has no previous value and shows an empty text, not its current 26.4.
  EXPECT_EQ(middleColumn(*screen), (std::vector<std::string>{"6.8", "", "95cm"}));

  // And back.
  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  ASSERT_TRUE(ui->findByText("本次结果"));
  ASSERT_TRUE(ui->tap(screen->columnTip()));
  ui->advance(0.5);
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "本次结果");
  EXPECT_EQ(middleColumn(*screen), (std::vector<std::string>{"7.2", "26.4", "92cm"}));
}

TEST_F(KSRiskEvaluationDiseaseRiskVCTest, AFailedFetchIsToldOnTheHomeAndAskedAgainNextTime) {
  // A dropped connection stands for a failed fetch. The tab stays without rows, and that is what
  // makes the next selection ask again.
  server->setReply(pathOf(Api::NewestReport), FakeReply::dropped());
  auto screen = tab();
  host(screen);
  EXPECT_FALSE(homeMessage().empty());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
  server->setReply(pathOf(Api::NewestReport), reports::report(reports::diseaseReport()));
  select(screen);
  EXPECT_EQ(requestCount(Api::NewestReport), 2u);
  // The second request succeeds on the same screen, so an earlier failure does not block it.
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);

  // A model without a type fails at once, without a request.
  auto untyped = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
  host(untyped);
  EXPECT_EQ(homeMessage(), "项目类型不能为空");
  // Still 2: the missing type is noticed before anything is sent.
  EXPECT_EQ(requestCount(Api::NewestReport), 2u);
}

// Without rows a tab would normally look as if it had not loaded. The mark for an earlier report
// must keep the newest one from being fetched over it.
TEST_F(KSRiskEvaluationDiseaseRiskVCTest, AnEarlierReportPushedWithoutRowsIsShownAndNeverReplaced) {
  Value report = reports::diseaseReport();
  report.erase("checkPoints");
  auto model = std::make_shared<KSRiskEvaluationItemModel>();
  model->setValuesForKeysWithDictionary(report);
  // The type is set separately, because reading a report does not supply it.
  model->setDiseaseType("diabetes");
  model->isEarlierReport = true;
  auto screen = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
  screen->setDiseaseItemModel(model);
  screen->setTitle("2015年第一季度");
  nav->pushViewController(screen, true);
  finish();
  EXPECT_EQ(requestCount(Api::NewestReport), 0u);
  // The comment and the heading below come from the handed-over model, since no request was made.
  EXPECT_EQ(commentBox(*screen)->text(), "请控制饮食，每周运动三次以上。注意复查空腹血糖。");
  EXPECT_EQ(screen->contentTableHeaderView()->headerLabel()->plainText(), "糖尿病风险：高风险");
}

// The header writes the server's gender code as the word the profile uses.
TEST_F(KSRiskEvaluationDiseaseRiskVCTest, TheHeaderWritesTheGenderAsAWord) {
  // The code may arrive as a text or as a number, and 2 gives the same word in both forms. Null
  // gives an empty text, and a code without a word, such as "9", is shown as it is.
  const std::pair<Value, std::string> cases[] = {
      {Value("1"), "男"}, {Value("2"), "女"}, {Value(2), "女"}, {Value(nullptr), ""}, {Value("9"), "9"},
  };
  auto header = KSPersonalInfoHeaderView::loadFromNib(nullptr);
  for (const auto& [code, shown] : cases) {
    // The header reads the shared current member, so the code has to be set there before
    // showCurrentMember() is called.
    KSUserModel::currentUser()->gender = code;
    header->showCurrentMember();
    EXPECT_EQ(header->genderLabel()->text(), shown) << code.dump();
  }
}

}  // namespace
