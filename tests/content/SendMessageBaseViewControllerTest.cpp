/*
 * Drives the message composer screen and compares its frames, buttons and callbacks with fixed
 * values for a 320 by 568 point display. The fixture pushes the screen onto the doctors tab's
 * navigation stack and records in `sends` and `switches` what the screen's two handlers are told.
 * Each test then taps, types or calls the screen directly and reads those records, or measures the
 * bars. The send bar has two resting states that the tests tell apart: below the view while no
 * keyboard is up, and on the keyboard's top edge otherwise.
 */
#include <gtest/gtest.h>

#include "content/SendMessageBaseViewController.h"
#include "doctor_screen_test.h"
#include "kit/views/keyboard.h"

namespace {

using kit::Rect;

class SendMessageBaseViewControllerTest : public kstest::DoctorScreenTest {
 protected:
  // The standing replies go in before the tab opens, because opening it starts the directory
  // loads. The handlers are set before the push, so nothing the screen tells them from then on is
  // missed.
  void SetUp() override {
    DoctorScreenTest::SetUp();
    answerDirectory({});
    openTab();
    screen = std::make_shared<SendMessageBaseViewController>();
    screen->setHidesBottomBarWhenPushed(true);
    screen->sendMessageButtonActionHandler = [this](const kit::OptError& e, const std::optional<std::string>& t) {
      sends.emplace_back(e, t);
    };
    screen->reloadMessageListHandler = [this](bool personal) { switches.push_back(personal); };
    doctorsNav()->pushViewController(screen, false);
    finish();
  }
  // Gives up the fixture's own reference before the base class lets go of the tab bar, whose
  // navigation stack holds the screen too.
  void TearDown() override {
    screen.reset();
    DoctorScreenTest::TearDown();
  }
  // The inner text view is the one that takes focus and typed text, so focus checks and typing go
  // through it and not through the wrapper around it.
  std::shared_ptr<kit::TextView> input() { return screen->messageTextView()->internalTextView(); }
  double bottomOfBar() { return screen->sendMessageView()->frame().maxY(); }

  std::shared_ptr<SendMessageBaseViewController> screen;
  // One entry per call of the send handler: an error without text for a refusal, or a text without
  // error when the message is handed over.
  std::vector<std::pair<kit::OptError, std::optional<std::string>>> sends;
  std::vector<bool> switches;
};

TEST_F(SendMessageBaseViewControllerTest, TheBarsAreBuiltWhereTheyBelong) {
  const Rect view = screen->view()->frame();
  EXPECT_EQ(view.height(), 504);  // under the navigation bar, no tab bar
  // 460 is the view's height of 504 less the board's 44, so the board sits on the bottom edge.
  EXPECT_EQ(screen->recordSwitchBoardView()->frame(), (Rect{0, 460, 320, 44}));
  // The resting place starts at 568, past the view's end at 504, so the bar is out of sight until
  // the keyboard raises it.
  EXPECT_EQ(screen->sendMessageViewHiddenRect(), (Rect{0, 568, 320, 44}));
  EXPECT_EQ(screen->sendMessageView()->frame(), screen->sendMessageViewHiddenRect());
  EXPECT_EQ(screen->hiddenKeyBoardButton()->frame(), (Rect{0, 2, 40, 40}));
  EXPECT_EQ(screen->messageTextView()->frame(), (Rect{44, 6, 220, 30}));
  EXPECT_EQ(screen->sendButton()->frame(), (Rect{268, 2, 44, 40}));
  EXPECT_EQ(screen->sendButton()->currentTitle(), "发送");
  EXPECT_TRUE(screen->personalRecordButton()->isSelected());
  EXPECT_FALSE(screen->allRecordButton()->isSelected());
  // The record buttons meet in the middle, overlapping by two points.
  EXPECT_EQ(screen->personalRecordButton()->frame().maxX(), 161);
  EXPECT_EQ(screen->allRecordButton()->frame().x(), 159);
  // The last subview is drawn on top, so the raised bar covers the record board.
  EXPECT_EQ(screen->view()->subviews().back(), screen->sendMessageView());

  // The board follows the view's size.
  screen->view()->setFrame({0, 64, 320, 400});
  screen->view()->layoutIfNeeded();
  EXPECT_EQ(screen->recordSwitchBoardView()->frame(), (Rect{0, 356, 320, 44}));
}

TEST_F(SendMessageBaseViewControllerTest, BarsTakeTheScreensHeightAsWidthWhenTheStatusBarLiesSideways) {
  const struct {
    kit::InterfaceOrientation orientation;
    double width;
  } cases[] = {{kit::InterfaceOrientation::LandscapeLeft, 568},
               {kit::InterfaceOrientation::LandscapeRight, 568},
               {kit::InterfaceOrientation::PortraitUpsideDown, 320}};
  for (const auto& c : cases) {
    // The orientation is set before a new controller is built, since the one from SetUp has
    // already laid out its bars in portrait.
    kit::Screen::mainScreen()->setStatusBarOrientation(c.orientation);
    auto other = std::make_shared<SendMessageBaseViewController>();
    other->loadViewIfNeeded();
    EXPECT_EQ(other->sendMessageView()->frame().width(), c.width);
    EXPECT_EQ(other->recordSwitchBoardView()->frame().width(), c.width);
  }
}

TEST_F(SendMessageBaseViewControllerTest, TheRecordSwitchTellsOnlyAChange) {
  // The personal record is selected from the start, so this tap changes nothing and must not be
  // told.
  ASSERT_TRUE(ui->tap(screen->personalRecordButton()));
  EXPECT_TRUE(switches.empty());
  ASSERT_TRUE(ui->tap(screen->allRecordButton()));
  EXPECT_TRUE(screen->allRecordButton()->isSelected());
  EXPECT_FALSE(screen->personalRecordButton()->isSelected());
  ASSERT_TRUE(ui->tap(screen->allRecordButton()));
  ASSERT_TRUE(ui->tap(screen->personalRecordButton()));
  // Four taps make two changes: false for the switch to all records, then true for the switch
  // back.
  EXPECT_EQ(switches, (std::vector<bool>{false, true}));
  EXPECT_TRUE(screen->personalRecordButton()->isSelected());
  EXPECT_FALSE(screen->allRecordButton()->isSelected());
}

TEST_F(SendMessageBaseViewControllerTest, SendingChecksTheTextAndHandsOverTheWordAlone) {
  const struct {
    const char* typed;
    long code;  // 0: handed over
    const char* handed;
  } cases[] = {{"", 100, nullptr}, {"  \n \n", 101, nullptr}, {" \n 头晕 \n", 0, "头晕"}};
  ASSERT_TRUE(ui->tap(screen->allRecordButton()));  // any record set
  for (const auto& c : cases) {
    sends.clear();
    screen->messageTextView()->setText(c.typed);
    // No keyboard is up, so the bar lies below the view and the action is called directly.
    screen->sendMessageBtnDidTapped();
    ASSERT_EQ(sends.size(), 1u) << c.typed;
    if (c.code) {
      ASSERT_TRUE(sends[0].first);
      EXPECT_TRUE(sends[0].first->is("kSendMessageFormatError", c.code));
      EXPECT_FALSE(sends[0].second);
    } else {
      EXPECT_FALSE(sends[0].first);
      EXPECT_EQ(sends[0].second, c.handed);
    }
    EXPECT_EQ(screen->messageTextView()->text(), c.typed);  // the input is left as it is
  }
  // `sends` still holds the last case's single entry, the accepted one.
  EXPECT_EQ(sends[0].first, std::nullopt);
  // A failed send keeps the typed text so that it can be sent again; only success empties the
  // field.
  screen->resetSendViewWithSucceedFlag(false);
  EXPECT_EQ(screen->messageTextView()->text(), " \n 头晕 \n");
  screen->resetSendViewWithSucceedFlag(true);
  EXPECT_EQ(screen->messageTextView()->text(), "");
  EXPECT_FALSE(screen->sendButton()->isSelected());

  screen->sendMessageButtonActionHandler = nullptr;
  screen->sendMessageBtnDidTapped();  // nothing to tell
}

TEST_F(SendMessageBaseViewControllerTest, TheBarRidesOnTheKeyboardAndGrowsUpward) {
  ASSERT_TRUE(ui->tap(openKeyboardButton()));
  ui->advance(1);
  ASSERT_TRUE(input()->isFirstResponder());
  const double k = kit::Keyboard::shared()->frame().height();
  const double boundsHeight = screen->view()->bounds().height();
  // The bar's bottom edge is boundsHeight - k, the keyboard's top edge in the view's coordinates.
  EXPECT_EQ(screen->sendMessageView()->frame(), (Rect{0, boundsHeight - (44 + k), 320, 44}));
  const double bottom = bottomOfBar();

  ui->typeText(input(), "问");
  ui->advance(1);
  EXPECT_TRUE(screen->sendButton()->isSelected());
  double height = screen->sendMessageView()->frame().height();
  EXPECT_DOUBLE_EQ(bottomOfBar(), bottom);
  for (int line = 2; line <= 8; ++line) {
    ui->typeText(input(), "\n问");
    const double now = screen->sendMessageView()->frame().height();
    if (line <= 6) EXPECT_GT(now, height) << line;
    else EXPECT_EQ(now, height) << line;  // six lines at the most
    EXPECT_NEAR(bottomOfBar(), bottom, 1e-3) << line;
    // The button stays centred in the bar however high the bar grows.
    EXPECT_DOUBLE_EQ(screen->sendButton()->center().y, now / 2);
    height = now;
  }
  // Deleting lines lowers the top edge; the bottom stays on the keyboard.
  screen->messageTextView()->setText("问");
  EXPECT_LT(screen->sendMessageView()->frame().height(), height);
  EXPECT_NEAR(bottomOfBar(), bottom, 1e-3);
  // Four lines make the bar tall again, so the 44 expected after closing shows that the height is
  // reset along with the position.
  screen->messageTextView()->setText("问\n问\n问\n问");

  ASSERT_TRUE(ui->tap(screen->hiddenKeyBoardButton()));
  ui->advance(1);
  EXPECT_FALSE(input()->isFirstResponder());
  EXPECT_EQ(screen->sendMessageView()->frame(), (Rect{0, 568, 320, 44}));  // resting, 44 high again
}

TEST_F(SendMessageBaseViewControllerTest, ATouchOnTheViewClosesTheKeyboard) {
  ASSERT_TRUE(screen->messageTextView()->becomeFirstResponder());
  ui->advance(1);
  // The tap is given in window coordinates: 64 points of bars above the view, then 100 points into
  // it.
  ui->tapAt({160, 64 + 100});
  ui->advance(1);
  EXPECT_FALSE(input()->isFirstResponder());
  EXPECT_EQ(screen->sendMessageView()->frame(), screen->sendMessageViewHiddenRect());
}

}  // namespace
