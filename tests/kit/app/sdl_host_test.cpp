#include "kit/app/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "kit/app/application.h"
#include "kit/components/activity_view_controller.h"
#include "kit/components/drawer_controller.h"
#include "kit/components/image_picker.h"
#include "kit/components/semi_modal.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/toolbar.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/keyboard.h"
#include "kit/views/overlay.h"
#include "kit/views/picker_view.h"
#include "kit/views/scroll_view.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/image_bytes.h"
#include "ui/scripted_picture_source.h"

namespace {

// SDL's dummy video driver: a real window surface without a display.
class SDLHostTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A display with room for the screen at twice its size.
    openHost(kit::Rect{0, 0, 1920, 1200});
    window = std::make_shared<kit::Window>();
    window->setBackgroundColor(kit::Color::whiteColor());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window.reset();
    host.reset();
    KitTest::TearDown();
  }
  void openHost(std::optional<kit::Rect> usableArea) {
    host.reset();
    host = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{"test", true, usableArea});
    std::string error;
    ASSERT_TRUE(host->open(&error)) << error;
  }
  kit::Size windowSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(windowID()), &w, &h);
    return {double(w), double(h)};
  }
  static Uint32 windowID() {
    Uint32 id = 0;
    for (Uint32 i = 1; i < 64 && !id; ++i)
      if (SDL_GetWindowFromID(i)) id = i;
    return id;
  }
  // Pushes an event as the display would and lets the host take it.
  void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    host->runOnce(0);
  }
  // A click at a point of the screen, in the window's pixels.
  void click(kit::Point p) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(std::lround(p.x * host->displayScale()));
    e.button.y = static_cast<int>(std::lround(p.y * host->displayScale()));
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
  }
  // A drag with the left button from `from` by `by` points, in small steps.
  void drag(kit::Point from, kit::Point by) {
    const double s = host->displayScale();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(from.x * s);
    e.button.y = static_cast<int>(from.y * s);
    push(e);
    for (int i = 1; i <= 10; ++i) {
      SDL_Event m{};
      m.type = SDL_MOUSEMOTION;
      m.motion.state = SDL_BUTTON_LMASK;
      m.motion.x = static_cast<int>((from.x + by.x * i / 10) * s);
      m.motion.y = static_cast<int>((from.y + by.y * i / 10) * s);
      clock().advance(0.02);
      push(m);
    }
    e.type = SDL_MOUSEBUTTONUP;
    e.button.x = static_cast<int>((from.x + by.x) * s);
    e.button.y = static_cast<int>((from.y + by.y) * s);
    push(e);
  }
  void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    e.key.keysym.mod = mod;
    push(e);
  }
  void wheel(kit::Point at, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.mouseX = static_cast<int>(at.x * host->displayScale());
    e.wheel.mouseY = static_cast<int>(at.y * host->displayScale());
    push(e);
  }
  void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    push(e);
  }

  std::unique_ptr<kit::SDLHost> host;
  kit::WindowPtr window;
  int presentedBefore = 0;
};

TEST_F(SDLHostTest, PresentsTheWindowsPictureOnlyWhenItChanged) {
  host->runOnce(0);
  ASSERT_EQ(host->presentedFrameCount(), 1);
  const auto& frame = host->presentedFrame();
  EXPECT_EQ(frame->pixelWidth(), 640);
  EXPECT_EQ(frame->pixelHeight(), 1136);
  host->runOnce(0);
  host->runOnce(0);
  EXPECT_EQ(host->presentedFrameCount(), 1);

  auto box = std::make_shared<kit::View>(kit::Rect{10, 10, 50, 50});
  box->setBackgroundColor(kit::Color::redColor());
  window->addSubview(box);
  host->runOnce(0);
  EXPECT_EQ(host->presentedFrameCount(), 2);
  EXPECT_EQ(host->presentedFrame()->pixelAt(60, 60), kit::Color::rgba(1, 0, 0, 1));
  // What the window surface shows is that frame.
  SDL_Surface* shown = SDL_GetWindowSurface(SDL_GetWindowFromID(windowID()));
  ASSERT_TRUE(shown);
  const auto* pixels = static_cast<const Uint32*>(shown->pixels);
  Uint8 r, g, b;
  SDL_GetRGB(pixels[60 * shown->pitch / 4 + 60], shown->format, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  SDL_GetRGB(pixels[300 * shown->pitch / 4 + 300], shown->format, &r, &g, &b);
  EXPECT_EQ(g, 255);
}

TEST_F(SDLHostTest, AClickIsATapThroughHitTesting) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::System);
  button->setFrame({100, 200, 120, 44});
  button->setTitle("确定");
  int taps = 0;
  button->addAction([&](kit::Control&) { ++taps; }, kit::ControlEventTouchUpInside);
  window->addSubview(button);
  click({160, 222});
  EXPECT_EQ(taps, 1);
  click({20, 20});
  EXPECT_EQ(taps, 1);
}

TEST_F(SDLHostTest, TypedTextAndEditingKeysReachTheFirstResponder) {
  auto field = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
  window->addSubview(field);
  click({100, 120});
  ASSERT_TRUE(field->isFirstResponder());
  text("ab");
  text("你好");
  key(SDLK_BACKSPACE);
  EXPECT_EQ(field->text(), "ab你");
  key(SDLK_LEFT);
  key(SDLK_LEFT);
  text("-");
  EXPECT_EQ(field->text(), "a-b你");
  key(SDLK_END);
  text("!");
  EXPECT_EQ(field->text(), "a-b你!");
}

TEST_F(SDLHostTest, TheWheelScrollsWhatIsUnderThePointerWithinItsContent) {
  auto scroll = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, 320, 400});
  scroll->setContentSize({320, 500});
  window->addSubview(scroll);
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -1;  // towards the user: content moves up
  e.wheel.mouseX = 200;
  e.wheel.mouseY = 300;
  push(e);
  EXPECT_EQ(scroll->contentOffset().y, 40);
  for (int i = 0; i < 5; ++i) push(e);
  EXPECT_EQ(scroll->contentOffset().y, 100);
  e.wheel.y = 1;
  e.wheel.mouseY = 1000;  // below the scroll view: nothing moves
  push(e);
  EXPECT_EQ(scroll->contentOffset().y, 100);
}

TEST_F(SDLHostTest, ATaskFromAnotherThreadWakesTheWaitingLoop) {
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kit::dispatchMain([&] { ran = true; });
  });
  host->runOnce(-1);  // waits for an event or a task, however long
  poster.join();
  EXPECT_TRUE(ran);
}

struct EndingDelegate : kit::Object, kit::ApplicationDelegate {
  std::vector<std::string> events;
  int statusAtLaunch = -1;
  bool applicationDidFinishLaunchingWithOptions(kit::Application&, const kit::Value&) override {
    events.push_back("launch");
    if (statusAtLaunch >= 0)
      kit::dispatchMain([s = statusAtLaunch] { kit::Application::sharedApplication()->terminateWithStatus(s); });
    return true;
  }
  void applicationWillTerminate(kit::Application&) override { events.push_back("terminate"); }
};

TEST_F(SDLHostTest, ClosingTheWindowEndsTheRun) {
  auto app = kit::Application::sharedApplication();
  auto delegate = std::make_shared<EndingDelegate>();
  app->setDelegate(delegate);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(host->run(*app, kit::Value::object()), 0);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"launch", "terminate"}));
}

TEST_F(SDLHostTest, TheExitHookEndsTheRunWithItsStatus) {
  auto app = kit::Application::sharedApplication();
  auto delegate = std::make_shared<EndingDelegate>();
  delegate->statusAtLaunch = 1;
  app->setDelegate(delegate);
  EXPECT_EQ(host->run(*app, kit::Value::object()), 1);
  EXPECT_EQ(delegate->events, std::vector<std::string>{"launch"});
}

// The window shows the screen's 320 x 568 points at the largest scale (at
// most 2) that fits the display's usable area, and a click lands on the
// point under it at every scale.
TEST_F(SDLHostTest, TheWindowFitsTheUsableAreaOfDisplaysOfSeveralSizes) {
  struct Case {
    kit::Rect usable;
    kit::Size window;
  } cases[] = {
      {{0, 0, 1920, 1200}, {640, 1136}},   // room to spare: twice the points, as before
      {{0, 0, 1280, 1024}, {577, 1024}},   // 1024 / 568 pixels per point
      {{0, 27, 1920, 1053}, {594, 1053}},  // a panel along the top takes 27 pixels
      {{0, 0, 1366, 768}, {433, 768}},    {{0, 0, 480, 1600}, {480, 852}},  // a narrow display: the width decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usable.height());
    openHost(c.usable);
    EXPECT_EQ(windowSize(), c.window);
    EXPECT_NEAR(host->displayScale(), std::min({2.0, c.usable.width() / 320, c.usable.height() / 568}), 1e-9);
    auto tab = kit::Button::buttonWithType(kit::ButtonType::System);
    tab->setFrame({240, 519, 80, 49});  // the bottom right corner: the last tab
    tab->setTitle("设置");
    int taps = 0;
    tab->addAction([&](kit::Control&) { ++taps; }, kit::ControlEventTouchUpInside);
    window->addSubview(tab);
    presentedBefore = host->presentedFrameCount();
    host->runOnce(0);
    ASSERT_GT(host->presentedFrameCount(), presentedBefore);
    EXPECT_EQ(host->presentedFrame()->pixelWidth(), c.window.width);
    EXPECT_EQ(host->presentedFrame()->pixelHeight(), c.window.height);
    click({300, 560});
    EXPECT_EQ(taps, 1);
    tab->removeFromSuperview();
  }
}

TEST_F(SDLHostTest, TheDisplayReportsItsOwnUsableArea) {
  openHost(std::nullopt);
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  const double scale = std::min(2.0, std::min(usable.w / 320.0, usable.h / 568.0));
  EXPECT_DOUBLE_EQ(host->displayScale(), scale);
  EXPECT_EQ(windowSize(), (kit::Size{std::ceil(320 * scale - 1e-9), std::ceil(568 * scale - 1e-9)}));
}

TEST_F(SDLHostTest, AResizedWindowKeepsTheScreensAspect) {
  auto box = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 284});
  box->setBackgroundColor(kit::Color::redColor());
  window->addSubview(box);
  for (kit::Size asked : {kit::Size{800, 800}, kit::Size{300, 1000}, kit::Size{400, 710}}) {
    SCOPED_TRACE(asked.width);
    // The member drags the window's edge: the window takes that size first.
    SDL_SetWindowSize(SDL_GetWindowFromID(windowID()), static_cast<int>(asked.width), static_cast<int>(asked.height));
    // The host's answer (the window's own resize), then a frame.
    for (int i = 0; i < 10 && (i < 4 || !host->presentedFrame()); ++i) host->runOnce(0);
    const double scale = std::min(asked.width / 320, asked.height / 568);
    EXPECT_DOUBLE_EQ(host->displayScale(), scale);
    const kit::Size fitted{std::ceil(320 * scale - 1e-9), std::ceil(568 * scale - 1e-9)};
    EXPECT_EQ(windowSize(), fitted);
    const auto& frame = host->presentedFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), fitted.width);
    // The top half red, the bottom half the window's white.
    EXPECT_EQ(frame->pixelAt(int(fitted.width / 2), int(fitted.height / 4)), kit::Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(frame->pixelAt(int(fitted.width / 2), int(fitted.height * 3 / 4)), kit::Color::rgba(1, 1, 1, 1));
  }
}

// The physical keyboard types: no panel comes up over the screen, and
// screens that follow the keyboard hear of it with a frame of no height.
TEST_F(SDLHostTest, NoPanelCoversTheScreenYetScreensHearOfTheKeyboard) {
  auto field = std::make_shared<kit::TextField>(kit::Rect{20, 480, 280, 40});
  window->addSubview(field);
  std::vector<kit::Rect> shown;
  auto token = kit::NotificationCenter::defaultCenter()->addObserverForName(
      kit::KeyboardWillShowNotification, nullptr, [&](const kit::Notification& n) {
        shown.push_back(kit::rectFromValue(n.userInfo[kit::KeyboardFrameEndUserInfoKey]));
      });
  click({100, 500});
  ASSERT_TRUE(field->isFirstResponder());
  fastForwardBy(1);
  host->runOnce(0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (kit::Rect{0, 568, 320, 0}));
  EXPECT_EQ(kit::Keyboard::shared()->frame().height(), 0);
  // What the window shows at the field is the field, not a grey panel.
  EXPECT_EQ(host->presentedFrame()->pixelAt(40, 1100), kit::Color::rgba(1, 1, 1, 1));
  text("ok");
  EXPECT_EQ(field->text(), "ok");

  // An input's own input view (a picker) still comes up, as on the platform.
  auto picker = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 200});
  auto dated = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
  dated->setInputView(picker);
  window->addSubview(dated);
  click({100, 120});
  fastForwardBy(1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], (kit::Rect{0, 368, 320, 200}));
  EXPECT_TRUE(picker->isDescendantOfView(window.get()));
  kit::NotificationCenter::defaultCenter()->removeObserver(token);
}

struct ReturnDelegate : kit::TextFieldDelegate {
  std::vector<std::string> returned;
  bool textFieldShouldReturn(kit::TextField& field) override {
    returned.push_back(field.text());
    return true;
  }
};

TEST_F(SDLHostTest, TabMovesToTheNextFieldAndReturnIsTheFieldsReturnKey) {
  // Added out of reading order; Tab follows the screen, not the tree.
  auto password = std::make_shared<kit::TextField>(kit::Rect{20, 160, 280, 40});
  auto account = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
  auto hidden = std::make_shared<kit::TextField>(kit::Rect{20, 130, 280, 20});
  hidden->setHidden(true);
  auto disabled = std::make_shared<kit::TextField>(kit::Rect{20, 220, 280, 40});
  disabled->setEnabled(false);
  auto note = std::make_shared<kit::TextView>(kit::Rect{20, 280, 280, 80});
  for (auto v : std::vector<kit::ViewPtr>{password, note, hidden, account, disabled}) window->addSubview(v);
  auto delegate = std::make_shared<ReturnDelegate>();
  account->setDelegate(delegate);
  int exits = 0;
  account->addAction([&](kit::Control&) { ++exits; }, kit::ControlEventEditingDidEndOnExit);

  key(SDLK_TAB);  // nothing focused: the first field
  EXPECT_TRUE(account->isFirstResponder());
  text("13800138000");
  key(SDLK_RETURN);
  EXPECT_EQ(delegate->returned, std::vector<std::string>{"13800138000"});
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(account->text(), "13800138000");
  key(SDLK_TAB);
  EXPECT_TRUE(password->isFirstResponder());
  key(SDLK_TAB);
  EXPECT_TRUE(note->isFirstResponder());
  key(SDLK_RETURN);  // a text view's return key starts a new line
  EXPECT_EQ(note->text(), "\n");
  key(SDLK_TAB);  // round the end
  EXPECT_TRUE(account->isFirstResponder());
  key(SDLK_TAB, KMOD_LSHIFT);
  EXPECT_TRUE(note->isFirstResponder());
  key(SDLK_TAB, KMOD_LSHIFT);
  EXPECT_TRUE(password->isFirstResponder());
}

// The history's type menu: a table turned by -90 degrees, so its own
// vertical axis runs across the window.
TEST_F(SDLHostTest, ATurnedScrollViewScrollsWithASidewaysDragAndWheel) {
  auto menu = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, 44, 320});
  menu->setTransform(kit::AffineTransform::makeRotation(-M_PI / 2));
  menu->setCenter({160, 100});
  menu->setContentSize({44, 800});
  window->addSubview(menu);
  ASSERT_NEAR(menu->frame().width(), 320, 1e-9);

  wheel({160, 100}, 0, -1);  // a vertical wheel: across the menu, nothing to scroll
  EXPECT_EQ(menu->contentOffset(), (kit::Point{0, 0}));
  wheel({160, 100}, 1, 0);  // to the right: later rows come in from the right
  EXPECT_EQ(menu->contentOffset(), (kit::Point{0, 40}));
  wheel({160, 100}, 1, 0);
  wheel({160, 100}, -1, 0);
  EXPECT_EQ(menu->contentOffset(), (kit::Point{0, 40}));

  menu->setContentOffset({0, 0});
  drag({300, 100}, {-200, 0});  // the finger moves left: the content follows it
  fastForwardBy(1);
  EXPECT_GT(menu->contentOffset().y, 150);
  const double dragged = menu->contentOffset().y;
  drag({100, 90}, {0, 20});  // across the menu: it stays
  fastForwardBy(1);
  EXPECT_NEAR(menu->contentOffset().y, dragged, 1e-9);
}

// A page that hides the navigation bar on a swipe up, as an article does.
class SwipeHiddenBarTest : public SDLHostTest {
 protected:
  void SetUp() override {
    SDLHostTest::SetUp();
    root = std::make_shared<kit::ViewController>("Root");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(window, nav);
    page = std::make_shared<kit::ViewController>("Page");
    ASSERT_TRUE(nav->pushViewController(page, false));
    fastForwardBy(0.1);
    scroll = std::make_shared<kit::ScrollView>(page->view()->bounds());
    scroll->setContentSize({320, 3000});
    page->view()->addSubview(scroll);
    nav->setHidesBarsOnSwipe(true);
  }
  // The member drags the page up: the bar goes, the page has scrolled.
  void swipeUp() {
    drag({160, 400}, {0, -200});
    fastForwardBy(1);
    ASSERT_TRUE(nav->isNavigationBarHidden());
    ASSERT_GT(scroll->contentOffset().y, 100);
  }
  std::shared_ptr<kit::ViewController> root, page;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<kit::ScrollView> scroll;
};

TEST_F(SwipeHiddenBarTest, TheBarComesBackOnAnUpwardWheelOrKeyScroll) {
  swipeUp();
  wheel({160, 300}, 0, -1);  // further down the page: the bar stays away
  EXPECT_TRUE(nav->isNavigationBarHidden());
  wheel({160, 300}, 0, 1);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_TRUE(nav->navigationBar()->isBackButtonShown());

  swipeUp();
  key(SDLK_PAGEDOWN);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  const double before = scroll->contentOffset().y;
  key(SDLK_UP);
  EXPECT_LT(scroll->contentOffset().y, before);
  EXPECT_FALSE(nav->isNavigationBarHidden());

  swipeUp();
  key(SDLK_HOME);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

TEST_F(SwipeHiddenBarTest, EscapeGoesBackWhileTheBarIsHidden) {
  swipeUp();
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
  key(SDLK_ESCAPE);  // nothing left to go back to
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
}

// With the alert's field focused, Escape is still the alert's: its cancel
// button, never the back button of the screen behind.
TEST_F(SwipeHiddenBarTest, EscapeOverAnAlertWithAFocusedFieldIsTheAlertsCancel) {
  auto asking = std::make_shared<kit::AlertView>("名称", std::nullopt, std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                                 std::vector<std::string>{"确定"});
  asking->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
  ASSERT_TRUE(asking->show());
  fastForwardBy(1);
  ASSERT_TRUE(asking->textFieldAtIndex(0)->isFirstResponder());
  const double offset = scroll->contentOffset().y;
  key(SDLK_PAGEDOWN);
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_FALSE(asking->isVisible());
  EXPECT_EQ(nav->topViewController(), page);
  EXPECT_EQ(scroll->contentOffset().y, offset);
}

TEST_F(SDLHostTest, WhileAnAlertIsShownKeysReachOnlyTheAlert) {
  auto field = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
  window->addSubview(field);
  click({100, 120});
  ASSERT_TRUE(field->isFirstResponder());
  text("ab");

  auto alert = std::make_shared<kit::AlertView>("提示", "请稍候", std::weak_ptr<kit::AlertViewDelegate>(), "确定");
  ASSERT_TRUE(alert->show());
  fastForwardBy(1);
  // Each key on its own, so that none can make up for another behind it.
  text("x");
  EXPECT_EQ(field->text(), "ab");
  key(SDLK_LEFT);
  text("y");
  EXPECT_EQ(field->text(), "ab");
  key(SDLK_BACKSPACE);
  EXPECT_EQ(field->text(), "ab");
  key(SDLK_HOME);
  key(SDLK_DELETE);
  key(SDLK_TAB);
  text("z");
  EXPECT_EQ(field->text(), "ab");
  EXPECT_TRUE(alert->isVisible());
  key(SDLK_RETURN);  // the alert's only button
  fastForwardBy(1);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(field->text(), "ab");

  auto asking = std::make_shared<kit::AlertView>("名称", std::nullopt, std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                                 std::vector<std::string>{"确定"});
  asking->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
  ASSERT_TRUE(asking->show());
  fastForwardBy(1);
  text("家");
  EXPECT_EQ(asking->textFieldAtIndex(0)->text(), "家");
  EXPECT_EQ(field->text(), "ab");
}

// Escape and Return over alerts of each shape: Escape is the cancel
// button or the only one, Return the only one; the screen behind hears
// neither.
struct ClickedIndex : kit::AlertViewDelegate {
  std::vector<long> clicked;
  void alertViewClickedButtonAtIndex(kit::AlertView&, long index) override { clicked.push_back(index); }
};

TEST_F(SwipeHiddenBarTest, EscapeAndReturnAnswerTheAlertInFront) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    SDL_Keycode key;
    std::vector<long> clicked;  // empty: the alert stays
  } cases[] = {
      {"only other, Escape", std::nullopt, {"确定"}, SDLK_ESCAPE, {0}},
      {"only other, Return", std::nullopt, {"确定"}, SDLK_RETURN, {0}},
      {"only other, keypad Enter", std::nullopt, {"确定"}, SDLK_KP_ENTER, {0}},
      {"only cancel, Escape", "确定", {}, SDLK_ESCAPE, {0}},
      {"only cancel, Return", "确定", {}, SDLK_RETURN, {0}},
      {"cancel and other, Escape", "取消", {"确定"}, SDLK_ESCAPE, {0}},
      {"cancel and other, Return", "取消", {"确定"}, SDLK_RETURN, {}},
      {"two others, Escape", std::nullopt, {"是", "否"}, SDLK_ESCAPE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto delegate = std::make_shared<ClickedIndex>();
    auto alert = std::make_shared<kit::AlertView>("提示", "消息", delegate, c.cancel, c.others);
    ASSERT_TRUE(alert->show());
    fastForwardBy(1);
    key(c.key);
    fastForwardBy(1);
    EXPECT_EQ(delegate->clicked, c.clicked);
    EXPECT_EQ(alert->isVisible(), c.clicked.empty());
    EXPECT_EQ(nav->topViewController(), page);
    if (alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    fastForwardBy(1);
  }
}

// Escape during a push or a pop is not lost: the move ends and Escape goes
// back from the screen it brought.
TEST_F(SwipeHiddenBarTest, EscapeDuringAPushOrAPopGoesBackFromTheScreenItBrings) {
  auto third = std::make_shared<kit::ViewController>("Third");
  ASSERT_TRUE(nav->pushViewController(third, true));
  fastForwardBy(kit::ViewController::kPushDuration / 3);
  ASSERT_TRUE(nav->isTransitioning());
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), page);

  ASSERT_TRUE(nav->pushViewController(third, false));
  ASSERT_TRUE(nav->popViewControllerAnimated(true));
  fastForwardBy(kit::ViewController::kPushDuration / 3);
  ASSERT_TRUE(nav->isTransitioning());
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
}

// A field whose keyboard is a picker: Return is the toolbar's 完成, Escape
// its 取消; a picker with only 完成 closes on Escape. The screen behind
// stays.
TEST_F(SwipeHiddenBarTest, EscapeAndReturnAnswerAFieldsPicker) {
  struct Case {
    const char* name;
    bool withCancel;
    SDL_Keycode key;
    std::vector<std::string> pressed;
  } cases[] = {
      {"Return, 完成 and 取消", true, SDLK_RETURN, {"完成"}},
      {"Escape, 完成 and 取消", true, SDLK_ESCAPE, {"取消"}},
      {"Return, 完成 only", false, SDLK_RETURN, {"完成"}},
      {"Escape, 完成 only", false, SDLK_ESCAPE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
    field->setInputView(std::make_shared<kit::PickerView>());
    std::vector<std::string> pressed;
    auto item = [&](const char* title) {
      return kit::BarButtonItem::itemWithTitle(title, kit::BarButtonItemStyle::Done,
                                               [&pressed, owner = field.get(), title](kit::BarButtonItem&) {
                                                 pressed.push_back(title);
                                                 owner->resignFirstResponder();
                                               });
    };
    auto bar = std::make_shared<kit::Toolbar>(kit::Rect{0, 0, 320, 40});
    std::vector<kit::BarButtonItemPtr> items;
    if (c.withCancel) items.push_back(item("取消"));
    items.push_back(kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::FlexibleSpace));
    items.push_back(item("完成"));
    bar->setItems(items);
    field->setInputAccessoryView(bar);
    page->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    fastForwardBy(1);
    key(c.key);
    fastForwardBy(1);
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(nav->topViewController(), page);
    field->removeFromSuperview();
  }
}

// A sheet over a pushed screen with typed text: Escape closes the sheet (by
// its own 取消 where it has one) and nothing behind it; the text stays. The
// next Escape goes back.
TEST_F(SwipeHiddenBarTest, EscapeClosesASheetAndLeavesTheScreenUnderIt) {
  auto field = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
  page->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  text("未保存的标题");
  field->resignFirstResponder();
  for (bool ownCancel : {true, false}) {
    SCOPED_TRACE(ownCancel);
    auto inside = std::make_shared<kit::ViewController>("Inside");
    auto sheet = std::make_shared<kit::NavigationController>(inside);
    int cancels = 0;
    if (ownCancel)
      inside->navigationItem()->setRightBarButtonItem(
          kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Plain, [&](kit::BarButtonItem&) {
            ++cancels;
            kit::SemiModal::dismissSemiModalView(inside);
          }));
    int closed = 0;
    ASSERT_TRUE(kit::SemiModal::presentSemiViewController(page, sheet, {}, {}, [&] { ++closed; }));
    fastForwardBy(1);
    key(SDLK_ESCAPE);
    key(SDLK_ESCAPE);  // while it closes: nothing behind it moves
    fastForwardBy(1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(cancels, ownCancel ? 1 : 0);
    EXPECT_FALSE(kit::SemiModal::presentedSemiViewController(page));
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(field->text(), "未保存的标题");
  }
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
}

// A view laid over the page (a guide in the window, a menu over the page's
// content) is in front: Escape is its dismissal and Return its default, and
// the page stays. Covered by a screen presented since, or withdrawn, it is
// not in front; with nothing laid over Escape goes back.
TEST_F(SwipeHiddenBarTest, AViewLaidOverThePageTakesEscapeAndReturnFirst) {
  std::vector<std::string> heard;
  auto layOverWith = [&](const kit::ViewPtr& view, bool withDefault) {
    kit::layOver(*view, {[&heard, raw = view.get()] {
                           heard.push_back("dismiss");
                           kit::withdrawOverlay(*raw);
                         },
                         withDefault ? std::function<void()>([&heard] { heard.push_back("default"); })
                                     : std::function<void()>()});
  };
  auto guide = std::make_shared<kit::View>(window->bounds());
  window->addSubview(guide);
  layOverWith(guide, true);
  key(SDLK_RETURN);
  EXPECT_EQ(heard, (std::vector<std::string>{"default"}));
  key(SDLK_ESCAPE);
  key(SDLK_ESCAPE);  // nothing laid over now: back from the page
  EXPECT_EQ(heard, (std::vector<std::string>{"default", "dismiss"}));
  EXPECT_EQ(nav->topViewController(), root);

  ASSERT_TRUE(nav->pushViewController(page, false));
  fastForwardBy(1);
  auto menu = std::make_shared<kit::View>(kit::Rect{0, 64, 320, 300});
  page->view()->addSubview(menu);
  layOverWith(menu, false);
  auto field = std::make_shared<kit::TextField>(kit::Rect{20, 400, 280, 40});
  page->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  key(SDLK_RETURN);  // no default: the field behind hears nothing either
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(heard.size(), 2u);
  // A screen presented over the page covers the menu: Escape is the screen's.
  auto presented = std::make_shared<kit::ViewController>("Presented");
  presented->navigationItem()->setLeftBarButtonItem(
      kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Plain,
                                        [&](kit::BarButtonItem&) { presented->dismissViewControllerAnimated(false); }));
  auto presentedNav = std::make_shared<kit::NavigationController>(presented);
  nav->presentViewController(presentedNav, false);
  fastForwardBy(1);
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_EQ(heard.size(), 2u);
  key(SDLK_ESCAPE);
  EXPECT_EQ(heard, (std::vector<std::string>{"default", "dismiss", "dismiss"}));
  EXPECT_EQ(nav->topViewController(), page);
}

// The wheel over a picker turns the wheel under the pointer a row a notch,
// as a member's drag would (the delegate hears of it), and stops at its ends.
TEST_F(SDLHostTest, TheWheelTurnsAPickersWheel) {
  struct Rows : kit::PickerViewDataSource, kit::PickerViewDelegate {
    long numberOfComponentsInPickerView(kit::PickerView&) override { return 2; }
    long numberOfRowsInComponent(kit::PickerView&, long) override { return 3; }
    void didSelectRow(kit::PickerView&, long row, long component) override { picked.emplace_back(component, row); }
    std::vector<std::pair<long, long>> picked;
  };
  auto rows = std::make_shared<Rows>();
  auto picker = std::make_shared<kit::PickerView>(kit::Rect{0, 300, 320, 216});
  picker->setDataSource(rows);
  picker->setDelegate(rows);
  window->addSubview(picker);
  const kit::Point right{240, 400};
  wheel(right, 0, -1);  // towards the member: on to the next row
  wheel(right, 0, -3);
  wheel(right, 0, 1);
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(picker->selectedRowInComponent(1), 1);
  EXPECT_EQ(rows->picked, (std::vector<std::pair<long, long>>{{1, 1}, {1, 2}, {1, 1}}));
}

// An open drawer closes on Escape; the screens of the centre stay.
TEST_F(SDLHostTest, EscapeClosesAnOpenDrawer) {
  auto root = std::make_shared<kit::ViewController>("Root");
  auto nav = std::make_shared<kit::NavigationController>(root);
  auto page = std::make_shared<kit::ViewController>("Page");
  auto drawer = std::make_shared<kit::DrawerController>(nav, std::make_shared<kit::ViewController>("Menu"));
  kit::setRootViewController(window, drawer);
  ASSERT_TRUE(nav->pushViewController(page, false));
  drawer->openDrawerSide(kit::DrawerSide::Left, false);
  fastForwardBy(1);
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  EXPECT_EQ(nav->topViewController(), page);
  key(SDLK_ESCAPE);
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
}

// A view that scrolls only sideways (the history chart) answers the keys
// and the plain wheel as a list does, along its width.
TEST_F(SDLHostTest, KeysAndThePlainWheelMoveAViewThatScrollsOnlySideways) {
  auto chart = std::make_shared<kit::ScrollView>(kit::Rect{0, 100, 320, 200});
  chart->setContentSize({2000, 200});
  window->addSubview(chart);
  const kit::Point over{160, 200};
  wheel(over, 0, -1);  // a plain wheel step towards the member
  EXPECT_EQ(chart->contentOffset(), (kit::Point{40, 0}));
  struct Case {
    SDL_Keycode key;
    double x;  // the offset after the key
  } cases[] = {
      {SDLK_RIGHT, 80}, {SDLK_RIGHT, 120}, {SDLK_LEFT, 80}, {SDLK_PAGEDOWN, 360}, {SDLK_PAGEUP, 80},
      {SDLK_END, 1680}, {SDLK_DOWN, 1680}, {SDLK_UP, 1640}, {SDLK_HOME, 0},       {SDLK_SPACE, 280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.key));
    key(c.key);
    EXPECT_EQ(chart->contentOffset(), (kit::Point{c.x, 0}));
  }
  wheel(over, 0, 1);
  EXPECT_EQ(chart->contentOffset(), (kit::Point{240, 0}));
}

}  // namespace

// Every way something is shown over a screen, through the desktop window:
// while it is shown, everything the window holds over its root is known to
// the rule deciding what is in front; a tap beside what it shows reaches
// nothing beneath; Escape dismisses it through its own 取消 (or closes it
// as that tap would), and the screen beneath stays where it was.
class ShownOverTest : public SwipeHiddenBarTest {
 protected:
  void TearDown() override {
    kstest::ScriptedPictureSource::uninstall();
    SwipeHiddenBarTest::TearDown();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      runUntilIdle();
      fastForwardBy(1);
    }
    window->layoutIfNeeded();
  }
};

class PickRecorder : public kit::Object, public kit::ImagePickerControllerDelegate, public kit::AlertViewDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController&,
                                                          const kit::ImagePickerInfo&) override {
    ++picked;
  }
  void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override {
    ++cancelled;
    picker.dismissViewControllerAnimated(true);
  }
  void alertViewClickedButtonAtIndex(kit::AlertView& alert, long index) override {
    if (index == alert.cancelButtonIndex()) ++cancelled;
  }
  int picked = 0, cancelled = 0;
};

TEST_F(ShownOverTest, EscapeIsTheOwnCancelOfWhateverIsShownAndNothingBeneathHearsATap) {
  auto source = kstest::ScriptedPictureSource::install();
  for (int i = 0; i < 2; ++i) source->library.push_back(kstest::pngBytes({40, 40}, kit::Color::rgba(0.2, 0.5, 0.9)));
  // Beneath everything: a button over the whole page that counts taps.
  int beneathTaps = 0;
  auto beneath = kit::Button::buttonWithType(kit::ButtonType::Custom);
  beneath->setFrame(page->view()->bounds());
  beneath->addAction([&](kit::Control&) { ++beneathTaps; }, kit::ControlEventTouchUpInside);
  page->view()->addSubview(beneath);
  auto recorder = std::make_shared<PickRecorder>();
  int cancels = 0;
  // What is shown, and whether it is still there.
  struct Shown {
    std::function<void()> show;
    std::function<bool()> stillShown;
  };
  std::shared_ptr<kit::ImagePickerController> picker;
  std::shared_ptr<kit::AlertView> alert;
  kit::ViewPtr laid;
  std::shared_ptr<kit::TextField> field;
  auto presentedShows = [&] { return nav->presentedViewController() != nullptr; };
  auto laidShows = [&] { return laid && laid->superview() && kit::isLaidOver(*laid); };
  // A view laid over with a dismissal counted as its 取消.
  auto lay = [&](kit::Rect frame, bool inWindow) {
    laid = std::make_shared<kit::View>(frame);
    laid->setBackgroundColor(kit::Color::white(0, 0.4));
    kit::OverlayActions actions{[&, raw = laid.get()] {
                                  ++cancels;
                                  kit::withdrawOverlay(*raw);
                                  raw->removeFromSuperview();
                                },
                                {}};
    if (inWindow) kit::showOverWindow(*window, laid, std::move(actions));
    else {
      page->view()->addSubview(laid);
      kit::layOver(*laid, std::move(actions));
    }
  };
  struct Case {
    const char* kind;
    Shown shown;
    std::optional<kit::Point> tapBeside;  // none: a field's picker leaves the screen in reach
  };
  const Case cases[] = {
      {"presented controller",
       {[&] {
          auto form = std::make_shared<kit::ViewController>("Form");
          form->navigationItem()->setLeftBarButtonItem(
              kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Plain, [&](kit::BarButtonItem&) {
                ++cancels;
                nav->dismissViewControllerAnimated(true);
              }));
          nav->presentViewController(std::make_shared<kit::NavigationController>(form), true);
        },
        presentedShows},
       kit::Point{160, 540}},
      {"photo picker",
       {[&] {
          picker = std::make_shared<kit::ImagePickerController>();
          picker->setAllowsEditing(true);
          picker->setDelegate(recorder);
          nav->presentViewController(picker, true);
        },
        presentedShows},
       kit::Point{160, 540}},
      {"share panel",
       {[&] {
          auto panel = std::make_shared<kit::ActivityViewController>(std::vector<std::string>{"推荐给大家"});
          panel->setCompletionHandler([&](const std::optional<std::string>&, bool) { ++cancels; });
          nav->presentViewController(panel, true);
        },
        presentedShows},
       kit::Point{160, 100}},
      {"sheet",
       {[&] {
          auto inside = std::make_shared<kit::ViewController>("Inside");
          kit::SemiModal::presentSemiViewController(page, inside, {}, {}, [&] { ++cancels; });
        },
        [&] { return kit::SemiModal::presentedSemiViewController(page) != nullptr; }},
       kit::Point{160, 100}},
      {"alert",
       {[&] {
          alert = std::make_shared<kit::AlertView>("标题", std::nullopt, recorder, "取消",
                                                   std::vector<std::string>{"确定"});
          alert->show();
        },
        [&] { return alert->isVisible(); }},
       kit::Point{160, 540}},
      {"guide", {[&] { lay(window->bounds(), true); }, laidShows}, kit::Point{160, 540}},
      {"menu",
       {[&] {
          lay({0, 64, 320, 504}, false);
        },
        laidShows},
       kit::Point{160, 540}},
      {"field's picker",
       {[&] {
          field = std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 40});
          field->setInputView(std::make_shared<kit::PickerView>());
          auto bar = std::make_shared<kit::Toolbar>(kit::Rect{0, 0, 320, 40});
          bar->setItems(
              {kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Plain, [&](kit::BarButtonItem&) {
                ++cancels;
                field->resignFirstResponder();
              })});
          field->setInputAccessoryView(bar);
          page->view()->addSubview(field);
          field->becomeFirstResponder();
        },
        [&] { return field->isFirstResponder(); }},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Tapped beside what is shown: nothing beneath hears it.
    if (c.tapBeside) {
      c.shown.show();
      settle();
      ASSERT_TRUE(c.shown.stillShown());
      click(*c.tapBeside);
      settle();
      EXPECT_EQ(beneathTaps, 0);
      EXPECT_EQ(recorder->picked, 0);
      if (c.shown.stillShown()) key(SDLK_ESCAPE);
      settle();
      ASSERT_FALSE(c.shown.stillShown());
    }
    cancels = 0;
    recorder->cancelled = 0;
    c.shown.show();
    settle();
    ASSERT_TRUE(c.shown.stillShown());
    // Whatever the window holds over its root is in the rule's sight.
    for (const auto& sub : window->subviews())
      EXPECT_TRUE(sub == nav->view() || sub->isHidden() || kit::isLaidOver(*sub)) << sub->className();
    key(SDLK_ESCAPE);
    settle();
    EXPECT_FALSE(c.shown.stillShown());
    EXPECT_EQ(cancels + recorder->cancelled, 1);
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(recorder->picked, 0);
    EXPECT_EQ(beneathTaps, 0);
  }
  // With nothing shown the page hears the tap, and Escape goes back.
  click({160, 540});
  EXPECT_EQ(beneathTaps, 1);
  key(SDLK_ESCAPE);
  settle();
  EXPECT_EQ(nav->topViewController(), root);
}

// A view put in the window some other way is still in front for the keys:
// without a 取消 of its own to press, they stop at it.
TEST_F(ShownOverTest, AViewPutInTheWindowAnyOtherWayStopsTheKeys) {
  auto panel = std::make_shared<kit::View>(window->bounds());
  window->addSubview(panel);
  EXPECT_TRUE(kit::isLaidOver(*panel));
  key(SDLK_ESCAPE);
  key(SDLK_RETURN);
  settle();
  EXPECT_EQ(nav->topViewController(), page);
  panel->removeFromSuperview();
  key(SDLK_ESCAPE);
  settle();
  EXPECT_EQ(nav->topViewController(), root);
}
