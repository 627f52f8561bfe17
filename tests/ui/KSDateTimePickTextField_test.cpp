#include "ui/KSDateTimePickTextField.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/keyboard.h"
#include "kit_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Date;

class KSDateTimePickTextFieldTest : public kstest::KitTest {
 protected:
  Date at(int y, int mo, int d, int h, int mi, int s = 0) { return kit::Calendar().date(y, mo, d, h, mi, s); }
  // A field in the window whose result block records each call.
  std::shared_ptr<KSDateTimePickTextField> makeField(KSDateTimePickTextField::TimeFormatterBlock format) {
    auto field = KSDateTimePickTextField::initWithFrame(
        {60, 100, 200, 36}, kit::DatePickerMode::DateAndTime, std::move(format),
        [this](Date d, const std::string& text) { results.emplace_back(d, text); });
    ui.window().addSubview(field);
    return field;
  }
  static void withSeconds(kit::DateFormatter& f) { f.setDateFormat("yyyy-MM-dd HH:mm:ss"); }
  kstest::UIDriver ui;
  std::vector<std::pair<Date, std::string>> results;
};

TEST_F(KSDateTimePickTextFieldTest, ShowsTodayFromTheStartWithoutCallingTheBlock) {
  auto field = makeField(nullptr);
  EXPECT_EQ(field->text(), "2015-03-08");
  EXPECT_TRUE(results.empty());
  // The look of a field made in code.
  EXPECT_EQ(field->textAlignment(), kit::TextAlignment::Center);
  EXPECT_EQ(field->font(), kit::Font::boldSystemFontOfSize(14));
  EXPECT_EQ(field->textColor(), kit::Color::white(75 / 255.0, 1));
  EXPECT_DOUBLE_EQ(field->layer()->borderWidth(), 1);
  EXPECT_EQ(field->layer()->borderColor(), kit::Color::white(176 / 255.0, 1));
  EXPECT_TRUE(field->adjustsFontSizeToFitWidth());
  EXPECT_EQ(field->pickerMode(), kit::DatePickerMode::DateAndTime);
}

// The first text is the minute of the picker's first moment plus the
// clock's second-of-minute at the time of writing: the moment the field was
// made, never a time ahead of the clock.
TEST_F(KSDateTimePickTextFieldTest, SecondsRule) {
  struct Case {
    const char* name;
    int madeAtSecond;
    const char* text;
  };
  const Case cases[] = {
      {"on the minute", 0, "2015-03-08 10:00:00"},
      {"at 10:00:30", 30, "2015-03-08 10:00:30"},
      {"at 10:00:59", 59, "2015-03-08 10:00:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock().set(at(2015, 3, 8, 10, 0, c.madeAtSecond).timeIntervalSince1970() + 0.75);
    auto field = makeField(withSeconds);
    EXPECT_EQ(field->text(), c.text);
  }
}

// A picked moment that holds seconds of its own (the picker made at 22:51:44)
// keeps its minute; the seconds shown are the clock's when the wheel turns.
TEST_F(KSDateTimePickTextFieldTest, APickedMomentWithSecondsIsNotCountedTwice) {
  clock().set(at(2015, 3, 8, 22, 51, 44).timeIntervalSince1970());
  auto field = makeField(withSeconds);
  EXPECT_EQ(field->text(), "2015-03-08 22:51:44");
  clock().set(at(2015, 3, 8, 22, 51, 50).timeIntervalSince1970());
  ASSERT_TRUE(field->inputPickerView()->pickerView()->userSelectRow(6, 2));  // day 7
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].second, "2015-03-07 22:51:50");
  EXPECT_EQ(field->text(), results[0].second);
}

TEST_F(KSDateTimePickTextFieldTest, EachTurnWritesTheTextAndTellsTheOwner) {
  auto field = makeField(withSeconds);
  auto wheels = field->inputPickerView()->pickerView();
  clock().set(at(2015, 3, 8, 10, 0, 20).timeIntervalSince1970());
  ASSERT_TRUE(wheels->userSelectRow(6, 2));  // day 7
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, at(2015, 3, 7, 10, 0));  // without the added seconds
  EXPECT_EQ(results[0].second, "2015-03-07 10:00:20");
  EXPECT_EQ(field->text(), results[0].second);

  ASSERT_TRUE(wheels->userSelectRow(8, 3));  // 08 h
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].second, "2015-03-07 08:00:20");
}

TEST_F(KSDateTimePickTextFieldTest, CannotPassTheMomentThePickerWasMade) {
  auto field = makeField(withSeconds);
  auto picker = field->inputPickerView();
  EXPECT_EQ(picker->maximumDate(), at(2015, 3, 8, 10, 0));
  fastForwardBy(600);
  ASSERT_TRUE(picker->pickerView()->userSelectRow(5, 4));  // 10:05
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().first, at(2015, 3, 8, 10, 0));
}

// Opened three minutes after it was shown: the wheels start from the time
// shown, reach the moment it opened, and a turn never sets an earlier time
// than the one picked.
TEST_F(KSDateTimePickTextFieldTest, OpenedLaterItStartsFromTheShownTimeAndReachesNow) {
  ui.window().setBackgroundColor(kit::Color::whiteColor());
  auto field = makeField(withSeconds);
  ASSERT_EQ(field->text(), "2015-03-08 10:00:00");
  fastForwardBy(180);
  const Date opened = Date::now();
  ASSERT_TRUE(field->becomeFirstResponder());
  ui.advance(0.5);
  auto picker = field->inputPickerView();
  EXPECT_EQ(field->text(), "2015-03-08 10:00:00");
  EXPECT_EQ(picker->maximumDate(), opened);
  EXPECT_EQ(picker->pickerView()->selectedRowInComponent(4), 0);  // minute 00
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/date_time_pick_field_opened_later.png", {16, 60}));

  ASSERT_TRUE(picker->pickerView()->userSelectRow(2, 4));  // 10:02
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].first, at(2015, 3, 8, 10, 2));
  EXPECT_EQ(field->text(), "2015-03-08 10:02:00");
  ASSERT_TRUE(picker->pickerView()->userSelectRow(5, 4));  // 10:05, past the opening
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].first, opened);
  EXPECT_EQ(field->text(), "2015-03-08 10:03:00");
}

// The first text is the time the field is shown, not the time it was made;
// a text written since stays.
TEST_F(KSDateTimePickTextFieldTest, TheFirstTextIsTheTimeTheFieldIsShown) {
  auto field = KSDateTimePickTextField::initWithFrame(
      {60, 100, 200, 36}, kit::DatePickerMode::DateAndTime, withSeconds,
      [this](Date d, const std::string& text) { results.emplace_back(d, text); });
  EXPECT_EQ(field->text(), "2015-03-08 10:00:00");
  fastForwardBy(90);
  ui.window().addSubview(field);
  EXPECT_EQ(field->text(), "2015-03-08 10:01:30");
  EXPECT_TRUE(results.empty());
  field->removeFromSuperview();
  fastForwardBy(60);
  ui.window().addSubview(field);
  EXPECT_EQ(field->text(), "2015-03-08 10:02:30");

  ASSERT_TRUE(field->inputPickerView()->pickerView()->userSelectRow(1, 4));  // 10:01
  const std::string picked = field->text();
  field->removeFromSuperview();
  fastForwardBy(60);
  ui.window().addSubview(field);
  EXPECT_EQ(field->text(), picked);
  field->setText("2015-03-08 09:00:00");
  field->removeFromSuperview();
  ui.window().addSubview(field);
  EXPECT_EQ(field->text(), "2015-03-08 09:00:00");
}

TEST_F(KSDateTimePickTextFieldTest, FieldFromALayoutFileHasTheLookOnly) {
  auto field = KSDateTimePickTextField::initWithCoder({0, 0, 200, 36});
  field->setText("请选择日期");
  EXPECT_EQ(field->font(), kit::Font::boldSystemFontOfSize(14));
  EXPECT_FALSE(field->adjustsFontSizeToFitWidth());
  EXPECT_EQ(field->text(), "请选择日期");
  // The profile editor's way: blocks and a date mode, then the picker fills the text.
  field->setTimeFormatterBlock([](kit::DateFormatter& f) { f.setDateFormat("yyyy-MM-dd"); });
  field->setPickerMode(kit::DatePickerMode::Date);
  EXPECT_EQ(field->text(), "2015-03-08");
  EXPECT_EQ(field->inputPickerView()->datePickerMode(), kit::DatePickerMode::Date);
}

TEST_F(KSDateTimePickTextFieldTest, BecomingFirstResponderPostsOnceBeforeThePickerShows) {
  auto field = KSDateTimePickTextField::initWithCoder({60, 100, 200, 36});
  ui.window().addSubview(field);
  std::vector<bool> pickerShownWhenPosted;
  auto token = kit::NotificationCenter::defaultCenter()->addObserverForName(
      kDateTimePickerDidBecomeFirstResponderNotification, field.get(),
      [&](const kit::Notification&) { pickerShownWhenPosted.push_back(kit::Keyboard::shared()->isVisible()); });
  ASSERT_TRUE(field->becomeFirstResponder());
  ui.advance(0.5);
  EXPECT_EQ(pickerShownWhenPosted, std::vector<bool>{false});
  EXPECT_TRUE(field->inputPickerView()->isDescendantOfView(kit::Keyboard::shared()->hostView().get()));
  EXPECT_EQ(field->text(), "2015-03-08");  // the picker made as it showed wrote the text
  EXPECT_FALSE(field->showEditMenu());

  // "完成" ends editing.
  auto bar = field->accessoryToolbarView();
  EXPECT_EQ(bar->frame().size, (kit::Size{320, 40}));
  ASSERT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(bar->items()[1]->title(), "完成");
  bar->items()[1]->performAction();
  EXPECT_FALSE(field->isFirstResponder());
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(pickerShownWhenPosted.size(), 2u);
  kit::NotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(KSDateTimePickTextFieldTest, LooksLikeACentredGreyDateOverThePicker) {
  ui.window().setBackgroundColor(kit::Color::whiteColor());
  auto field = makeField(withSeconds);
  ASSERT_TRUE(field->becomeFirstResponder());
  ui.advance(0.5);
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/date_time_pick_field.png", {16, 60}));
}

}  // namespace
