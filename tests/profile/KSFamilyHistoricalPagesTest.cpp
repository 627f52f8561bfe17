/*
 * Checks the two family history pages, from taps to the records they would send and from saved
 * records back to selected buttons. The first page is a grid of diseases by relatives with codes
 * of the form F1_disease_relative, plus F1_11 for a disease typed in; the second asks yes or no,
 * with a name for yes. Tables of cases cover the choices, and the steps after them cover toggling,
 * restoring and row heights.
 */
#include <gtest/gtest.h>

#include "profile/KSFamilyHistoricalInfoPages.h"
#include "profile_test.h"

namespace {

using Codes = std::vector<std::string>;

// Fixes the storyboard and the home class, so a test names just the page and its index: 0 for the
// grid, 1 for the other hereditary diseases.
class KSFamilyHistoricalPagesTest : public kstest::ProfileTest {
 protected:
  static constexpr const char* kStoryboard = "KSFamilyHistoricalInfoHomeVC";
  template <class Page>
  std::shared_ptr<Page> openPage(size_t index, double height = 0) {
    return openPageOf<KSFamilyHistoricalInfoHomeVC, Page>(kStoryboard, index, height);
  }
};

TEST_F(KSFamilyHistoricalPagesTest, TheGridOfDiseasesByRelatives) {
  using Page = KSFamilyHistoricalInfo_1_ViewController;
  // A tap is a row and a button numbered 100 times the relative plus the row, and the disease is
  // the row less one: {4, 104} gives F1_3_1 and {11, 311} gives F1_10_3. Row 2 is "none", disease
  // 1. Codes are expected by disease, then relative, whatever the order of taps. The closing list
  // holds 1 only in the case that leaves a relative, the fourth, without a choice.
  runCases<KSFamilyHistoricalInfoHomeVC, Page>(kStoryboard, 0,
                                               {{"father with diseases 3 and 5, the others none",
                                                 {{4, 104}, {6, 106}, {2, 202}, {2, 302}, {2, 402}},
                                                 {},
                                                 {"F1_1_2", "F1_1_3", "F1_1_4", "F1_3_1", "F1_5_1"},
                                                 {}},
                                                {"three relatives and another disease",
                                                 {{2, 102}, {2, 202}, {11, 311}},
                                                 [](Page& p) { p.otherDiseaseInputView()->setText("痛风（父亲）"); },
                                                 {"F1_1_1", "F1_1_2", "F1_10_3", "F1_11"},
                                                 {1}},
                                                {"none clears only that relative's diseases",
                                                 {{3, 103}, {3, 203}, {5, 105}, {2, 102}, {2, 302}, {2, 402}},
                                                 {},
                                                 {"F1_1_1", "F1_1_3", "F1_1_4", "F1_2_2"},
                                                 {}},
                                                {"a disease clears that relative's none",
                                                 {{2, 102}, {7, 107}, {7, 207}, {2, 302}, {2, 402}},
                                                 {},
                                                 {"F1_1_3", "F1_1_4", "F1_6_1", "F1_6_2"},
                                                 {}}});

  auto page = openPage<Page>(0);
  ASSERT_TRUE(page);
  tapOption(*page, 4, 104);
  tapOption(*page, 4, 104);
  EXPECT_FALSE(page->buttonInRow(4, 104)->isSelected()) << "diseases toggle";
  tapOption(*page, 4, 204);
  // Button 204 is relative 2 with disease 4 - 1 = 3. Being the sole record, it also shows that the
  // disease tapped twice is gone.
  EXPECT_EQ(records(*page), kit::Value::array({record("F1_3_2", "母亲-糖尿病")}));
}

TEST_F(KSFamilyHistoricalPagesTest, TheGridRestoresFromCompositeCodes) {
  // The last four codes lack a disease or a relative; they must be skipped without selecting
  // anything or upsetting the valid ones.
  saveAnswers("f1",
              kit::Value::array({record("F1_10_4", "子女-结核病"), record("F1_1_1", "父亲-无"), record("F1_11", "痛风"),
                                 record("F1_3", "?"), record("F1_", "?"), record("F1_2_", "?"), record("F", "?")}));
  auto page = openPage<KSFamilyHistoricalInfo_1_ViewController>(0, 120);
  ASSERT_TRUE(page);
  // F1_10_4 is disease 10, so row 11, and relative 4, so button 4 * 100 + 11 = 411.
  EXPECT_TRUE(page->buttonInRow(11, 411)->isSelected());
  EXPECT_TRUE(page->buttonInRow(2, 102)->isSelected());
  EXPECT_EQ(page->otherDiseaseInputView()->text(), "痛风");
  // The codes are read after scrolling a page only 120 high, so the restored choices must outlast
  // the rows' moving.
  scrollToEnd(*page);
  EXPECT_EQ(codes(*page), (Codes{"F1_1_1", "F1_10_4", "F1_11"}));
  EXPECT_EQ(page->fetchDiseaseIndexWithOptionCode("F1_10_4"), 10);
  EXPECT_EQ(page->fetchFamilyIndexWithOptionCode("F1_10_4"), 4);
  // F1_11 has no relative part, so it is the typed disease and not a disease numbered 11 in the
  // grid.
  EXPECT_EQ(page->fetchDiseaseIndexWithOptionCode("F1_11"), -1);
  EXPECT_EQ(page->fetchFamilyIndexWithOptionCode("F1_11"), -1);
  EXPECT_EQ(page->fetchFamilyIndexWithOptionCode("F1_2_"), -1);
  // The first rows are registered once the page has appeared.
  EXPECT_TRUE(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(3, 0)));
}

TEST_F(KSFamilyHistoricalPagesTest, OtherHereditaryDiseases) {
  using Page = KSFamilyHistoricalInfo_2_ViewController;
  // Here the option equals the row, without the grid's shift by one: {2, 102} gives F2_2. The
  // closing list holds 2 when nothing is chosen and also when yes has no name, although F2_2 is
  // sent in that case.
  runCases<KSFamilyHistoricalInfoHomeVC, Page>(
      kStoryboard, 1,
      {{"nothing chosen", {}, {}, {}, {2}},
       {"yes, named", {{2, 102}}, [](Page& p) { p.otherDiseaseInputView()->setText("血友病"); }, {"F2_2"}, {}},
       {"yes, unnamed, is still sent", {{2, 102}}, {}, {"F2_2"}, {2}},
       {"no", {{2, 102}, {1, 101}}, {}, {"F2_1"}, {}}});

  auto page = openPage<Page>(1);
  ASSERT_TRUE(page);
  tapOption(*page, 2, 102);
  // The row for the name is open, 60 high, only while yes is chosen; choosing no below folds it to
  // 0.
  EXPECT_EQ(rowHeight(*page, 3), 60);
  page->otherDiseaseInputView()->setText("血友病");
  EXPECT_EQ(records(*page), kit::Value::array({record("F2_2", "血友病")}));
  tapOption(*page, 1, 101);
  EXPECT_EQ(rowHeight(*page, 3), 0);
  EXPECT_FALSE(page->buttonInRow(2, 102)->isSelected());
  // The name typed earlier is no longer sent once the answer is no.
  EXPECT_EQ(records(*page), kit::Value::array({record("F2_1", "无")}));

  saveAnswers("f2", kit::Value::array({record("F2_2", "色盲")}));
  page = openPage<Page>(1);
  EXPECT_TRUE(page->buttonInRow(2, 102)->isSelected());
  // A restored yes opens the name row just as a tap does.
  EXPECT_EQ(page->fourthCellHeight(), 60);
  EXPECT_EQ(page->otherDiseaseInputView()->text(), "色盲");
}

}  // namespace
