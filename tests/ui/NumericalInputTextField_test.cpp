#include "ui/NumericalInputTextField.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/notification_center.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_input.h"
#include "kit_test.h"
#include "ui/desktop_keys.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Value;

Value digits(int count = 10) {
  Value column = Value::array();
  for (int d = 0; d < count; ++d) column.push_back(std::to_string(d));
  return column;
}

Value wheels(int integral, int fractional) {
  Value dict = Value::object();
  Value i = Value::array(), f = Value::array();
  for (int n = 0; n < integral; ++n) i.push_back(digits());
  for (int n = 0; n < fractional; ++n) f.push_back(digits());
  dict[kIntegralPartDataSource] = i;
  dict[kFractionalPartDataSource] = f;
  return dict;
}

class NumericalInputTextFieldTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    field = NumericalInputTextField::initWithFrame({60, 100, 200, 40});
    field->setBorderStyle(kit::TextBorderStyle::Line);
    ui.window().setBackgroundColor(kit::Color::whiteColor());
    ui.window().addSubview(field);
  }
  void turn(long component, long row) { ASSERT_TRUE(field->inputPickerView()->userSelectRow(row, component)); }
  kstest::UIDriver ui;
  std::shared_ptr<NumericalInputTextField> field;
};

TEST_F(NumericalInputTextFieldTest, ComposesTheValueFromEveryWheel) {
  struct Turn {
    long component, row;
  };
  struct Case {
    const char* name;
    int integral, fractional;
    std::vector<Turn> turns;
    const char* text;
    double number;
  };
  const Case cases[] = {
      {"120.5", 3, 1, {{0, 1}, {1, 2}, {2, 0}, {4, 5}}, "120.5", 120.5},
      {"only the last integral wheel", 3, 1, {{2, 8}}, "8.0", 8.0},
      {"no leading zero", 3, 0, {{0, 0}, {1, 9}, {2, 8}}, "98", 98},
      {"below one keeps an integer digit", 3, 1, {{4, 5}}, "0.5", 0.5},
      {"only the point wheel", 3, 1, {{3, 0}}, "0.0", 0},
      {"whole number", 3, 0, {{0, 1}, {1, 2}, {2, 0}}, "120", 120},
      {"two fraction digits", 2, 2, {{0, 3}, {1, 6}, {3, 2}, {4, 5}}, "36.25", 36.25},
      {"a later turn recomposes", 3, 1, {{0, 1}, {1, 2}, {2, 0}, {4, 5}, {0, 0}}, "20.5", 20.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field = NumericalInputTextField::initWithFrame({0, 0, 200, 40});
    field->setDataSourceDict(wheels(c.integral, c.fractional));
    EXPECT_FALSE(field->currentPickedNumber());
    for (auto t : c.turns) turn(t.component, t.row);
    EXPECT_EQ(field->text(), c.text);
    ASSERT_TRUE(field->currentPickedNumber());
    EXPECT_DOUBLE_EQ(*field->currentPickedNumber(), c.number);
  }
}

TEST_F(NumericalInputTextFieldTest, PointAndNoGroupingWhateverTheLocale) {
  std::string saved = kit::Calendar::systemLocaleIdentifier();
  kit::Calendar::setSystemLocale("de_DE");
  field->setDataSourceDict(wheels(4, 1));
  for (long c = 0; c < 4; ++c) turn(c, c + 1);
  turn(5, 5);
  EXPECT_EQ(field->text(), "1234.5");
  kit::Calendar::setSystemLocale(saved);
  EXPECT_EQ(NumericalInputTextField::formatValue(1234567.25, 2), "1234567.25");
}

TEST_F(NumericalInputTextFieldTest, WheelsAndTheirWidths) {
  ui.window().makeKeyAndVisible();
  Value dict = wheels(2, 1);
  dict[kIntegralPartDataSource][0] = digits(4);  // a hundreds wheel "0" to "3"
  field->setDataSourceDict(dict);
  auto picker = field->inputPickerView();
  ASSERT_EQ(picker->numberOfComponents(), 4);
  EXPECT_EQ(picker->numberOfRowsInComponent(0), 4);
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 10);
  EXPECT_EQ(picker->numberOfRowsInComponent(2), 1);
  EXPECT_EQ(picker->numberOfRowsInComponent(3), 10);
  // (window width 320 - 35) / 3 digit wheels; the point wheel 10.
  EXPECT_DOUBLE_EQ(field->widthForComponent(*picker, 0), 95);
  EXPECT_DOUBLE_EQ(field->widthForComponent(*picker, 2), 10);
  EXPECT_DOUBLE_EQ(field->widthForComponent(*picker, 3), 95);
  auto point = std::dynamic_pointer_cast<kit::Label>(field->viewForRow(*picker, 0, 2, nullptr));
  ASSERT_TRUE(point);
  EXPECT_EQ(point->text(), ".");
  EXPECT_EQ(point->font().pointSize(), 30);
  EXPECT_FALSE(picker->showsSelectionIndicator());
  // Rows outside a wheel read as nothing.
  auto outside = std::dynamic_pointer_cast<kit::Label>(field->viewForRow(*picker, 12, 0, nullptr));
  EXPECT_EQ(outside->text(), "");

  // Without fractional wheels there is no point wheel.
  field->setDataSourceDict(wheels(3, 0));
  EXPECT_EQ(field->inputPickerView()->numberOfComponents(), 3);
}

TEST_F(NumericalInputTextFieldTest, PickerAndToolbarReplaceTheKeyboardAndTheMenuNeverShows) {
  field->setDataSourceDict(wheels(3, 1));
  field->setInputTitle("收缩压");
  std::vector<const kit::Object*> posted;
  auto token = kit::NotificationCenter::defaultCenter()->addObserverForName(
      kNumericalPickerDidBecomeFirstResponderNotification, nullptr,
      [&](const kit::Notification& n) { posted.push_back(n.object.get()); });
  ASSERT_TRUE(field->becomeFirstResponder());
  ui.advance(0.5);
  EXPECT_EQ(posted, std::vector<const kit::Object*>{field.get()});
  auto keyboard = kit::Keyboard::shared();
  EXPECT_TRUE(keyboard->isVisible());
  EXPECT_TRUE(field->inputPickerView()->isDescendantOfView(keyboard->hostView().get()));
  auto bar = field->accessoryToolbarView();
  EXPECT_EQ(bar->frame().size, (kit::Size{320, 40}));
  ASSERT_EQ(bar->items().size(), 5u);
  EXPECT_EQ(bar->items()[0]->title(), "取消");
  EXPECT_EQ(bar->items()[4]->title(), "完成");
  EXPECT_EQ(bar->items()[0]->tintColor(), kit::Color::rgba(0, 83 / 255.0, 2 / 255.0, 1));
  EXPECT_EQ(field->titleLabel()->text(), "收缩压");

  EXPECT_FALSE(field->showEditMenu());
  EXPECT_FALSE(kit::MenuController::sharedMenuController()->isMenuVisible());
  EXPECT_FALSE(field->canPerformAction(kit::EditAction::Paste, nullptr));
  kit::NotificationCenter::defaultCenter()->removeObserver(token);

  // 120.5 on the wheels: each wheel shows its pick in black in the middle,
  // the rows above and below it greyed.
  turn(0, 1);
  turn(1, 2);
  turn(2, 0);
  turn(4, 5);
  ui.advance(0.1);
  EXPECT_EQ(field->text(), "120.5");
  auto picker = field->inputPickerView();
  picker->layoutIfNeeded();
  for (long row : {4L, 5L, 6L}) {
    auto label = std::dynamic_pointer_cast<kit::Label>(picker->viewForRow(row, 4));
    ASSERT_TRUE(label) << row;
    EXPECT_EQ(label->textColor(), row == 5 ? kit::Color::blackColor() : kit::Color::white(0.6)) << row;
  }
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/numerical_input_field.png", {16, 60}));
}

TEST_F(NumericalInputTextFieldTest, CancelAndDoneOnlyDifferInTheirBlock) {
  field->setDataSourceDict(wheels(2, 1));
  int cancels = 0;
  std::vector<std::optional<double>> finished;
  field->setCancelBarButtonAction([&] { ++cancels; });
  field->setFinishBarButtonAction([&](std::optional<double> n) { finished.push_back(n); });

  ASSERT_TRUE(field->becomeFirstResponder());
  turn(0, 3);
  turn(1, 6);
  field->accessoryToolbarView()->items()[0]->performAction();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(field->text(), "36.0");  // cancel does not undo a selection

  ASSERT_TRUE(field->becomeFirstResponder());
  turn(3, 6);  // the earlier picks still count
  field->accessoryToolbarView()->items()[4]->performAction();
  EXPECT_FALSE(field->isFirstResponder());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_DOUBLE_EQ(finished[0].value_or(-1), 36.6);
  EXPECT_EQ(field->text(), "36.6");
}

TEST_F(NumericalInputTextFieldTest, NewDictionaryReloadsTheSameOneDoesNot) {
  field->setDataSourceDict(wheels(2, 1));
  turn(0, 5);
  EXPECT_EQ(field->text(), "50.0");
  field->setDataSourceDict(wheels(2, 1));  // equal: nothing changes
  turn(1, 1);
  EXPECT_EQ(field->text(), "51.0");
  field->setDataSourceDict(wheels(3, 0));  // new wheels, new picks
  EXPECT_EQ(field->inputPickerView()->numberOfComponents(), 3);
  turn(2, 7);
  EXPECT_EQ(field->text(), "7");
}

// Typed on the desktop's keyboard, a value turns the wheels as if picked:
// the same picture as the wheels turned to 120.5 by hand.
TEST_F(NumericalInputTextFieldTest, TypedDigitsTurnTheWheels) {
  field->setDataSourceDict(wheels(3, 1));
  field->setInputTitle("收缩压");
  ASSERT_TRUE(ui.typeText(field, "120.5"));
  ui.advance(0.5);
  EXPECT_EQ(field->text(), "120.5");
  ASSERT_TRUE(field->currentPickedNumber());
  EXPECT_DOUBLE_EQ(*field->currentPickedNumber(), 120.5);
  auto picker = field->inputPickerView();
  EXPECT_EQ((std::vector<long>{picker->selectedRowInComponent(0), picker->selectedRowInComponent(1),
                               picker->selectedRowInComponent(2), picker->selectedRowInComponent(4)}),
            (std::vector<long>{1, 2, 0, 5}));
  picker->layoutIfNeeded();
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/numerical_input_field.png", {16, 60}));

  // A later turn recomposes from what was typed.
  turn(0, 0);
  EXPECT_EQ(field->text(), "20.5");
  // Backspace to nothing: every wheel back at 0, no number.
  for (int n = 0; n < 4; ++n) field->deleteBackward();
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(field->currentPickedNumber());
  for (long c : {0L, 1L, 2L, 4L}) EXPECT_EQ(picker->selectedRowInComponent(c), 0) << c;
}

// A typed number is taken whole, never cut to the wheels: the owner's range
// check answers for one they cannot hold. The wheels turn only to what they
// can show; what is no number is refused.
TEST_F(NumericalInputTextFieldTest, TypingTakesNumbersWhole) {
  struct Case {
    const char* typed;
    const char* text;  // what the field holds after typing
    long hundreds;     // the first wheel's row
    std::optional<double> number;
  };
  const Case cases[] = {
      {"8", "8", 0, 8},
      {"36.", "36.", 0, 36},
      {"250", "250", 2, 250},
      {"0250", "250", 2, 250},  // zeros before the first digit go
      {"350", "350", 0, 350},   // the hundreds wheel holds 0 to 2
      {"2500", "2500", 2, 2500},
      {"36.55", "36.55", 0, 36.55},
      {"3a", "3", 0, 3},
      {"1.2.", "1.2", 0, 1.2},
      {"-5", "-5", 0, -5},
      {"5-", "5", 0, 5},
      {"-", "-", 0, std::nullopt},
  };
  Value dict = wheels(3, 1);
  dict[kIntegralPartDataSource][0] = digits(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field->resignFirstResponder();
    field = NumericalInputTextField::initWithFrame({60, 100, 200, 40});
    ui.window().addSubview(field);
    field->setDataSourceDict(dict);
    ASSERT_TRUE(field->becomeFirstResponder());
    for (char ch : std::string(c.typed)) field->insertText(std::string(1, ch));
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->inputPickerView()->selectedRowInComponent(0), c.hundreds);
    EXPECT_EQ(field->currentPickedNumber(), c.number);
  }
}

// What a member types is read as the number meant: a comma is the decimal
// mark, full-width digits and marks are their ASCII forms; what is no part
// of a number is refused with a word and changes nothing; closed, the field
// holds the number in plain form.
TEST_F(NumericalInputTextFieldTest, TypedTextIsReadAsTheNumberMeantOrRefusedAloud) {
  struct Case {
    std::vector<std::string> keys;  // one insertion each: a key, or a paste
    const char* shown;              // while editing
    const char* closed;             // once editing ended
    std::vector<std::string> refusals;
  };
  const std::string letter = NumericalInputTextField::kNotANumberWords;
  const std::string point = NumericalInputTextField::kSecondPointWords;
  const Case cases[] = {
      {{"2", ",", "5"}, "2.5", "2.5", {}},
      {{"2", "，", "5"}, "2.5", "2.5", {}},
      {{"２", ".", "５"}, "2.5", "2.5", {}},
      {{"３６。５"}, "36.5", "36.5", {}},
      {{"－", "3"}, "-3", "-3", {}},
      {{"0", "3", "6", ".", "5"}, "36.5", "36.5", {}},
      {{"00.5"}, "0.5", "0.5", {}},
      {{".", "5"}, ".5", "0.5", {}},
      {{"36", "."}, "36.", "36", {}},
      {{"-"}, "-", "", {}},
      {{"36.555"}, "36.555", "36.555", {}},
      {{"1", "e", "2"}, "12", "12", {letter}},
      {{"1", ".", "2", ","}, "1.2", "1.2", {point}},
      {{"36.5a"}, "", "", {letter}},
      {{"3", " ", "6"}, "36", "36", {letter}},
      {{"+", "3"}, "3", "3", {letter}},
      {{}, "", "", {}},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const auto& key : c.keys) typed += key + "|";
    SCOPED_TRACE(typed);
    field->resignFirstResponder();
    field = NumericalInputTextField::initWithFrame({60, 100, 200, 40});
    ui.window().addSubview(field);
    field->setDataSourceDict(wheels(2, 1));
    std::vector<std::string> refusals;
    field->setRefusalAction([&](const std::string& words) { refusals.push_back(words); });
    ASSERT_TRUE(field->becomeFirstResponder());
    for (const auto& key : c.keys) field->insertText(key);
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_EQ(refusals, c.refusals);
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), c.closed);
  }
}

// Ctrl+A at the desktop keyboard selects the whole text, so the next number
// typed replaces it rather than running on after it.
TEST_F(NumericalInputTextFieldTest, ControlASelectsAllSoTypingReplaces) {
  kstest::DesktopKeys keys;
  ui.window().makeKeyAndVisible();  // the keys go to the key window's field
  field->setDataSourceDict(wheels(2, 1));
  ASSERT_TRUE(field->becomeFirstResponder());
  keys.text("36.5");
  keys.key(SDLK_END);
  keys.text("5");
  EXPECT_EQ(field->text(), "36.55");
  keys.key(SDLK_a);  // without Ctrl: no selection change
  EXPECT_EQ(field->selectedRange(), (kit::Range{5, 0}));
  keys.key(SDLK_a, KMOD_LCTRL);
  EXPECT_EQ(field->selectedRange(), (kit::Range{0, 5}));
  keys.text("39.5");
  EXPECT_EQ(field->text(), "39.5");
}

TEST_F(NumericalInputTextFieldTest, TypingIntoAFilledFieldReplacesItsNumber) {
  field->setDataSourceDict(wheels(2, 1));
  ASSERT_TRUE(ui.typeText(field, "36.5"));
  field->resignFirstResponder();
  ASSERT_TRUE(field->becomeFirstResponder());
  for (char ch : std::string("38.2")) field->insertText(std::string(1, ch));
  EXPECT_EQ(field->text(), "38.2");
  ASSERT_TRUE(field->currentPickedNumber());
  EXPECT_DOUBLE_EQ(*field->currentPickedNumber(), 38.2);
  // Within one opening typing goes on where the caret is.
  field->deleteBackward();
  field->insertText("7");
  EXPECT_EQ(field->text(), "38.7");
}

TEST_F(NumericalInputTextFieldTest, ReturnClosesThePickerAsDoneDoes) {
  field->setDataSourceDict(wheels(2, 1));
  std::vector<std::optional<double>> finished;
  field->setFinishBarButtonAction([&](std::optional<double> n) { finished.push_back(n); });
  ASSERT_TRUE(ui.typeText(field, "36.6\n"));
  EXPECT_FALSE(field->isFirstResponder());
  ui.advance(0.5);
  EXPECT_FALSE(kit::Keyboard::shared()->isVisible());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_DOUBLE_EQ(finished[0].value_or(-1), 36.6);
  EXPECT_EQ(field->text(), "36.6");
}

}  // namespace
