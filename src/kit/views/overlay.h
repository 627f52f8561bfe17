#pragma once
// Views laid over a screen, or over the whole window, that a tap outside
// them closes: a guide, a drop-down menu, a bubble, a calendar. While one
// is laid over and a tap would reach it, it is in front of the screens for
// the keys as it is for the finger: Escape closes it as that tap does,
// Return presses its default where it has one, and the screens behind hear
// neither.
#include <functional>
#include <memory>

namespace kit {

class View;
class Window;

struct OverlayActions {
  // Escape: what a tap outside the overlay does. Empty where a tap does
  // nothing (the keys still stop at the overlay).
  std::function<void()> dismiss;
  // Return: the overlay's default; empty where it has none.
  std::function<void()> pressDefault;
};

// The view is laid over from now until withdrawn. Meanwhile it is in front
// only while it is in a window, shown, and a tap at its middle reaches it
// (nothing presented or opened over it since).
void layOver(View& view, OverlayActions actions);
void withdrawOverlay(View& view);
bool isLaidOver(const View& view);

// The front-most overlay of the window a tap would reach; null when none.
std::shared_ptr<View> frontOverlay(Window& window);
// Escape (or Return) on the front overlay; false when none is in front.
bool answerFrontOverlay(Window& window, bool escape);

}  // namespace kit
