/*
 * Types into a text input that grows with its content and checks its height, its scrolling and
 * what its delegate hears. The outer view holds an inner text view that takes the typing and the
 * focus, and the delegate is told of a new height while the old frame still stands. The fixture
 * sets the limits of one and six lines before the input joins the window.
 */
#include "kit/components/growing_text_view.h"

#include <gtest/gtest.h>

#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

struct Recorder : GrowingTextViewDelegate {
  std::vector<std::string> changes;
  std::vector<std::pair<float, double>> willChange;  // the new height and the height then
  void growingTextViewDidChange(GrowingTextView& v) override { changes.push_back(v.text()); }
  void growingTextViewWillChangeHeight(GrowingTextView& v, float height) override {
    // Reads the frame during the call, which is what lets a test prove that the notice comes
    // before the resize.
    willChange.emplace_back(height, v.frame().height());
  }
};

class GrowingTextViewTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>(window);
    input = std::make_shared<GrowingTextView>(Rect{44, 6, 220, 30});
    // Five points left and right: the inner view starts at x = 5 and is 220 - 5 - 5 = 210 wide.
    input->setContentInset({0, 5, 0, 5});
    input->setMinNumberOfLines(1);
    input->setMaxNumberOfLines(6);
    input->setFont(Font::systemFontOfSize(15));
    input->setScrollable(false);
    input->setDelegate(recorder);
    window->addSubview(input);
  }
  void TearDown() override {
    input.reset();
    ui.reset();
    WindowTest::TearDown();
  }
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<GrowingTextView> input;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(GrowingTextViewTest, TheInputGrowsLineByLineUpToTheMaximumAndTellsFirst) {
  EXPECT_EQ(input->internalTextView()->frame(), (Rect{5, 0, 210, 30}));
  ASSERT_TRUE(ui->typeText(input->internalTextView(), "a"));
  EXPECT_EQ(recorder->changes, std::vector<std::string>{"a"});
  // The first letter already changes the height, from the 30 given at creation to the height of
  // one line.
  EXPECT_EQ(input->frame().height(), input->minHeight());
  ASSERT_EQ(recorder->willChange.size(), 1u);
  EXPECT_EQ(recorder->willChange[0].second, 30);  // told before the frame changed
  EXPECT_FLOAT_EQ(recorder->willChange[0].first, static_cast<float>(input->minHeight()));

  double last = input->frame().height();
  for (int line = 2; line <= 8; ++line) {
    ui->typeText(input->internalTextView(), "\nb");
    const double h = input->frame().height();
    if (line <= 6) EXPECT_GT(h, last) << line;
    else EXPECT_EQ(h, last) << line;  // no more than six lines
    last = h;
  }
  EXPECT_EQ(last, input->maxHeight());
  // This holds although SetUp turned scrolling off; the text beyond six lines could not be reached
  // otherwise.
  EXPECT_TRUE(input->internalTextView()->isScrollEnabled());  // past the maximum it scrolls anyway
  EXPECT_EQ(input->frame().y(), 6);                           // the input itself keeps its top; its owner moves it

  // Setting text from code takes the same path as typing: the height shrinks back, scrolling goes
  // off again and the delegate hears of the change.
  input->setText("");
  EXPECT_EQ(input->frame().height(), input->minHeight());
  EXPECT_FALSE(input->internalTextView()->isScrollEnabled());
  EXPECT_EQ(recorder->changes.back(), "");
}

TEST_F(GrowingTextViewTest, FirstResponderPassesToTheInnerView) {
  // The outer view accepts the focus but hands it on, so isEditing follows the inner view.
  EXPECT_TRUE(input->becomeFirstResponder());
  EXPECT_TRUE(input->internalTextView()->isFirstResponder());
  EXPECT_TRUE(input->isEditing());
  EXPECT_TRUE(input->resignFirstResponder());
  EXPECT_FALSE(input->isEditing());
}

}  // namespace
