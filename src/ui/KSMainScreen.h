#pragma once
// Bars, panels and menus built in code take their sizes once, when they are
// built, from the main screen's width.
#include "kit/views/window.h"

namespace KSMainScreen {

inline double width() { return kit::Screen::mainScreen()->bounds().width(); }

}  // namespace KSMainScreen
