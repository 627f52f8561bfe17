/*
 * Runs a window's single active touch from press to lift or cancel, and turns the view tree into
 * images. touchDown hit-tests the point, gathers the recognisers that may see the touch and stores
 * it all in active_, which the later calls read and which is empty between touches. Recognisers
 * hear each event before the touched view, so one that recognises can take the touch away from it.
 * Handlers may end the touch or change the tree, so the code works on copies and checks active_
 * again after calling out. The key window sits in a shared slot that does not own it.
 */
#include "kit/views/window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "kit/foundation/date.h"
#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/screen_scale.h"
#include "kit/runtime/timer.h"
#include "kit/views/gesture.h"
#include "kit/views/scroll_view.h"

namespace kit {

namespace {
struct KeyWindowSlot {
  std::weak_ptr<Window> window;
};
}  // namespace

std::shared_ptr<Screen> Screen::mainScreen() { return SharedInstance<Screen>::get(); }

// The member initialisers have already run, so this publishes scale 2, the value renderImage falls
// back on when it is given no positive scale.
Screen::Screen() { setMainScreenScale(scale_); }

Window::Window() : Window(Screen::mainScreen()->bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  // The window is its own root; dropWhatLeftTheWindow compares the window_ of other views with
  // this pointer.
  window_ = this;
  setHidden(true);
}

Window::~Window() { window_ = nullptr; }

void Window::didAddSubview(View* subview) {
  View::didAddSubview(subview);
  if (didAdd_ && subview) didAdd_(*subview);
}

void Window::makeKeyWindow() {
  // Needs the window to be held by a shared_ptr already, so it cannot be called from a
  // constructor. The slot is weak: once the window is destroyed, keyWindow returns null.
  SharedInstance<KeyWindowSlot>::get()->window = std::static_pointer_cast<Window>(shared_from_this());
}

void Window::makeKeyAndVisible() {
  makeKeyWindow();
  setHidden(false);
}

bool Window::isKeyWindow() const { return keyWindow().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return SharedInstance<KeyWindowSlot>::get()->window.lock(); }

ImagePtr Window::renderImage(double scale) {
  if (scale <= 0) scale = mainScreenScale();
  layoutIfNeeded();
  const Size size = bounds().size;
  // Part pixels round up: 10.25 points at scale 2 give 20.5, so 21 pixels. The small subtraction
  // keeps a product a hair above a whole number from adding a pixel.
  const int w = std::max(0, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  const int h = std::max(0, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  // Drawn into the memory of an earlier frame nobody holds any more: a fresh
  // frame's megabytes would be faulted in page by page while it is drawn.
  for (const ImagePtr& frame : frames_) {
    cairo_surface_t* s = frame->surface();
    // A count of 1 means only frames_ holds the image, which works because the loop binds a
    // reference; a copy would raise the count to 2 and no frame would ever be reused. The surface
    // count is checked as well, since cairo code can hold the surface without the image.
    if (frame.use_count() != 1 || cairo_surface_get_reference_count(s) != 1 || frame->pixelWidth() != w ||
        frame->pixelHeight() != h || frame->scale() != scale || frame->verticalScale() != scale ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
      continue;
    // The old picture must be cleared first, or it would show through wherever the new one is
    // transparent.
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    {
      Canvas canvas(s, scale);
      drawViewHierarchy(canvas, *this);
    }
    cairo_surface_flush(s);
    return frame;
  }
  ImagePtr frame = snapshotView(*this, scale);
  // The one shown and the one drawn next.
  frames_.push_back(frame);
  // Dropping the oldest frame releases only this window's hold; a caller still showing it keeps it
  // alive.
  if (frames_.size() > 2) frames_.erase(frames_.begin());
  return frame;
}

void Window::tapAt(Point p) {
  touchDown(p);
  touchUp(p);
}

void Window::touchDown(Point p) {
  // There is one touch at a time, so an unfinished one is cancelled before its state is replaced.
  if (active_) touchCancel();
  layoutIfNeeded();
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  double now = Date::now().timeIntervalSince1970();
  auto touch = std::make_shared<Touch>();
  touch->windowLocation = touch->previousWindowLocation = p;
  touch->phase = TouchPhase::Began;
  touch->timestamp = now;
  touch->window = self;
  // Measured from the last lift, not the last press: after a lift at 10.00 s, a press at 10.30 s
  // within 10 points counts as tap 2, while one at 10.40 s starts again at 1. A negative time
  // means no lift yet.
  bool again =
      lastTapTime_ >= 0 && now - lastTapTime_ <= 0.35 && std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= 10;
  touch->tapCount = again ? lastTapCount_ + 1 : 1;
  auto hit = hitTest(p);
  touch->view = hit;

  ActiveTouch active;
  active.touch = touch;
  // Recognisers of the touched view and every view above it, unless a view
  // on the way keeps the touch for itself.
  for (auto v = hit; v; v = v->superview()) {
    for (auto& gr : v->gestureRecognizers()) {
      if (!gr->isEnabled()) continue;
      bool blocked = false;
      // Asks the views from the touched one up to just below v, so a view never blocks its own
      // recognisers.
      for (auto u = hit; u && u != v; u = u->superview())
        if (u->blocksGestureRecognizerOfAncestor(*gr)) blocked = true;
      if (blocked) continue;
      if (auto d = gr->delegate_.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*gr, *touch)) continue;
      GestureState st = gr->state();
      // A recogniser left finished by an earlier touch starts afresh, but one still waiting keeps
      // its state.
      if ((st == GestureState::Ended || st == GestureState::Cancelled || st == GestureState::Failed) &&
          !gr->isWaiting())
        gr->reset();
      gr->participating_ = true;
      active.recognizers.push_back(gr);
    }
  }
  active.serial = ++touchSerial_;
  for (auto v = hit ? hit->superview() : nullptr; v; v = v->superview())
    if (auto sv = std::dynamic_pointer_cast<ScrollView>(v); sv && sv->delaysContentTouches() && sv->isScrollEnabled()) {
      active.beganHeldBack = true;
      break;
    }
  active_ = active;
  Touches ts{touch};
  for (auto& gr : active.recognizers) gr->touchesBegan(ts);
  // A recogniser's handler may have cancelled the touch.
  if (!hit || !active_) return;
  bool cancels = false;
  for (auto& gr : active.recognizers) cancels = cancels || (gr->hasRecognized() && gr->cancelsTouchesInView());
  if (cancels) {
    // The view has heard nothing yet, so it is marked without being sent a cancel.
    active_->viewCancelled = true;
  } else if (active_->beganHeldBack) {
    std::weak_ptr<Window> weak = self;
    // The serial ties the timer to this touch: if touch 7 lifts and touch 8 begins before the
    // delay is over, the timer of 7 finds serial 8 and does nothing.
    const uint64_t serial = active_->serial;
    Timer::scheduledTimer(ScrollView::kContentTouchDelay, false, [weak, serial](Timer&) {
      auto window = weak.lock();
      if (window && window->active_ && window->active_->serial == serial) window->deliverHeldBackBegan();
    });
  } else {
    hit->touchesBegan(ts);
  }
}

void Window::dropWhatLeftTheWindow() {
  if (!active_) return;
  const auto inHere = [this](const std::shared_ptr<View>& v) { return v && (v.get() == this || v->window_ == this); };
  auto touch = active_->touch;
  auto view = touch->view.lock();
  // Also true when the view has been destroyed or the press hit nothing; with no recognisers
  // either, such a touch is dropped at its next event.
  const bool viewLeft = !active_->viewCancelled && !inHere(view);
  std::vector<std::shared_ptr<GestureRecognizer>> kept, left;
  for (auto& gr : active_->recognizers) (inHere(gr->view()) ? kept : left).push_back(gr);
  if (!viewLeft && left.empty()) return;
  const bool viewHeardBegan = !active_->beganHeldBack;
  // active_ is brought up to date before any handler runs, so a handler that re-enters the window
  // finds the departed parties already gone.
  active_->recognizers = kept;
  if (viewLeft) {
    active_->viewCancelled = true;
    active_->beganHeldBack = false;
  }
  const uint64_t serial = active_->serial;
  // With no view and no recogniser left, the rest of the touch goes nowhere.
  if (active_->viewCancelled && kept.empty()) active_.reset();
  const TouchPhase phase = touch->phase;
  touch->phase = TouchPhase::Cancelled;
  Touches ts{touch};
  for (auto& gr : left) {
    gr->touchesCancelled(ts);
    if (gr->state() != GestureState::Possible || !gr->isWaiting()) gr->reset();
  }
  if (viewLeft && view && viewHeardBegan) view->touchesCancelled(ts);
  // The remaining parties share this Touch object, so its phase is put back, unless a handler
  // ended the touch or began another.
  if (active_ && active_->serial == serial) touch->phase = phase;
}

void Window::deliverHeldBackBegan() {
  dropWhatLeftTheWindow();
  if (!active_ || !active_->beganHeldBack) return;
  // Cleared before the view is called, so the beginning is delivered only once, whether the timer
  // or touchUp gets here first.
  active_->beganHeldBack = false;
  if (active_->viewCancelled) return;
  auto touch = active_->touch;
  auto view = touch->view.lock();
  if (!view) return;
  const TouchPhase phase = touch->phase;
  // The touch may have moved on to a later phase; the view sees Began for this call only.
  touch->phase = TouchPhase::Began;
  view->touchesBegan(Touches{touch});
  touch->phase = phase;
}

void Window::touchMove(Point p) {
  dropWhatLeftTheWindow();
  if (!active_) return;
  auto touch = active_->touch;
  touch->previousWindowLocation = touch->windowLocation;
  touch->windowLocation = p;
  touch->phase = TouchPhase::Moved;
  touch->timestamp = Date::now().timeIntervalSince1970();
  Touches ts{touch};
  auto recognizers = active_->recognizers;
  for (auto& gr : recognizers) gr->touchesMoved(ts);
  if (!active_) return;
  auto view = touch->view.lock();
  if (!view || active_->viewCancelled) return;
  bool cancels = false;
  for (auto& gr : recognizers) cancels = cancels || (gr->hasRecognized() && gr->cancelsTouchesInView());
  if (active_->beganHeldBack) {
    // A drag that turns into scrolling takes the touch before the content heard of it.
    if (cancels) active_->viewCancelled = true;
    // Moves made while the beginning is held back are not passed on, as the view must hear Began
    // first.
    return;
  }
  cancels = false;
  for (auto& gr : recognizers) cancels = cancels || (gr->hasRecognized() && gr->cancelsTouchesInView());
  if (cancels) {
    active_->viewCancelled = true;
    touch->phase = TouchPhase::Cancelled;
    view->touchesCancelled(ts);
  } else {
    view->touchesMoved(ts);
  }
}

void Window::touchUp(Point p) {
  dropWhatLeftTheWindow();
  if (!active_) return;
  // A quick tap: the content hears of the touch's beginning just before its end.
  if (active_->beganHeldBack) {
    bool cancels = false;
    for (auto& gr : active_->recognizers) cancels = cancels || (gr->hasRecognized() && gr->cancelsTouchesInView());
    if (cancels) active_->viewCancelled = true;
    else deliverHeldBackBegan();
  }
  ActiveTouch active = *active_;
  // Emptied before the handlers run: isTouching is already false for them, and they may start a
  // new touch.
  active_.reset();
  auto touch = active.touch;
  touch->previousWindowLocation = touch->windowLocation;
  touch->windowLocation = p;
  touch->phase = TouchPhase::Ended;
  touch->timestamp = Date::now().timeIntervalSince1970();
  Touches ts{touch};
  for (auto& gr : active.recognizers) gr->touchesEnded(ts);
  if (auto view = touch->view.lock(); view && !active.viewCancelled) {
    bool cancels = false;
    for (auto& gr : active.recognizers) cancels = cancels || (gr->hasRecognized() && gr->cancelsTouchesInView());
    // A recogniser that succeeds only on the lift, such as a tap, still turns the view's end into
    // a cancel.
    if (cancels) {
      touch->phase = TouchPhase::Cancelled;
      view->touchesCancelled(ts);
    } else {
      view->touchesEnded(ts);
    }
  }
  // Kept for the tap count of the next touchDown; a cancelled touch does not get here.
  lastTapPoint_ = p;
  lastTapTime_ = touch->timestamp;
  lastTapCount_ = touch->tapCount;
  for (auto& gr : active.recognizers) {
    GestureState st = gr->state();
    if ((st == GestureState::Ended || st == GestureState::Cancelled || st == GestureState::Failed) && !gr->isWaiting())
      gr->reset();
  }
}

void Window::touchCancel() {
  if (!active_) return;
  ActiveTouch active = *active_;
  active_.reset();
  auto touch = active.touch;
  touch->phase = TouchPhase::Cancelled;
  Touches ts{touch};
  for (auto& gr : active.recognizers) gr->touchesCancelled(ts);
  // A view that never heard the beginning, or was already cancelled, gets no cancel.
  if (auto view = touch->view.lock(); view && !active.viewCancelled && !active.beganHeldBack)
    view->touchesCancelled(ts);
  for (auto& gr : active.recognizers)
    if (gr->state() != GestureState::Possible || !gr->isWaiting()) gr->reset();
}

}  // namespace kit
