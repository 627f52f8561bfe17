/*
 * Tests a text field filled from a picker with one wheel over a list of strings, and checks that
 * the toolbar buttons of three picker fields stay visible in the application's colours. The first
 * fixture shows one field in the driver's window; a test gives it a list, may attach a recording
 * block, opens it by making it first responder and turns the wheel with userSelectRow. The block
 * has to be attached before opening, because opening fills in and reports a choice only when there
 * is one. The second fixture reads toolbars of fields that are never put in a window.
 */
#include "ui/PickerTextField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/views/button.h"
#include "kit/views/keyboard.h"
#include "kit_test.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/NumericalInputTextField.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

// The valid rows are 0 to 2, so 3 and -1 below are the nearest ones outside.
const std::vector<std::string> kPeriods = {"空腹", "餐后两小时", "随机"};

class PickerTextFieldTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    field = PickerTextField::initWithFrame({60, 100, 200, 36});
    field->setBorderStyle(kit::TextBorderStyle::Line);
    ui.window().setBackgroundColor(kit::Color::whiteColor());
    ui.window().addSubview(field);
  }
  // Appends each report in order, so a test can compare what was reported and how often. Tests
  // that leave it out check the field without a block.
  void listen() {
    field->setDidSelectedResult([this](const std::string& text, long row) { results.emplace_back(text, row); });
  }
  kstest::UIDriver ui;
  std::shared_ptr<PickerTextField> field;
  std::vector<std::pair<std::string, long>> results;
};

TEST_F(PickerTextFieldTest, NewFieldHasNoChoice) {
  EXPECT_EQ(field->currentSeletedIndex(), -1);
  EXPECT_EQ(field->textAlignment(), kit::TextAlignment::Center);
  EXPECT_TRUE(field->adjustsFontSizeToFitWidth());
  EXPECT_EQ(field->minimumFontSize(), 10);
}

// With a block attached, opening alone counts as choosing row 0: the text is filled, the index
// goes from -1 to 0 and one report is made without a turn of the wheel.
TEST_F(PickerTextFieldTest, OpeningFillsTheFirstRowAndReportsIt) {
  field->setDataSource(kPeriods);
  listen();
  std::vector<const kit::Object*> posted;
  // No sender is named, so comparing the list with the field alone also shows that no other object
  // posted and that the field posted once.
  auto token = kit::NotificationCenter::defaultCenter()->addObserverForName(
      kPickerViewTextFieldDidBecomeFirstResponderNotification, nullptr,
      [&](const kit::Notification& n) { posted.push_back(n.object.get()); });
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(posted, std::vector<const kit::Object*>{field.get()});
  EXPECT_EQ(field->text(), "空腹");
  EXPECT_EQ(results, (std::vector<std::pair<std::string, long>>{{"空腹", 0}}));
  EXPECT_EQ(field->currentSeletedIndex(), 0);
  // The observer writes to the local vector by reference and must be gone before that vector is.
  kit::NotificationCenter::defaultCenter()->removeObserver(token);
}

// Closing keeps the index, so the second opening reports row 2 and does not fall back to row 0 as
// a first opening does.
TEST_F(PickerTextFieldTest, ReopeningReportsTheLastChoice) {
  field->setDataSource(kPeriods);
  listen();
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(field->inputPickerView()->userSelectRow(2, 0));
  EXPECT_EQ(field->text(), "随机");
  field->accessoryToolbarView()->items()[1]->performAction();  // "完成"
  EXPECT_FALSE(field->isFirstResponder());
  results.clear();
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(results, (std::vector<std::pair<std::string, long>>{{"随机", 2}}));
  EXPECT_EQ(field->currentSeletedIndex(), 2);
}

TEST_F(PickerTextFieldTest, WithoutABlockOpeningWritesNothingButTurningDoes) {
  field->setDataSource(kPeriods);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(field->text(), "");
  ASSERT_TRUE(field->inputPickerView()->userSelectRow(1, 0));
  EXPECT_EQ(field->text(), "餐后两小时");
  EXPECT_EQ(field->currentSeletedIndex(), 1);
}

// With no row 0 to fill in, opening an empty list reports nothing. Rows outside the list change
// neither results nor index, and questions about a missing row or a second wheel are answered with
// an empty title or 0 rows.
TEST_F(PickerTextFieldTest, EmptyListAndRowsOutsideIt) {
  listen();
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(field->inputPickerView()->numberOfRowsInComponent(0), 0);

  // The field is still open: a list that arrives late selects nothing by itself.
  field->setDataSource(kPeriods);
  field->didSelectedAtRow(3);
  field->didSelectedAtRow(-1);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(field->currentSeletedIndex(), -1);
  auto& picker = *field->inputPickerView();
  EXPECT_EQ(field->titleForRow(picker, 7, 0), "");
  EXPECT_EQ(field->titleForRow(picker, 0, 1), "");
  EXPECT_EQ(field->numberOfRowsInComponent(picker, 1), 0);
}

TEST_F(PickerTextFieldTest, NoEditMenu) {
  field->setDataSource(kPeriods);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_FALSE(field->showEditMenu());
  EXPECT_FALSE(kit::MenuController::sharedMenuController()->isMenuVisible());
}

TEST_F(PickerTextFieldTest, LooksLikeTheChosenPeriodOverItsWheel) {
  field->setDataSource(kPeriods);
  listen();
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(field->inputPickerView()->userSelectRow(1, 0));
  ui.advance(0.5);
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/picker_text_field.png", {16, 60}));
}

// In the application's look (white bar buttons on white toolbars) every
// picker's 完成 and 取消 still stand out from their bar.
class PickerToolbarTest : public kstest::KitTest {};

TEST_F(PickerToolbarTest, TheDoneAndCancelButtonsOfEveryPickerStandOutFromTheirBar) {
  // Set before the fields are made, so that their toolbars are built under the white appearance.
  kit::BarButtonItem::appearance().tintColor = kit::Color::whiteColor();
  kit::Toolbar::appearance().barTintColor = kit::Color::whiteColor();
  struct Case {
    const char* name;
    kit::ToolbarPtr bar;
  } cases[] = {
      {"PickerTextField", PickerTextField::initWithFrame({})->accessoryToolbarView()},
      {"KSDateTimePickTextField",
       KSDateTimePickTextField::initWithFrame({}, kit::DatePickerMode::DateAndTime, {}, {})->accessoryToolbarView()},
      {"NumericalInputTextField", NumericalInputTextField::initWithFrame({})->accessoryToolbarView()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::Color bar = c.bar->barTintColor().value_or(kit::Color::whiteColor());
    int buttons = 0;
    for (const auto& item : c.bar->items()) {
      if (item->title() != "完成" && item->title() != "取消") continue;
      // The colour is read from a button inside the item, so an item with only a title and a tint
      // fails here.
      auto button = std::dynamic_pointer_cast<kit::Button>(item->view());
      ASSERT_TRUE(button);
      const kit::Color title = button->currentTitleColor();
      // The largest difference of the three colour channels counts. On a white bar a pure green
      // title gives 1, while a light grey of 0.8 gives 0.2 and fails.
      const double difference = std::max({std::abs(title.red() - bar.red()), std::abs(title.green() - bar.green()),
                                          std::abs(title.blue() - bar.blue())});
      EXPECT_GT(difference, 0.5) << item->title();
      ++buttons;
    }
    // Without this, a bar lacking both titles would pass with nothing checked.
    EXPECT_GE(buttons, 1);
  }
}

}  // namespace
