/*
 * Checks how a personal report object becomes a model and how that model appears in a collection
 * view. The model tests pass kit::Value dictionaries through read() and compare the fields. The
 * screen tests set the server's reply, host a screen so that it fetches, and then look up cells
 * and headers after a layout pass. Some steps take effect a turn of the main queue or a short
 * delay later, so these tests check the state both before and after that moment. The last group
 * drives cells and headers directly, without a server or a screen.
 */
#include <gtest/gtest.h>

#include "kit/runtime/run_loop.h"
#include "kit/views/text_view.h"
#include "management/KSPersonalBasicInfoModel.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSPersonalBasicInfoViews.h"
#include "report_screen_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace reports = kstest::reports;

// Starts from a fresh model each time, so a key the report lacks shows up as the field's initial
// or cleared state.
std::shared_ptr<KSPersonalBasicInfoModel> read(const Value& report) {
  auto model = std::make_shared<KSPersonalBasicInfoModel>();
  model->setValuesForKeysWithDictionary(report);
  return model;
}

// Follows the shared sample report through every list. The counts found here, 2 own diseases, 3
// risk factors and 3 foods, are the item counts the screen test expects in its first three
// sections.
TEST(KSPersonalBasicInfoModelTest, ReadsTheReportsEntriesInTheirTextForm) {
  auto model = read(reports::personalReport());
  EXPECT_EQ(model->age, "56");
  ASSERT_EQ(model->myDiseaseRecords.size(), 2u);
  EXPECT_EQ(model->myDiseaseRecords[0]->diseaseName, "高血压");
  EXPECT_TRUE(model->myDiseaseRecords[0]->isSick);
  EXPECT_EQ(model->myDiseaseRecords[0]->sickTime, "2010年");
  EXPECT_FALSE(model->myDiseaseRecords[1]->isSick);      // "0"
  EXPECT_TRUE(model->familyDiseaseRecords[0]->isSick);   // 1
  EXPECT_FALSE(model->familyDiseaseRecords[1]->isSick);  // no "sick"
  ASSERT_EQ(model->riskFactors.size(), 3u);
  EXPECT_EQ(model->riskFactors[0]->currentRiskValue, "142");
  EXPECT_EQ(model->riskFactors[1]->currentRiskValue, "26.4");
  EXPECT_EQ(model->riskFactors[1]->previousRiskValue, "");
  // An absent value is nullopt, which is not the same as the empty text above. The edge cases
  // below show the rule: a null entry reads as "" and a missing key leaves nullopt.
  EXPECT_EQ(model->riskFactors[2]->referenceValue, std::nullopt);
  ASSERT_EQ(model->foodReferenceFactors.size(), 3u);
  EXPECT_EQ(model->foodReferenceFactors[1]->foodValue, "");
  EXPECT_EQ(model->foodReferenceFactors[2]->foodValue, "8");
  // The outer parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(model->smokingInfoTexts, (std::vector<std::string>{"吸烟20年", "每天10支"}));
  EXPECT_EQ(model->physicalExerciseTexts, (std::vector<std::string>{"每周运动2次", "每次30分钟"}));
  EXPECT_EQ(model->doctorComment, "血压偏高，请低盐饮食，坚持服药并每天测量血压。");
}

// Runs each unusual report through a model of its own, so no case can see values left by another.
TEST(KSPersonalBasicInfoModelTest, EdgeCasesOfTheReportObject) {
  struct Case {
    const char* name;
    Value report;
    // Returns void so that a check can use ASSERT. A failed ASSERT leaves just that lambda, and
    // the loop goes on with the next case.
    std::function<void(const KSPersonalBasicInfoModel&)> check;
  };
  const std::vector<Case> cases = {
      {"empty", Value::object(),
       [](const KSPersonalBasicInfoModel& m) {
         // The lists are plain vectors and come out empty, while the optional fields below come
         // out as nullopt when their key is missing.
         EXPECT_TRUE(m.myDiseaseRecords.empty() && m.familyDiseaseRecords.empty() && m.riskFactors.empty() &&
                     m.foodReferenceFactors.empty());
         EXPECT_EQ(m.age, std::nullopt);
         EXPECT_EQ(m.smokingInfoTexts, std::nullopt);
         EXPECT_EQ(m.physicalExerciseTexts, std::nullopt);
         EXPECT_EQ(m.doctorComment, std::nullopt);
       }},
      {"null age", {{"age", nullptr}}, [](const KSPersonalBasicInfoModel& m) { EXPECT_EQ(m.age, ""); }},
      {"factor 5.6, null, no reference",
       {{"checkPoints", Value::array({{{"name", "BMI"}, {"value", 5.6}, {"prevValue", nullptr}}})}},
       [](const KSPersonalBasicInfoModel& m) {
         // Guards the element access below, which would be undefined on an empty list.
         ASSERT_EQ(m.riskFactors.size(), 1u);
         EXPECT_EQ(m.riskFactors[0]->currentRiskValue, "5.6");
         EXPECT_EQ(m.riskFactors[0]->previousRiskValue, "");
         EXPECT_EQ(m.riskFactors[0]->referenceValue, std::nullopt);
       }},
      {"null food values",
       {{"foodIntakes", Value::array({{{"name", nullptr}, {"value", nullptr}, {"refValue", nullptr}}})}},
       [](const KSPersonalBasicInfoModel& m) {
         ASSERT_EQ(m.foodReferenceFactors.size(), 1u);
         // An entry made up of nulls still counts as a row. Its three texts are empty rather than
         // absent.
         EXPECT_EQ(m.foodReferenceFactors[0]->foodName, "");
         EXPECT_EQ(m.foodReferenceFactors[0]->foodValue, "");
         EXPECT_EQ(m.foodReferenceFactors[0]->referenceValue, "");
       }},
      {"lines that are no array, and lines that are no text",
       {{"smokeInfos", "每天10支"}, {"physical", Value::array({3, nullptr, "走路"})}, {"checkPoints", "x"}},
       [](const KSPersonalBasicInfoModel& m) {
         // A text where an array is expected gives an empty list that is present, unlike the
         // nullopt of a missing key.
         EXPECT_EQ(m.smokingInfoTexts, std::vector<std::string>{});
         // Entries keep their places: the number 3 becomes "3" and the null becomes an empty line,
         // so three entries give three lines.
         EXPECT_EQ(m.physicalExerciseTexts, (std::vector<std::string>{"3", "", "走路"}));
         EXPECT_TRUE(m.riskFactors.empty());
       }},
      {"numbers in disease texts",
       {{"myDiseases", Value::array({{{"name", 12}, {"time", 2010}}})}},
       [](const KSPersonalBasicInfoModel& m) {
         ASSERT_EQ(m.myDiseaseRecords.size(), 1u);
         EXPECT_EQ(m.myDiseaseRecords[0]->diseaseName, "12");
         // The number 2010 becomes its plain digits. The "年" seen in the sample report is part of
         // that report's text and is not added by the model.
         EXPECT_EQ(m.myDiseaseRecords[0]->sickTime, "2010");
         EXPECT_FALSE(m.myDiseaseRecords[0]->isSick);
       }},
  };
  for (const auto& c : cases) {
    // Adds the case's name to failures raised inside the lambda, whose line numbers alone would
    // not tell which report was read.
    SCOPED_TRACE(c.name);
    c.check(*read(c.report));
  }
}

// The second report carries just an age. The lists and the comment must therefore be cleared by
// the reading itself, or rows of the first report would stay under the new one.
TEST(KSPersonalBasicInfoModelTest, ASecondReportReplacesTheFourLists) {
  auto model = read(reports::personalReport());
  model->setValuesForKeysWithDictionary({{"age", 57}});
  EXPECT_TRUE(model->myDiseaseRecords.empty());
  EXPECT_TRUE(model->familyDiseaseRecords.empty());
  EXPECT_TRUE(model->riskFactors.empty());
  EXPECT_TRUE(model->foodReferenceFactors.empty());
  EXPECT_EQ(model->age, "57");
  EXPECT_EQ(model->doctorComment, std::nullopt);
}

class KSPersonalBasicInfoViewControllerTest : public kstest::ReportScreenTest {
 protected:
  // The reply has to be in place before host(), because hosting the screen is what sends the
  // request. Tests that need a different report pass their own altered copy.
  std::shared_ptr<KSPersonalBasicInfoViewController> shown(Value report = reports::personalReport()) {
    server->setReply(pathOf(Api::NewestReport), reports::report(std::move(report)));
    auto screen = std::make_shared<KSPersonalBasicInfoViewController>();
    host(screen);
    return screen;
  }
  // Lays the window out first so that the cells for the current scroll position exist. The result
  // is null when the item has no cell or when its cell is of another class, so callers check it or
  // scroll to the item first.
  template <class Cell>
  std::shared_ptr<Cell> cell(KSPersonalBasicInfoViewController& screen, long section, long row) {
    ui->window().layoutIfNeeded();
    return std::dynamic_pointer_cast<Cell>(screen.collectionView()->cellForItemAtIndexPath({section, row}));
  }
  // The section headers on screen are of more than one class, so the wanted one is found by its
  // type. Null means that no such header is visible now.
  std::shared_ptr<KSPersonalBasicDiseaseHeaderView> diseaseHeader(KSPersonalBasicInfoViewController& screen) {
    ui->window().layoutIfNeeded();
    for (auto& v : screen.collectionView()->visibleSupplementaryViewsOfKind(kit::CollectionElementKindSectionHeader))
      if (auto h = std::dynamic_pointer_cast<KSPersonalBasicDiseaseHeaderView>(v)) return h;
    return nullptr;
  }
  // Finds the risk factor section's header in the same way. Call it again after a switch of values
  // instead of relying on a header obtained earlier.
  std::shared_ptr<KSPersonalBasicRiskFactorHeaderView> riskHeader(KSPersonalBasicInfoViewController& screen) {
    ui->window().layoutIfNeeded();
    for (auto& v : screen.collectionView()->visibleSupplementaryViewsOfKind(kit::CollectionElementKindSectionHeader))
      if (auto h = std::dynamic_pointer_cast<KSPersonalBasicRiskFactorHeaderView>(v)) return h;
    return nullptr;
  }
};

TEST_F(KSPersonalBasicInfoViewControllerTest, SixSectionsWithMeasuredTextItemsAndStripedRows) {
  auto screen = shown();
  ASSERT_EQ(requestCount(Api::NewestReport), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::NewestReport))[0].field("assessType"), "baseInfo");
  auto cv = screen->collectionView();
  // The list begins 30 below the top of the view and reaches its bottom, hence the height less 30.
  EXPECT_EQ(cv->frame(), kit::Rect(8, 30, 304, screen->view()->bounds().height() - 30));
  EXPECT_EQ(cv->numberOfSections(), 6);
  std::vector<long> items;
  for (long s = 0; s < 6; ++s) items.push_back(cv->numberOfItemsInSection(s));
  // Sections 0 to 2 have one item per record: 2 diseases, 3 risk factors and 3 foods. The other
  // three hold a single text item each, however many lines that text has.
  EXPECT_EQ(items, (std::vector<long>{2, 3, 3, 1, 1, 1}));

  // The text items take their fitted height at the list's width.
  auto measure = std::make_shared<kit::TextView>(kit::Rect{0, 0, 304, 1});
  measure->setFont(kit::Font::systemFontOfSize(15));
  auto fitted = [&](const std::string& text) {
    measure->setText(text);
    return measure->sizeThatFits({304, 1}).height;
  };
  // Of the 53 added, 34 lie above the text, as the frame check further down shows. The other 19 go
  // to the text box beyond its fitted height.
  EXPECT_EQ(screen->doctorCommentCellHeight(), fitted("血压偏高，请低盐饮食，坚持服药并每天测量血压。") + 53);
  // The separate lines are joined by line breaks into one text before they are measured, so two
  // entries count as two lines.
  EXPECT_EQ(screen->smokingStateCellHeight(), fitted("吸烟20年\n每天10支") + 8);
  EXPECT_EQ(screen->exerciseStateCellHeight(), fitted("每周运动2次\n每次30分钟") + 8);

  const kit::Color tint = kit::Color::rgba(233 / 255.0, 239 / 255.0, 242 / 255.0);
  for (long s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    auto first = cv->cellForItemAtIndexPath({s, 0}), second = cv->cellForItemAtIndexPath({s, 1});
    ui->window().layoutIfNeeded();
    // The cells are looked up again so that the colours are read from those in place after the
    // layout.
    first = cv->cellForItemAtIndexPath({s, 0});
    second = cv->cellForItemAtIndexPath({s, 1});
    ASSERT_TRUE(first && second);
    // Stripes begin with the tint in row 0 of every record section, and row 1 is white.
    EXPECT_EQ(first->contentView()->backgroundColor(), tint);
    EXPECT_EQ(second->contentView()->backgroundColor(), kit::Color::whiteColor());
  }
  auto food = cell<KSFoodFactorCollectionViewCell>(*screen, 2, 1);
  ASSERT_TRUE(food);
  // A food without a value shows an empty label, while its reference is still written beside it.
  EXPECT_EQ(food->foodValueLabel->text(), "");
  EXPECT_EQ(food->foodreferenceLabel->text(), "200-400克");
  // Brings the smoking item into view without animation, since cell() finds nothing for an item
  // that has no cell.
  cv->scrollToItemAtIndexPath({3, 0}, kit::CollectionView::ScrollPositionTop, false);
  auto smoke = cell<KSSmokeFactorCollectionViewCell>(*screen, 3, 0);
  ASSERT_TRUE(smoke);
  // This item is also row 0 of its section, yet the stripe tint must not reach the text items.
  EXPECT_NE(smoke->contentView()->backgroundColor(), tint);
  EXPECT_EQ(smoke->mainTextView()->text(), "吸烟20年\n每天10支");
  cv->scrollToItemAtIndexPath({5, 0}, kit::CollectionView::ScrollPositionBottom, false);
  ui->advance(0.2);  // the comment cell places its text 0.1 s after its layout
  auto comment = cell<KSPersonalInfoDoctorCommentCell>(*screen, 5, 0);
  ASSERT_TRUE(comment);
  // The text starts 34 below the cell's top and takes the rest. With a fitted text height of h the
  // cell is h + 53 high and the text box h + 19.
  EXPECT_EQ(comment->textView()->frame(), kit::Rect(0, 34, 304, screen->doctorCommentCellHeight() - 34));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/personal_report_end.png"));
  EXPECT_EQ(screen->titleHeaderView()->ageLabel()->text(), "56");
}

// Removes the comment key altogether. The measuring view is given no text either, so both sides
// use the height of an empty text view and the section does not collapse to nothing.
TEST_F(KSPersonalBasicInfoViewControllerTest, AnEmptyCommentStillGetsTheFittedHeightOfEmptyTextPlus53) {
  Value report = reports::personalReport();
  report.erase("comment");
  auto screen = shown(report);
  auto measure = std::make_shared<kit::TextView>(kit::Rect{0, 0, 304, 1});
  measure->setFont(kit::Font::systemFontOfSize(15));
  EXPECT_EQ(screen->doctorCommentCellHeight(), measure->sizeThatFits({304, 1}).height + 53);
}

TEST_F(KSPersonalBasicInfoViewControllerTest, TheFamilyTabShowsOneTurnLater) {
  auto screen = shown();
  auto header = diseaseHeader(*screen);
  ASSERT_TRUE(header);
  // The caption of the second column depends on the tab: a time of diagnosis for the member's own
  // diseases, and a different caption once the family tab is shown.
  EXPECT_EQ(header->descriptionLabel()->text(), "确诊时间");
  EXPECT_TRUE(header->personalButton->isSelected());
  // A tap on the tab already chosen does nothing.
  ASSERT_TRUE(ui->tap(header->personalButton));
  EXPECT_TRUE(screen->isShowSelfDisease());

  // Taps through the window directly so that the main queue is not run yet. The button is selected
  // at once, while the screen's own flag changes on the next turn, and the checks on both sides of
  // runUntilIdle() hold that order.
  ui->window().tapAt(header->familyButton->convertRectToView(header->familyButton->bounds(), nullptr).center());
  EXPECT_TRUE(header->familyButton->isSelected());
  EXPECT_TRUE(screen->isShowSelfDisease());
  ui->runUntilIdle();
  EXPECT_FALSE(screen->isShowSelfDisease());
  // Takes the header anew after the switch, so the caption is read from the one now on screen.
  header = diseaseHeader(*screen);
  EXPECT_EQ(header->descriptionLabel()->text(), "患病情况");
  auto row = cell<KSPersonalBasicInfoDiseaseStatueCell>(*screen, 0, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->diseaseNameLabel()->text(), "冠心病");
  // In the family list this column names the relative, where the member's own list shows a time.
  EXPECT_EQ(row->diseaseStateLabel()->text(), "父亲");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/personal_report_family.png"));

  // The driver's tap needs no separate run of the queue here: the member's own first disease is
  // expected back straight away.
  ui->tap(header->personalButton);
  EXPECT_EQ(cell<KSPersonalBasicInfoDiseaseStatueCell>(*screen, 0, 0)->diseaseNameLabel()->text(), "高血压");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/personal_report_own.png"));
}

// Opens the bubble twice. The first is dismissed by a tap elsewhere and must leave both the flag
// and the button's title alone; the second is tapped itself and switches the column.
TEST_F(KSPersonalBasicInfoViewControllerTest, TheValueBubbleSwitchesToPreviousValuesOnlyWhenTapped) {
  auto screen = shown();
  auto header = riskHeader(*screen);
  ASSERT_TRUE(header);
  auto button = header->currentResultButton();
  ASSERT_TRUE(ui->tap(button));
  // Gives the bubble time to appear before its text is looked for.
  ui->advance(0.5);
  ASSERT_TRUE(ui->findByText("上次结果"));
  ui->tapAt({160, 520});
  ui->advance(0.5);
  EXPECT_FALSE(screen->isShowPreviousValue());
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "本次结果");

  ASSERT_TRUE(ui->tap(button));
  ui->advance(0.5);
  auto tip = screen->valueTip();
  ASSERT_TRUE(tip);
  // A direct window tap again leaves the queued switch pending, so the old state can be checked
  // before runUntilIdle() carries it out.
  ui->window().tapAt(tip->convertRectToView(tip->bounds(), nullptr).center());
  EXPECT_FALSE(screen->isShowPreviousValue());
  ui->runUntilIdle();
  EXPECT_TRUE(screen->isShowPreviousValue());
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "上次结果");
  ui->advance(0.5);
  EXPECT_TRUE(riskHeader(*screen)->currentResultButton()->isSelected());
  auto first = cell<KSRiskFactorCollectionViewCell>(*screen, 1, 0);
  ASSERT_TRUE(first);
  // The first factor goes from its current value 142 to its previous value 150.
  EXPECT_EQ(first->riskValueLabel->text(), "150");
  // The second factor has no previous value. Its cell must turn empty and not keep showing the
  // current 26.4.
  EXPECT_EQ(cell<KSRiskFactorCollectionViewCell>(*screen, 1, 1)->riskValueLabel->text(), "");
}

// A report without risk factors does not count as loaded. The requests go 1, 2, 3 while the screen
// has none, and stay at 3 for the two selections after the full report has come in.
TEST_F(KSPersonalBasicInfoViewControllerTest, AReportWithoutRiskFactorsIsFetchedAtEachSelection) {
  Value bare = reports::personalReport();
  bare.erase("checkPoints");
  auto screen = shown(bare);
  EXPECT_EQ(requestCount(Api::NewestReport), 1u);
  select(screen);
  EXPECT_EQ(requestCount(Api::NewestReport), 2u);
  // The request of the next selection is the one that receives the full report, so that selection
  // is still counted.
  server->setReply(pathOf(Api::NewestReport), reports::report(reports::personalReport()));
  select(screen);
  EXPECT_EQ(requestCount(Api::NewestReport), 3u);
  select(screen);
  select(screen);
  EXPECT_EQ(requestCount(Api::NewestReport), 3u);
  EXPECT_EQ(screen->collectionView()->numberOfItemsInSection(1), 3);

  // A failure is told on the home and leaves the list as it was.
  auto other = std::make_shared<KSPersonalBasicInfoViewController>();
  // From here on the server refuses. A new screen is used because the first one has its report and
  // would not ask again.
  server->setReply(pathOf(Api::NewestReport), FakeReply::envelope(false, "noRecord"));
  host(other);
  EXPECT_FALSE(homeMessage().empty());
  EXPECT_EQ(other->collectionView()->numberOfItemsInSection(1), 0);
  // The progress display must be gone after a failure too, or it would stay over the list.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(other->view()).empty());
}

// The report has no risk factors, the very state that makes a screen fetch at each selection.
// Marked as an earlier report, it must still cause no request.
TEST_F(KSPersonalBasicInfoViewControllerTest, AnEarlierReportHandedOverIsShownWithoutAsking) {
  Value bare = reports::personalReport();
  bare.erase("checkPoints");
  auto model = read(bare);
  model->isEarlierReport = true;
  auto screen = std::make_shared<KSPersonalBasicInfoViewController>();
  // Handed over before the push, so that the model is in place when the screen first appears.
  screen->setPersonalBasicModel(model);
  nav->pushViewController(screen, true);
  finish();
  EXPECT_EQ(requestCount(Api::NewestReport), 0u);
  // The two disease items come from the model handed over, as no request was made that could have
  // supplied them.
  EXPECT_EQ(screen->collectionView()->numberOfItemsInSection(0), 2);
}

}  // namespace

namespace {

class KSPersonalReportViewsTest : public kstest::KitTest {};

// Gives a cell the same model object twice, with changes in between. A cell that ignored a
// repeated object entirely would miss the new time or the switch to previous values.
TEST_F(KSPersonalReportViewsTest, CellsRefreshWhatChangesWithTheSameEntry) {
  auto disease = std::make_shared<KSPersonalBasicDiseaseHistoricalModel>();
  disease->setValuesForKeysWithDictionary({{"name", "高血压"}, {"time", "2010年"}});
  auto cell = std::make_shared<KSPersonalBasicInfoDiseaseStatueCell>(kit::Rect{0, 0, 304, 35});
  cell->setDiseaseModel(disease);
  // Both texts are changed, but the cell takes over just the new time. The name stays as it was
  // first shown for this entry.
  disease->diseaseName = "改名";
  disease->sickTime = "2011年";
  cell->setDiseaseModel(disease);
  EXPECT_EQ(cell->diseaseNameLabel()->text(), "高血压");
  EXPECT_EQ(cell->diseaseStateLabel()->text(), "2011年");
  // The name starts at 18 and is 125 wide, so the state column begins at 18 + 125 = 143.
  EXPECT_EQ(cell->diseaseNameLabel()->frame(), kit::Rect(18, 0, 125, 35));
  EXPECT_EQ(cell->diseaseStateLabel()->frame(), kit::Rect(143, 0, 125, 35));

  auto factor = std::make_shared<KSPersonalBasicRiskFactorModel>();
  factor->setValuesForKeysWithDictionary({{"name", "BMI"}, {"value", 26}, {"prevValue", 27.5}, {"refValue", "<24"}});
  auto risk = KSRiskFactorCollectionViewCell::loadFromNib();
  risk->setRiskModel(factor);
  EXPECT_EQ(risk->riskValueLabel->text(), "26");
  // The flag is read when the model is set. It therefore has to be changed first and the model set
  // again before the label turns from 26 to 27.5.
  risk->isShowPreviousValue = true;
  risk->setRiskModel(factor);
  EXPECT_EQ(risk->riskValueLabel->text(), "27.5");
  EXPECT_EQ(risk->referenceLabel->text(), "<24");
}

// Presses the buttons' action directly. Tag 100 stands for the member's own tab and 200 for the
// family tab.
TEST_F(KSPersonalReportViewsTest, TheDiseaseHeaderTellsOnlyAChangeOfTab) {
  auto header = KSPersonalBasicDiseaseHeaderView::loadFromNib();
  std::vector<long> told;
  header->tabButtonDidActionBlock = [&](long tag) {
    told.push_back(tag);
    // Told before the tabs change.
    EXPECT_TRUE(header->personalButton->isSelected() == (tag == 200));
  };
  header->headerButtonDidAction(*header->personalButton);
  // The header starts on the personal tab, so pressing that tab tells nothing.
  EXPECT_TRUE(told.empty());
  header->headerButtonDidAction(*header->familyButton);
  header->headerButtonDidAction(*header->familyButton);
  header->headerButtonDidAction(*header->personalButton);
  // Four presses give two reports: the first press and the repeated family press change no tab.
  EXPECT_EQ(told, (std::vector<long>{200, 100}));
  EXPECT_TRUE(header->personalButton->isSelected());
  EXPECT_FALSE(header->familyButton->isSelected());
}

TEST_F(KSPersonalReportViewsTest, TheCommentCellWithEmptyTextKeepsTheNibsLayout) {
  auto cell = KSPersonalInfoDoctorCommentCell::loadFromNib();
  cell->setFrame({0, 0, 304, 120});
  // Taken before the first layout, so later frames can be compared with the nib's own.
  const kit::Rect nib = cell->textView()->frame();
  cell->layoutIfNeeded();
  // 0.2 s is longer than the cell's 0.1 s delay. An unchanged frame therefore means that empty
  // text is left in place, not that its move is still to come.
  fastForwardBy(0.2);
  EXPECT_EQ(cell->textView()->frame(), nib);
  cell->textView()->setText("多运动");
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  // The layout by itself moves nothing even with text; the frame changes when the delay has
  // passed.
  EXPECT_EQ(cell->textView()->frame(), nib);
  fastForwardBy(0.1);
  // The cell is 120 high and the text begins at 34, which leaves 120 - 34 = 86.
  EXPECT_EQ(cell->textView()->frame(), kit::Rect(0, 34, 304, 86));
  EXPECT_EQ(cell->textView()->layer()->borderWidth(), 1);
}

}  // namespace
