/*
 * Builds SDL events by hand and passes them straight to a hidden host, without SDL's event queue.
 * Each call expects the host to report the event as handled, and otherwise records a test failure
 * without stopping the test.
 */
#include "ui/desktop_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kstest {

// The driver variable is set before the host opens, because SDL reads it when video starts.
DesktopKeys::DesktopKeys() {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  // A display with room for the screen at twice its size.
  host_ = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{"test", true, kit::Rect{0, 0, 1920, 1200}});
  std::string error;
  EXPECT_TRUE(host_->open(&error)) << error;
}

DesktopKeys::~DesktopKeys() = default;

void DesktopKeys::key(int keyCode, unsigned modifiers) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = keyCode;
  e.key.keysym.mod = static_cast<Uint16>(modifiers);
  EXPECT_TRUE(host_->handleEvent(e));
}

void DesktopKeys::text(const std::string& utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event has a fixed buffer, so text has to fit it with its closing zero.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8.c_str());
  EXPECT_TRUE(host_->handleEvent(e));
}

void DesktopKeys::pointTo(kit::Point at) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  // Screen points become window pixels: at scale 2, x 10.3 gives 20.6 and rounds to 21.
  e.motion.x = static_cast<int>(std::lround(at.x * host_->displayScale()));
  e.motion.y = static_cast<int>(std::lround(at.y * host_->displayScale()));
  EXPECT_TRUE(host_->handleEvent(e));
}

void DesktopKeys::wheel(kit::Point at, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.mouseX = static_cast<int>(std::lround(at.x * host_->displayScale()));
  e.wheel.mouseY = static_cast<int>(std::lround(at.y * host_->displayScale()));
  EXPECT_TRUE(host_->handleEvent(e));
}

}  // namespace kstest
