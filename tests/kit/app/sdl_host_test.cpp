#include "kit/app/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "kit/app/application.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/scroll_view.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

// SDL's dummy video driver: a real window surface without a display.
class SDLHostTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    host = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{"test", true});
    std::string error;
    ASSERT_TRUE(host->open(&error)) << error;
    window = std::make_shared<kit::Window>();
    window->setBackgroundColor(kit::Color::whiteColor());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window.reset();
    host.reset();
    KitTest::TearDown();
  }
  // Pushes an event as the display would and lets the host take it.
  void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    host->runOnce(0);
  }
  void click(kit::Point p) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(p.x * 2);
    e.button.y = static_cast<int>(p.y * 2);
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
  }
  void key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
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
  SDL_Surface* shown = SDL_GetWindowSurface(SDL_GetWindowFromID(1));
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

}  // namespace
