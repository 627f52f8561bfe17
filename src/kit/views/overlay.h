#pragma once
// Views laid over a screen, or over the whole window: a guide, a drop-down
// menu, a bubble, a calendar, an alert, a presented screen. While one is
// laid over and a tap would reach it, it is in front of the screens for the
// keys as it is for the finger: Escape dismisses it as its own cancel (or a
// tap beside it) does, Return presses its default where it has one, and
// the screens behind hear neither.
//
// showOverWindow is the one way a view reaches a window over its root view
// with its own Escape and Return: in a window showing screens, a view put
// there any other way is laid over with none (setRootViewController), so
// the keys stop at it and the screens behind never hear them.
#include <functional>
#include <memory>

namespace kit {

class Control;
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
// Puts the view in front of everything in the window and lays it over.
void showOverWindow(Window& window, const std::shared_ptr<View>& view, OverlayActions actions);
void withdrawOverlay(View& view);
bool isLaidOver(const View& view);

// An action that taps the control (a cancel button, a default button) as a
// finger would, while it is enabled and still there.
std::function<void()> pressing(const std::shared_ptr<Control>& control);

// The front-most overlay of the window a tap would reach; null when none.
std::shared_ptr<View> frontOverlay(Window& window);
// Escape (or Return) on the front overlay; false when none is in front.
bool answerFrontOverlay(Window& window, bool escape);

}  // namespace kit
