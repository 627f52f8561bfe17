/*
 * Checks a text field whose input is a date picker: what it shows when opened, what its cancel and
 * finish buttons do, and the notification it sends. The fixture puts one field in a window and
 * drives it with taps under a test clock. The first opening fixes the picker and its minimum date,
 * and later openings reuse both, so the order of clock changes and taps decides what a test sees.
 */
#include <gtest/gtest.h>

#include "kit/foundation/date_formatter.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/keyboard.h"
#include "reminders/KSRemindTimePickTextField.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using kit::Date;

class KSRemindTimePickTextFieldTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    field = std::make_shared<KSRemindTimePickTextField>(kit::Rect{60, 100, 200, 34});
    field->setPickerMode(kit::DatePickerMode::DateAndTime);
    window->addSubview(field);
    ui = std::make_unique<kstest::UIDriver>(window);
  }
  void TearDown() override {
    // One test registers the fixture as an observer. Removing it here also covers a test that an
    // ASSERT ended early, whose callback would still refer to that test's local variables.
    kit::NotificationCenter::defaultCenter()->removeObserver(this);
    ui.reset();
    field.reset();
    WindowTest::TearDown();
  }
  static std::string text(Date d) { return kit::wireDateText(d, "yyyy-MM-dd HH:mm"); }

  std::shared_ptr<KSRemindTimePickTextField> field;
  std::unique_ptr<kstest::UIDriver> ui;
};

TEST_F(KSRemindTimePickTextFieldTest, TheFirstTapShowsNowWhateverTheFieldHeld) {
  EXPECT_DOUBLE_EQ(field->font().pointSize(), 17);
  EXPECT_EQ(field->textAlignment(), kit::TextAlignment::Center);
  field->setText("2030-03-08 07:30");
  field->setPickedDate(Date(1899156600.0));
  ASSERT_TRUE(ui->tap(field));
  // Both the text and the date set from outside give way to the current moment at the first tap.
  EXPECT_EQ(field->text(), "2015-03-08 10:00");
  EXPECT_EQ(field->pickedDate(), Date::now());
  EXPECT_EQ(field->inputPickerView()->datePickerMode(), kit::DatePickerMode::DateAndTime);
  EXPECT_TRUE(kit::Keyboard::shared()->isVisible());
}

TEST_F(KSRemindTimePickTextFieldTest, TheMinimumStaysTheFirstOpeningAndCancelKeepsTheTurnedValue) {
  clock().set(kstest::kDefaultStart - 7 * 86400);  // 2015-03-01 10:00
  ASSERT_TRUE(ui->tap(field));
  auto picker = field->inputPickerView();
  // Turned to 8:30 on 2 March 2015.
  picker->setDate(Date(kstest::kDefaultStart - 6 * 86400 - 5400));
  // Sends the event a user's turn would send, so that the field takes the new date. The date is
  // 2015-03-08 10:00 less six days, which is 2 March 10:00, less 5400 seconds, which is 08:30.
  picker->sendActionsForControlEvents(kit::ControlEventValueChanged);
  EXPECT_EQ(field->text(), "2015-03-02 08:30");
  EXPECT_EQ(field->text().size(), 16u);

  int cancels = 0;
  field->setCancelBarButtonAction([&] { ++cancels; });
  ASSERT_TRUE(ui->tapText("取消"));
  ui->advance(1);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(cancels, 1);
  // Cancel closes the picker and runs its action but does not roll back: each turn is written to
  // the field at once.
  EXPECT_EQ(field->text(), "2015-03-02 08:30");
  EXPECT_EQ(text(*field->pickedDate()), "2015-03-02 08:30");

  // A week later the field opens again with the same picker and minimum.
  clock().set(kstest::kDefaultStart);
  ASSERT_TRUE(ui->tap(field));
  EXPECT_EQ(field->inputPickerView(), picker);
  // The minimum is still 1 March 10:00 although the clock now says 8 March, so the field can hold
  // a moment that has already passed. A caller that needs a future time must check it itself.
  EXPECT_EQ(picker->minimumDate(), Date(kstest::kDefaultStart - 7 * 86400));
  EXPECT_EQ(field->text(), "2015-03-02 08:30");  // not taken again
  std::optional<Date> finished;
  field->setFinishBarButtonAction([&](std::optional<Date> d) { finished = d; });
  ASSERT_TRUE(ui->tapText("完成"));
  EXPECT_EQ(finished, field->pickedDate());
}

TEST_F(KSRemindTimePickTextFieldTest, NoEditMenuAndTheNotificationComesOnceBeforeThePicker) {
  std::vector<bool> pickerUp;
  std::vector<std::shared_ptr<kit::Object>> sent;
  kit::NotificationCenter::defaultCenter()->addObserver(
      this, kDateTimePickerDidBecomeFirstResponderNotification, nullptr, [&](const kit::Notification& n) {
        // The notification's object is empty; the field travels in the user objects under "self".
        EXPECT_FALSE(n.object);
        auto it = n.userObjects.find("self");
        sent.push_back(it == n.userObjects.end() ? nullptr : it->second);
        // Noted inside the callback, because by the time the tap returns the keyboard is up in any
        // case.
        pickerUp.push_back(kit::Keyboard::shared()->isVisible());
      });
  ASSERT_TRUE(ui->tap(field));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], field);
  EXPECT_EQ(pickerUp, std::vector<bool>{false});
  EXPECT_FALSE(field->showEditMenu());
  EXPECT_FALSE(kit::MenuController::sharedMenuController()->isMenuVisible());
  ASSERT_TRUE(ui->tapText("完成"));
  ASSERT_TRUE(ui->tap(field));
  // One notification for each opening, not one for the field's whole life.
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
