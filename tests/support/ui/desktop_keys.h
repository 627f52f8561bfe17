#pragma once
// Keys as a member presses them at the desktop window: a hidden SDL host on
// SDL's dummy video driver takes each event as the window would hear it.
// The pointer rests where a wheel step or a move last put it.
#include <memory>
#include <string>

#include "kit/app/sdl_host.h"
#include "kit/graphics/geometry.h"

namespace kstest {

class DesktopKeys {
 public:
  DesktopKeys();
  ~DesktopKeys();

  // A key pressed (an SDL key code), with SDL's modifier bits held.
  void key(int keyCode, unsigned modifiers = 0);
  // Text typed, as an input method hands it over.
  void text(const std::string& utf8);
  // The pointer moved to a point of the screen (no button down).
  void pointTo(kit::Point at);
  // A wheel step at a point of the screen: x to the right, y away from the member.
  void wheel(kit::Point at, int x, int y);

  kit::SDLHost& host() { return *host_; }

 private:
  std::unique_ptr<kit::SDLHost> host_;
};

}  // namespace kstest
