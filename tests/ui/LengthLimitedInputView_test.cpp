/*
 * Tests an input view that caps its text at a maximum counted in UTF-16 units, and a text field
 * that takes only digits, points and line breaks. The first fixture puts the view in the driver's
 * window with a callback that appends to cuts, so a test types through the inner area and compares
 * its text with the cuts recorded. The area has to be first responder before anything is typed.
 * The second fixture supplies only the driver, as its tests build the field themselves and check
 * what adding it to a window does to its delegate.
 */
#include "ui/LengthLimitedInputView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/components/placeholder_text_view.h"
#include "kit/foundation/text.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_field.h"
#include "kit_test.h"
#include "ui/KSNoneCallOutMenuTextField.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

class LengthLimitedInputViewTest : public kstest::KitTest {
 protected:
  std::shared_ptr<LengthLimitedInputView> make(long type, long max) {
    auto view = LengthLimitedInputView::initWithFrame(
        {20, 80, 280, 120}, type, max, [this](const std::shared_ptr<kit::View>& area) { cuts.push_back(area); });
    ui.window().addSubview(view);
    return view;
  }
  // A cross cast from the area's view type to its text-input side. The result is dereferenced
  // unchecked, so the view must have an area: one of type -1 or 5 has none.
  static kit::TextInput& input(const std::shared_ptr<LengthLimitedInputView>& v) {
    return *dynamic_cast<kit::TextInput*>(v->inputEareView().get());
  }
  kstest::UIDriver ui;
  std::vector<std::shared_ptr<kit::View>> cuts;
};

// Typing or pasting into an area of maximum `max`, with the input language.
TEST_F(LengthLimitedInputViewTest, CutsToTheMaximum) {
  struct Case {
    const char* name;
    long type, max;
    std::string typed;
    std::string shown;
    size_t calls;
  };
  const std::string pasted = repeat("健康管理每天记录", 15);  // 120 characters
  // Lengths count UTF-16 units: "ab" and the emoji make 2 + 2 = 4, and a cut at 3 would leave half
  // a pair, so the whole emoji goes and 2 units remain. Eight characters into a maximum of 8
  // report nothing, nine report one cut.
  const Case cases[] = {
      {"paste of 120 into 100", 1, 100, pasted, kit::utf16Prefix(pasted, 100), 1},
      {"exactly the maximum", 0, 8, "12345678", "12345678", 0},
      {"one over in a field", 0, 8, "123456789", "12345678", 1},
      {"never inside a surrogate pair", 0, 3, "ab\U0001F600", "ab", 1},
      {"a negative maximum cuts nothing", 1, -1, pasted, pasted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so the cuts of the row before would spoil this row's count.
    cuts.clear();
    auto view = make(c.type, c.max);
    ASSERT_TRUE(view->inputEareView()->becomeFirstResponder());
    input(view).insertText(c.typed);
    EXPECT_EQ(input(view).text(), c.shown);
    EXPECT_EQ(cuts.size(), c.calls);
    // Without a cut the vector is empty and cuts[0] would read past its end. The callback is
    // handed the inner area, not the view around it.
    if (c.calls) {
      EXPECT_EQ(cuts[0], view->inputEareView());
    }
    // Earlier views stay in the window, so each gives up first responder before the next row asks
    // for it.
    view->inputEareView()->resignFirstResponder();
  }
}

// Marked zh-Hans text may run past the maximum until it is committed: 8 units plus 15 letters
// stand at 23 over a maximum of 10. Committing the four characters makes 8 + 4 = 12, and the cut
// to 10 leaves just the first two of them.
TEST_F(LengthLimitedInputViewTest, SimplifiedChineseWaitsForTheComposition) {
  auto view = make(0, 10);
  auto& in = input(view);
  ASSERT_TRUE(view->inputEareView()->becomeFirstResponder());
  in.insertText("今天血压正常心率");  // 8
  kit::Keyboard::shared()->setInputModeLanguage("zh-Hans");
  in.setMarkedText("xueyazhengchang");
  EXPECT_EQ(kit::utf16Length(in.text()), 8u + 15u);
  EXPECT_TRUE(cuts.empty());
  in.setMarkedText("血压正常");  // still composing
  EXPECT_TRUE(cuts.empty());
  in.unmarkText();  // committed: cut now
  EXPECT_EQ(in.text(), "今天血压正常心率血压");
  EXPECT_EQ(cuts.size(), 1u);

  // Another language cuts at every change, marked text or not.
  kit::Keyboard::shared()->setInputModeLanguage("en-US");
  cuts.clear();
  // The text already fills its 10 units, so three marked letters take it to 13 and are cut at
  // once.
  in.setMarkedText("abc");
  EXPECT_EQ(kit::utf16Length(in.text()), 10u);
  EXPECT_EQ(cuts.size(), 1u);
}

// A view made this way has type -1 and no area until setCurrentType builds one. A placeholder set
// earlier is kept and reaches both the field and the text area built later; a font reaches only an
// area that exists when it is set.
TEST_F(LengthLimitedInputViewTest, LayoutFileViewGetsItsAreaFromItsOwner) {
  auto view = LengthLimitedInputView::initWithCoder({0, 0, 200, 40});
  EXPECT_EQ(view->currentType(), -1);
  EXPECT_EQ(view->inputEareView(), nullptr);
  view->setPlaceholder("请输入姓名");
  view->setFont(kit::Font::systemFontOfSize(20));  // not kept for later areas
  view->setCurrentType(0);
  auto field = std::dynamic_pointer_cast<kit::TextField>(view->inputEareView());
  ASSERT_TRUE(field);
  EXPECT_EQ(field->placeholder(), "请输入姓名");
  EXPECT_NE(field->font(), kit::Font::systemFontOfSize(20));
  EXPECT_EQ(field->frame(), kit::Rect(0, 0, 200, 40));
  EXPECT_EQ(field->superview().get(), view.get());
  view->setCurrentType(0);  // same type: the same area
  EXPECT_EQ(view->inputEareView(), field);

  view->setCurrentType(1);
  auto area = std::dynamic_pointer_cast<kit::PlaceholderTextView>(view->inputEareView());
  ASSERT_TRUE(area);
  EXPECT_EQ(area->placeholder(), "请输入姓名");
  // The test still holds the old field, so its missing superview shows that the switch took it out
  // instead of laying the new area over it.
  EXPECT_EQ(field->superview(), nullptr);
  // 5 names no kind of area: the old one is removed and nothing takes its place.
  view->setCurrentType(5);
  EXPECT_EQ(view->inputEareView(), nullptr);
  EXPECT_EQ(area->superview(), nullptr);
}

// The area outlives its view here. Six characters stay whole despite the maximum of 4, and no cut
// is recorded, so nothing of the released view still acts on the area's changes.
TEST_F(LengthLimitedInputViewTest, ReleasedViewStopsListening) {
  auto view = make(0, 4);
  auto area = view->inputEareView();
  // The window's reference and the test's must both go, or the view would live on and keep
  // cutting.
  view->removeFromSuperview();
  view.reset();
  ui.window().addSubview(area);
  ASSERT_TRUE(area->becomeFirstResponder());
  dynamic_cast<kit::TextInput*>(area.get())->insertText("123456");
  EXPECT_EQ(std::dynamic_pointer_cast<kit::TextField>(area)->text(), "123456");
  EXPECT_TRUE(cuts.empty());
}

TEST_F(LengthLimitedInputViewTest, LooksLikeATextAreaWithItsPlaceholder) {
  ui.window().setBackgroundColor(kit::Color::white(0.9));
  auto view = make(1, 100);
  view->setPlaceholder("请输入您的意见（100字以内）");
  view->inputEareView()->layer()->setBorderWidth(1);
  view->inputEareView()->layer()->setBorderColor(kit::Color::white(0.69));
  view->inputEareView()->setBackgroundColor(kit::Color::whiteColor());
  view->setFont(kit::Font::systemFontOfSize(15));
  EXPECT_TRUE(
      kstest::matchesGolden(*kit::snapshotView(*view, 2), "tests/ui/golden/length_limited_input.png", {16, 60}));
}

class NoneCallOutMenuTextFieldTest : public kstest::KitTest {
 protected:
  kstest::UIDriver ui;
};

class EndRecorder : public kit::TextFieldDelegate {
 public:
  void textFieldDidEndEditing(kit::TextField&) override { ++ends; }
  int ends = 0;
};

TEST_F(NoneCallOutMenuTextFieldTest, TakesDigitsPointAndLineBreakOnly) {
  auto field = KSNoneCallOutMenuTextField::initWithFrame({20, 100, 200, 40});
  auto own = std::make_shared<EndRecorder>();
  field->setDelegate(own);  // lost when the field moves into a view
  ui.window().addSubview(field);
  // The cast compares the field's delegate base, whose address may differ from that of the field
  // itself.
  EXPECT_EQ(field->delegate().get(), static_cast<kit::TextFieldDelegate*>(field.get()));
  ASSERT_TRUE(field->becomeFirstResponder());
  struct Case {
    const char* typed;
    bool accepted;
  };
  // What counts is which characters occur, not whether they form a number: "1.2.3" passes, while
  // the minus sign and the full-width digit are refused.
  for (auto c : {Case{"a", false}, Case{"12.5", true}, Case{"1.2.3", true}, Case{"-1", false}, Case{"\n", true},
                 Case{"１", false}}) {
    SCOPED_TRACE(c.typed);
    field->setText("");
    field->insertText(c.typed);
    // An accepted line break adds nothing to the text, which then looks just like a refusal. It is
    // counted as accepted here, and the validateNumber line below decides that case.
    bool accepted = !field->text().empty() || std::string(c.typed) == "\n";
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(KSNoneCallOutMenuTextField::validateNumber(c.typed), c.accepted);
  }
  EXPECT_TRUE(KSNoneCallOutMenuTextField::validateNumber(""));
  field->setText("12");
  field->deleteBackward();
  EXPECT_EQ(field->text(), "1");
  EXPECT_FALSE(field->showEditMenu());

  // Editing events reach other objects through the delegate responder: it hears the end of editing
  // once, while the delegate displaced on entering the window hears nothing.
  auto responder = std::make_shared<EndRecorder>();
  field->setDelegateResponder(responder);
  field->resignFirstResponder();
  EXPECT_EQ(responder->ends, 1);
  EXPECT_EQ(own->ends, 0);
}

TEST_F(NoneCallOutMenuTextFieldTest, LooksLikeAPlainFieldWithTheTypedNumberAndNoMenu) {
  ui.window().setBackgroundColor(kit::Color::whiteColor());
  auto field = KSNoneCallOutMenuTextField::initWithFrame({20, 100, 200, 40});
  field->setBorderStyle(kit::TextBorderStyle::Line);
  field->setTextAlignment(kit::TextAlignment::Center);
  ui.window().addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // Each string is its own insertion, so the letter and the degree sign are refused alone and the
  // other four build up "36.5".
  for (const char* typed : {"3", "6", "a", ".", "5", "℃"}) field->insertText(typed);
  EXPECT_EQ(field->text(), "36.5");
  EXPECT_FALSE(field->showEditMenu());
  field->resignFirstResponder();
  EXPECT_TRUE(
      kstest::matchesGolden(*kit::snapshotView(*field, 2), "tests/ui/golden/none_call_out_menu_field.png", {16, 40}));
}

}  // namespace
