/*
 * Drives text fields, a text view, the shared keyboard and the edit menu with simulated taps,
 * direct text input and a clock that is moved by hand. The fixture adds fields to its window and
 * keeps observer tokens, while recorded notifications and delegate calls pile up in vectors owned
 * by the test. Those vectors are mostly compared whole, so a missing, extra or reordered event
 * fails as surely as a wrong text. Two tests go further and read pixels from a rendered picture to
 * check colours and placement. The keyboard and menu are shared objects, so the steps within a
 * test build on the state left by the steps before.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/text.h"
#include "kit/views/button.h"
#include "kit/views/keyboard.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using kit::Color;
using kit::NotificationCenter;
using kit::Point;
using kit::Range;
using kit::Rect;
using kit::TextField;
using kit::TextView;

class TextInputTest : public kstest::WindowTest {
 protected:
  void TearDown() override {
    // Observers go before the base class tears anything down. Their callbacks hold references to
    // vectors local to the test body, which has already returned by now, so a notification posted
    // later must not reach them.
    for (auto t : tokens) NotificationCenter::defaultCenter()->removeObserver(t);
    WindowTest::TearDown();
  }
  // Records the names of the notifications posted (optionally only from `object`).
  void record(const std::string& name, std::vector<kit::Notification>& into, const kit::Object* object = nullptr) {
    // The callback keeps a reference to `into`, so the vector has to outlive every post the
    // observer may see. Passing one vector for several names merges them in posting order, which
    // the keyboard test relies on.
    tokens.push_back(NotificationCenter::defaultCenter()->addObserverForName(
        name, object, [&into](const kit::Notification& n) { into.push_back(n); }));
  }
  // The frame is in the window's points, so tests read tap positions straight off it: a field at
  // {10, 10, 200, 30} is hit by a tap at {50, 20}.
  std::shared_ptr<TextField> addField(Rect frame) {
    auto f = std::make_shared<TextField>(frame);
    window->addSubview(f);
    return f;
  }

  // Tests that need a callback of their own push its token here directly, so that TearDown removes
  // it with those made by record().
  std::vector<kit::ObserverToken> tokens;
};

// A delegate that logs every call and refuses what a test asks it to.
struct LoggingFieldDelegate : kit::TextFieldDelegate {
  std::vector<std::string> log;
  // Read at the moment of the call, so a test can flip an answer between two steps and use the
  // same delegate throughout.
  bool allowBegin = true, allowEnd = true, allowReturn = true, allowClear = true;
  // While this is empty, find_first_of finds nothing and every change is accepted.
  std::string refuseCharacters;  // replacements containing any of these are refused
  bool textFieldShouldBeginEditing(TextField&) override {
    log.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
  bool textFieldShouldChangeCharactersInRange(TextField&, Range r, const std::string& s) override {
    // Logged before the answer is worked out, so a refused change still shows in the log. A
    // deletion arrives as an empty replacement, which contains no character to refuse and so
    // always passes.
    log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    return s.find_first_of(refuseCharacters) == std::string::npos;
  }
  bool textFieldShouldClear(TextField&) override {
    log.push_back("shouldClear");
    return allowClear;
  }
  bool textFieldShouldReturn(TextField&) override {
    log.push_back("shouldReturn");
    return allowReturn;
  }
};

TEST_F(TextInputTest, TypingAsksTheDelegateInUtf16UnitsAndNotifiesChanges) {
  auto field = addField({10, 10, 200, 30});
  auto delegate = std::make_shared<LoggingFieldDelegate>();
  delegate->refuseCharacters = "x";
  field->setDelegate(delegate);
  std::vector<kit::Notification> changes;
  // Filtered to this field, so the count below cannot be raised by another sender.
  record(kit::TextFieldTextDidChangeNotification, changes, field.get());
  int editingChanged = 0;
  field->addAction([&](kit::Control&) { ++editingChanged; }, kit::ControlEventEditingChanged);

  // The emoji is one character but two UTF-16 units, which is what makes the ranges below differ
  // from a count of characters.
  field->setText("😀");  // set by the owner: no delegate, no notification
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(field->becomeFirstResponder());
  field->insertText("a");
  field->insertText("x");  // refused
  field->insertText("b");
  EXPECT_EQ(field->text(), "😀ab");
  field->deleteBackward();
  field->deleteBackward();
  field->deleteBackward();  // the emoji goes whole (two units)
  EXPECT_EQ(field->text(), "");
  // The emoji fills units 0 and 1, so "a" goes in at 2. The "x" is asked about at 3 and refused,
  // which leaves "b" to be asked about at 3 again. The deletions then take 3,1 and 2,1, and last
  // 0,2 for both halves of the emoji.
  EXPECT_EQ(delegate->log,
            (std::vector<std::string>{"shouldBegin", "didBegin", "change 2,0 'a'", "change 3,0 'x'", "change 3,0 'b'",
                                      "change 3,1 ''", "change 2,1 ''", "change 0,2 ''"}));
  // Two accepted insertions and three deletions make five. Neither setText nor the refused "x"
  // adds to the count.
  EXPECT_EQ(changes.size(), 5u);
  EXPECT_EQ(editingChanged, 5);
  EXPECT_EQ(changes.front().object, field);
}

TEST_F(TextInputTest, ChineseCompositionKeepsMarkedTextUntilCommitted) {
  // The input mode belongs to the shared keyboard rather than to a field, and the observer below
  // reads it through the field at each change.
  kit::Keyboard::shared()->setInputModeLanguage("zh-Hans");
  auto field = addField({10, 10, 200, 30});
  // An owner that cuts the text to four units, but never while composing
  // (the way a length-limited input treats the Chinese input method).
  std::vector<std::string> seen;
  tokens.push_back(NotificationCenter::defaultCenter()->addObserverForName(
      kit::TextFieldTextDidChangeNotification, field.get(), [&](const kit::Notification& n) {
        auto f = std::dynamic_pointer_cast<TextField>(n.object);
        // Noted before any cut, so `seen` holds the text as the change produced it, not as the
        // observer leaves it.
        seen.push_back(f->text());
        if (f->textInputMode()->primaryLanguage() == "zh-Hans") {
          auto marked = f->markedTextRange();
          // Leaving early while a marked range exists keeps the composition whole. Without it the
          // six units of "我们nihao" beyond the first would be cut down to four in the middle of
          // typing.
          if (marked && f->positionFromPosition(marked->start, 0)) return;
        }
        // Setting the text from inside the observer does not call it again, because setText posts
        // no change notification. That is also why the cut adds no entry to `seen`.
        if (kit::utf16Length(f->text()) > 4) f->setText(kit::utf16Prefix(f->text(), 4));
      }));
  ASSERT_TRUE(field->becomeFirstResponder());
  field->insertText("我们");
  field->setMarkedText("ni");
  field->setMarkedText("nihao");
  ASSERT_TRUE(field->markedTextRange().has_value());
  // The offsets count UTF-16 units: "我们" takes 0 and 1, so the marked text starts at 2, and the
  // five letters of "nihao" end it at 7. The second setMarkedText replaced "ni" instead of adding
  // to it.
  EXPECT_EQ(field->markedTextRange()->start.offset, 2u);
  EXPECT_EQ(field->markedTextRange()->end.offset, 7u);
  EXPECT_EQ(field->text(), "我们nihao");  // not cut while composing
  field->insertText("你好吗");            // the candidate replaces the marked text
  EXPECT_FALSE(field->markedTextRange().has_value());
  // The commit gives "我们你好吗", five units with nothing marked any more, so the observer now cuts it
  // to four.
  EXPECT_EQ(field->text(), "我们你好");
  EXPECT_EQ(seen, (std::vector<std::string>{"我们", "我们ni", "我们nihao", "我们你好吗"}));

  // In another input language the same observer cuts at once.
  kit::Keyboard::shared()->setInputModeLanguage("en-US");
  // Emptied first so that the marked text starts from nothing. Its six letters are then cut to
  // four although they are still being composed, since the language check no longer lets the
  // observer leave early.
  field->setText("");
  field->setMarkedText("abcdef");
  EXPECT_EQ(field->text(), "abcd");
}

TEST_F(TextInputTest, FirstResponderCanBeRefusedAndEditingEventsComeInOrder) {
  auto a = addField({10, 10, 200, 30});
  auto b = addField({10, 50, 200, 30});
  auto delegate = std::make_shared<LoggingFieldDelegate>();
  a->setDelegate(delegate);
  std::vector<std::string> events;
  a->addAction([&](kit::Control&) { events.push_back("begin"); }, kit::ControlEventEditingDidBegin);
  a->addAction([&](kit::Control&) { events.push_back("end"); }, kit::ControlEventEditingDidEnd);
  std::vector<kit::Notification> began, ended;
  // No sender is given, so both fields are counted here, while `delegate` and `events` follow `a`
  // alone.
  record(kit::TextFieldTextDidBeginEditingNotification, began);
  record(kit::TextFieldTextDidEndEditingNotification, ended);

  delegate->allowBegin = false;
  // The refused tap leaves a single "shouldBegin" in the log, with no "didBegin" and no begin
  // event after it.
  window->tapAt({50, 20});
  EXPECT_FALSE(a->isFirstResponder());
  EXPECT_FALSE(a->isEditing());

  delegate->allowBegin = true;
  window->tapAt({50, 20});
  EXPECT_TRUE(a->isFirstResponder());
  EXPECT_TRUE(a->isEditing());

  // While the delegate will not let it end, the other field cannot take over.
  delegate->allowEnd = false;
  // Asking for `b` makes `a` answer shouldEnd first. Its refusal fails the whole request, and `a`
  // stays first responder and keeps editing.
  EXPECT_FALSE(b->becomeFirstResponder());
  EXPECT_TRUE(a->isFirstResponder());
  delegate->allowEnd = true;
  EXPECT_TRUE(b->becomeFirstResponder());
  EXPECT_FALSE(a->isEditing());

  // A disabled field, or one whose class refuses, never becomes first responder.
  struct NeverField : TextField {
    bool canBecomeFirstResponder() const override { return false; }
  };
  auto never = std::make_shared<NeverField>();
  EXPECT_FALSE(never->becomeFirstResponder());
  // Disabled while it is still first responder. By the time it is asked again it has given up that
  // role, so the refusal comes from being disabled and not from already having the focus.
  b->setEnabled(false);
  b->resignFirstResponder();
  EXPECT_FALSE(b->becomeFirstResponder());

  // The first "shouldBegin" is the refused tap, the next pair the accepted one. The lone
  // "shouldEnd" is the refused handover to `b`, and the last pair is the handover that went
  // through.
  EXPECT_EQ(delegate->log,
            (std::vector<std::string>{"shouldBegin", "shouldBegin", "didBegin", "shouldEnd", "shouldEnd", "didEnd"}));
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(began.size(), 2u);  // a, then b
  EXPECT_EQ(ended.size(), 2u);
}

TEST_F(TextInputTest, AFieldThatIsNotEnabledShowsItsTextInItsOwnColour) {
  // Measured values are shown in fields the member cannot type in.
  auto darkest = [&](bool enabled) {
    auto field = addField({10, 10, 200, 40});
    field->setFont(kit::Font::boldSystemFontOfSize(25));
    field->setTextColor(kit::Color::white(52 / 255.0));
    field->setText("0.0726");
    field->setEnabled(enabled);
    auto picture = kit::snapshotView(*field, 2);
    // Starts at the lightest value, so a picture without any solid text pixel returns 1 and fails
    // the comparison with 52 / 255, about 0.204.
    double least = 1;
    for (int y = 0; y < picture->pixelHeight(); ++y)
      for (int x = 0; x < picture->pixelWidth(); ++x) {
        kit::Color p = picture->pixelAt(x, y);
        // Pixels at the edges of the glyphs are partly transparent and are left out. The text
        // colour is a grey, so red alone stands for all three channels; the large bold font gives
        // strokes with solid pixels inside.
        if (p.alpha() > 0.99) least = std::min(least, p.red());
      }
    field->removeFromSuperview();
    return least;
  };
  EXPECT_NEAR(darkest(false), 52 / 255.0, 0.02);
  EXPECT_NEAR(darkest(false), darkest(true), 0.005);
}

TEST_F(TextInputTest, KeyboardPostsShowChangeAndHideWithFramesDurationAndCurve) {
  auto a = addField({10, 10, 200, 30});
  auto b = addField({10, 50, 200, 30});
  std::vector<kit::Notification> posted;
  // All six names go into one vector, so the checks see the order across different notifications
  // and not just within one name.
  for (auto name : {kit::KeyboardWillShowNotification, kit::KeyboardDidShowNotification,
                    kit::KeyboardWillHideNotification, kit::KeyboardDidHideNotification,
                    kit::KeyboardWillChangeFrameNotification, kit::KeyboardDidChangeFrameNotification})
    record(name, posted);
  // Returns the shortened names gathered so far and empties `posted`, so each check covers only
  // what came after the one before. Anything else wanted from the notifications has to be read or
  // copied first.
  auto names = [&] {
    std::vector<std::string> n;
    for (auto& p : posted) n.push_back(p.name.substr(10));  // without "UIKeyboard"
    posted.clear();
    return n;
  };
  // The window is 568 points high, so the shown keyboard starts at 568 - 216 = 352, and the hidden
  // one starts right at the bottom edge.
  Rect shown{0, 568 - 216, 320, 216}, below{0, 568, 320, 216};

  ASSERT_TRUE(a->becomeFirstResponder());
  ASSERT_EQ(posted.size(), 2u);
  // A reference into posted[1], the WillShow notification. It dies when names() clears the vector,
  // so the user info is checked before that call.
  const kit::Value& info = posted[1].userInfo;
  EXPECT_EQ(kit::rectFromValue(info[kit::KeyboardFrameBeginUserInfoKey]), below);
  EXPECT_EQ(kit::rectFromValue(info[kit::KeyboardFrameEndUserInfoKey]), shown);
  EXPECT_DOUBLE_EQ(info[kit::KeyboardAnimationDurationUserInfoKey].get<double>(), 0.25);
  EXPECT_EQ(info[kit::KeyboardAnimationCurveUserInfoKey].get<int>(), static_cast<int>(kit::AnimationCurve::EaseInOut));
  EXPECT_EQ(names(), (std::vector<std::string>{"WillChangeFrameNotification", "WillShowNotification"}));
  // The Did pair waits for the 0.25 seconds announced in the user info, so it appears only once
  // the clock has moved that far.
  fastForwardBy(0.25);
  EXPECT_EQ(names(), (std::vector<std::string>{"DidChangeFrameNotification", "DidShowNotification"}));
  EXPECT_TRUE(kit::Keyboard::shared()->isVisible());
  EXPECT_EQ(kit::Keyboard::shared()->hostView()->superview(), window);
  EXPECT_EQ(kit::Keyboard::shared()->hostView()->frame(), shown);

  // Focus moving to another field of the same keyboard: nothing to tell.
  ASSERT_TRUE(b->becomeFirstResponder());
  // A full second is more than the animation takes, so a post that was merely delayed would show
  // up here too.
  fastForwardBy(1);
  EXPECT_TRUE(names().empty());

  // A field with its own input view and accessory: the frame grows.
  auto picker = std::make_shared<kit::View>(Rect{0, 0, 320, 180});
  auto bar = std::make_shared<kit::View>(Rect{0, 0, 320, 44});
  a->setInputView(picker);
  a->setInputAccessoryView(bar);
  // Focus comes back from `b`, which used the standard keyboard, so the frame changes although the
  // keyboard is already visible. That is told with the same four notifications as a first showing.
  ASSERT_TRUE(a->becomeFirstResponder());
  fastForwardBy(0.25);
  EXPECT_EQ(names(), (std::vector<std::string>{"WillChangeFrameNotification", "WillShowNotification",
                                               "DidChangeFrameNotification", "DidShowNotification"}));
  // The accessory's 44 points and the input view's 180 make 224, which puts the top at 344. Inside
  // the host view the bar lies at 0 and the picker right below it at 44.
  EXPECT_EQ(kit::Keyboard::shared()->frame(), (Rect{0, 568 - 224, 320, 224}));
  EXPECT_EQ(picker->superview(), kit::Keyboard::shared()->hostView());
  EXPECT_EQ(picker->frame(), (Rect{0, 44, 320, 180}));
  EXPECT_EQ(bar->frame(), (Rect{0, 0, 320, 44}));

  ASSERT_TRUE(a->resignFirstResponder());
  EXPECT_TRUE(posted.empty());  // the keyboard goes on the next turn, unless an input takes it
  fastForwardBy(0.25);
  EXPECT_FALSE(kit::Keyboard::shared()->isVisible());
  // Copied because names() empties `posted`, and the user info of the second entry is still needed
  // afterwards.
  auto hide = posted;
  EXPECT_EQ(names(), (std::vector<std::string>{"WillChangeFrameNotification", "WillHideNotification",
                                               "DidChangeFrameNotification", "DidHideNotification"}));
  // The keyboard keeps its height of 224 while it leaves; only its top moves, down to 568.
  EXPECT_EQ(kit::rectFromValue(hide[1].userInfo[kit::KeyboardFrameEndUserInfoKey]), (Rect{0, 568, 320, 224}));
  EXPECT_EQ(kit::Keyboard::shared()->hostView()->superview(), nullptr);
  EXPECT_EQ(picker->superview(), nullptr);
}

TEST_F(TextInputTest, EditMenuShowsOnlyWhatTheFieldAllows) {
  struct NoMenuField : TextField {
    using TextField::TextField;
    // Refuses every action and also hides the menu while being asked, so the menu must stay hidden
    // even when a field changes it in the middle of that question.
    bool canPerformAction(kit::EditAction, kit::Object*) const override {
      kit::MenuController::sharedMenuController()->setMenuVisible(false);
      return false;
    }
  };
  auto plain = addField({10, 10, 200, 30});
  auto noMenu = std::make_shared<NoMenuField>(Rect{10, 60, 200, 30});
  window->addSubview(noMenu);
  plain->setText("123");
  noMenu->setText("456");
  auto menu = kit::MenuController::sharedMenuController();

  // A long press on the plain field shows the menu with paste and select.
  window->touchDown({50, 20});
  // The finger stays down while the clock moves, which turns the touch into a long press rather
  // than a tap.
  fastForwardBy(0.6);
  window->touchUp({50, 20});
  EXPECT_TRUE(plain->isFirstResponder());
  EXPECT_TRUE(menu->isMenuVisible());
  EXPECT_EQ(menu->visibleActions(), (std::vector<kit::EditAction>{kit::EditAction::Paste, kit::EditAction::Select,
                                                                  kit::EditAction::SelectAll}));

  // On the refusing field it hides the menu and shows none.
  window->touchDown({50, 70});
  fastForwardBy(0.6);
  window->touchUp({50, 70});
  EXPECT_TRUE(noMenu->isFirstResponder());
  EXPECT_FALSE(menu->isMenuVisible());
  // Asking directly reports false as well, since no action is allowed.
  EXPECT_FALSE(noMenu->showEditMenu());
}

TEST_F(TextInputTest, ReturnKeyAndClearButtonGoThroughTheDelegate) {
  auto field = addField({10, 10, 200, 30});
  auto delegate = std::make_shared<LoggingFieldDelegate>();
  field->setDelegate(delegate);
  field->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
  int exits = 0;
  // Resigning inside the action shows whether it ran: focus is lost only if the delegate let the
  // return through.
  field->addAction(
      [&](kit::Control& c) {
        ++exits;
        c.resignFirstResponder();
      },
      kit::ControlEventEditingDidEndOnExit);

  field->setText("abc");
  field->layoutIfNeeded();
  // Before editing the button may not exist yet or may just be detached. Both count as not shown,
  // so the test does not depend on when it is made.
  EXPECT_TRUE(field->clearButton() == nullptr || field->clearButton()->superview() == nullptr);
  ASSERT_TRUE(field->becomeFirstResponder());
  // Layout has to run before the button is looked up, because that is where it is put into the
  // field.
  field->layoutIfNeeded();
  ASSERT_NE(field->clearButton(), nullptr);
  ASSERT_EQ(field->clearButton()->superview(), field);
  // The text area ends before the button begins, so long text does not run underneath it.
  EXPECT_LT(field->textRectForBounds(field->bounds()).maxX(), field->clearButton()->frame().x());

  delegate->allowClear = false;
  // Converting to a null view gives window coordinates, which is what tapAt takes.
  Rect cb = field->clearButton()->convertRectToView(field->clearButton()->bounds(), nullptr);
  window->tapAt(cb.center());
  EXPECT_EQ(field->text(), "abc");
  delegate->allowClear = true;
  window->tapAt(cb.center());
  EXPECT_EQ(field->text(), "");

  delegate->allowReturn = false;
  // The line break is taken as the return key. While the delegate refuses, neither the exit action
  // nor the loss of focus follows.
  field->insertText("\n");
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(field->isFirstResponder());
  delegate->allowReturn = true;
  field->insertText("\n");
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "");  // the line break is never typed into a field
}

TEST_F(TextInputTest, TextViewGrowsWithItsTextAndNotifiesEdits) {
  auto tv = std::make_shared<TextView>(Rect{0, 0, 200, 40});
  window->addSubview(tv);
  struct Delegate : kit::TextViewDelegate {
    int changes = 0;
    bool textViewShouldChangeTextInRange(TextView&, Range, const std::string& s) override { return s != "#"; }
    void textViewDidChange(TextView&) override { ++changes; }
  };
  auto delegate = std::make_shared<Delegate>();
  tv->setDelegate(delegate);
  std::vector<kit::Notification> changed;
  record(kit::TextViewTextDidChangeNotification, changed, tv.get());

  double oneLine = tv->sizeThatFits({200, 0}).height;
  EXPECT_GT(oneLine, 12 + 16 - 1);
  tv->setText("第一行");
  // One line of text is as high as the empty view, so the height does not jump when the first
  // characters are typed.
  EXPECT_DOUBLE_EQ(tv->sizeThatFits({200, 0}).height, oneLine);

  window->tapAt({100, 20});
  ASSERT_TRUE(tv->isFirstResponder());
  // Unlike in a field, the line break here is real text and counts as an edit.
  tv->insertText("\n");
  tv->insertText("#");
  tv->insertText("第二行");
  EXPECT_EQ(tv->text(), "第一行\n第二行");
  // The line break and the second line count. The first setText is the program's own and "#" was
  // refused, so neither reports a change.
  EXPECT_EQ(delegate->changes, 2);
  EXPECT_EQ(changed.size(), 2u);
  double twoLines = tv->sizeThatFits({200, 0}).height;
  EXPECT_GT(twoLines, oneLine + 10);
  tv->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(tv->contentSize().height, twoLines);

  // A read-only text view is not edited.
  tv->setEditable(false);
  // Turning editing off also takes the focus away at once, without a call to resignFirstResponder.
  EXPECT_FALSE(tv->isFirstResponder());
  EXPECT_FALSE(tv->becomeFirstResponder());
  tv->insertText("x");
  tv->deleteBackward();
  EXPECT_EQ(tv->text(), "第一行\n第二行");
  tv->setText("由程序设置");  // the program may still set its text
  EXPECT_EQ(tv->text(), "由程序设置");
}

TEST_F(TextInputTest, FieldsRenderTextPlaceholderSideViewsAndBullets) {
  window->setBackgroundColor(Color::white(0.94));
  auto name = addField({10, 10, 300, 40});
  name->setBorderStyle(kit::TextBorderStyle::RoundedRect);
  name->setPlaceholder("请输入姓名");
  auto phone = addField({10, 60, 300, 40});
  phone->setBorderStyle(kit::TextBorderStyle::RoundedRect);
  phone->setText("13800138000");
  auto left = std::make_shared<kit::Label>(Rect{0, 0, 60, 40});
  left->setText("手机");
  left->setTextAlignment(kit::TextAlignment::Center);
  phone->setLeftView(left);
  phone->setLeftViewMode(kit::TextFieldViewMode::Always);
  phone->setClearButtonMode(kit::TextFieldViewMode::Always);
  auto password = addField({10, 110, 300, 40});
  password->setBorderStyle(kit::TextBorderStyle::Line);
  password->setSecureTextEntry(true);
  password->setText("secret");
  password->setTextAlignment(kit::TextAlignment::Center);
  auto notes = std::make_shared<TextView>(Rect{10, 160, 300, 80});
  notes->setFont(kit::Font::systemFontOfSize(15));
  notes->setText("血压偏高时，请在安静状态下休息五分钟后再测量一次。");
  window->addSubview(notes);

  auto image = window->renderImage();
  ASSERT_NE(image, nullptr);
  // Written out for a person to look at only when the environment names a directory; the checks
  // below do not depend on it.
  if (const char* dir = std::getenv("KS_PICTURE_DIR")) image->writePNG(std::string(dir) + "/text_fields.png");
  // The placeholder is light grey, the typed text dark, the bullets dark.
  auto darkest = [&](Rect r) {
    double d = 1;
    for (int y = int(r.y() * 2); y < int(r.maxY() * 2); ++y)
      for (int x = int(r.x() * 2); x < int(r.maxX() * 2); ++x) {
        Color c = image->pixelAt(x, y);
        d = std::min(d, (c.red() + c.green() + c.blue()) / 3);
      }
    return d;
  };
  EXPECT_GT(darkest({20, 15, 100, 30}), 0.5);
  // Both bounds are needed: below 0.85 something was drawn there, and above 0.5 it is lighter than
  // typed text.
  EXPECT_LT(darkest({20, 15, 100, 30}), 0.85);
  EXPECT_LT(darkest({80, 65, 150, 30}), 0.3);   // the number, right of the left view
  EXPECT_LT(darkest({20, 65, 50, 30}), 0.3);    // the left view's label
  EXPECT_LT(darkest({120, 115, 80, 30}), 0.3);  // bullets centred
  EXPECT_GT(darkest({20, 115, 90, 30}), 0.9);   // nothing at the left of the centred bullets
  EXPECT_LT(darkest({20, 165, 280, 20}), 0.3);  // the text view's first line
}

}  // namespace
