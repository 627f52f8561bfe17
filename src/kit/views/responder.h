#pragma once
// Responders: objects that receive touches and may hold the keyboard focus
// (first responder). Touches travel up the responder chain by default.
#include <memory>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/geometry.h"

namespace kit {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen. Locations are kept in window coordinates.
struct Touch {
  Point windowLocation;
  Point previousWindowLocation;
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
  double timestamp = 0;
  std::weak_ptr<View> view;  // the view hit when the touch began
  std::weak_ptr<Window> window;

  Point locationInView(const View* v) const;
};

using TouchPtr = std::shared_ptr<Touch>;
using Touches = std::vector<TouchPtr>;

class Responder : public Object {
 public:
  // Next in the chain; a view answers its controller (when it is one's root
  // view) or else its superview.
  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  // Default: pass the touches to the next responder.
  virtual void touchesBegan(const Touches& touches);
  virtual void touchesMoved(const Touches& touches);
  virtual void touchesEnded(const Touches& touches);
  virtual void touchesCancelled(const Touches& touches);

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Makes this the first responder; the previous one resigns first.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  static std::shared_ptr<Responder> currentFirstResponder();

  // A view controller hears when its root view enters or leaves a window
  // (its appearance follows).
  virtual void rootViewWillMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void rootViewDidMoveToWindow(Window* window) { (void)window; }
};

}  // namespace kit
