#pragma once
// Bars and tables built in code take the screen's width in portrait and its
// height otherwise, as the status bar stands when they are built.
#include "kit/views/window.h"

inline double KSInterfaceWidth() {
  auto screen = kit::Screen::mainScreen();
  return kit::isPortrait(screen->statusBarOrientation()) ? screen->bounds().width() : screen->bounds().height();
}
