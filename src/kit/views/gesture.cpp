/*
 * Turns a stream of touches into gesture states and runs actions as the states change. The
 * subclasses judge the touches and ask for a state; setState() is the gate they pass, where other
 * recognisers, the delegate and the view can delay or refuse a start. Recognisers tied by a
 * failure requirement hold weak links both ways: the delayed one parks its wanted state in
 * pending_, and the other's failure or success releases or fails it. Once a gesture is over,
 * reset() must run before the recogniser can start another.
 */
#include "kit/views/gesture.h"

#include <cmath>

#include "kit/runtime/timer.h"
#include "kit/views/view.h"
#include "kit/views/window.h"

namespace kit {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) : GestureRecognizer(true, std::move(action)) {}

GestureRecognizer::GestureRecognizer(bool discrete, Action action) : discrete_(discrete) {
  if (action) targets_.push_back({{}, false, std::move(action)});
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(std::weak_ptr<Object> target, Action action) {
  if (!action) return;
  // An empty weak pointer reads as expired too, so this flag tells an action that never had a
  // target from one whose target has since gone.
  bool has = !target.expired();
  targets_.push_back({std::move(target), has, std::move(action)});
}

void GestureRecognizer::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!e) {
    // Only a gesture in progress reports its cancelling to the actions; one still at Possible is
    // reset silently.
    if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
    reset();
  }
}

Point GestureRecognizer::locationInView(const View* view) const {
  return view ? view->convertPointFromWindow(lastWindowLocation_) : lastWindowLocation_;
}

// The links are weak, so neither recogniser keeps the other alive. Null and the recogniser itself
// are ignored, since waiting for its own failure would block it for good.
void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  if (!other || other.get() == this) return;
  required_.push_back(other);
  other->dependents_.push_back(std::static_pointer_cast<GestureRecognizer>(shared_from_this()));
}

bool GestureRecognizer::blockedByRequirements() const {
  for (auto& w : required_) {
    auto r = w.lock();
    // Only an enabled recogniser that has seen this gesture's touches and is still undecided
    // blocks. One that took no part might never fail, and would hold this one up without end.
    if (r && r->enabled_ && r->participating_ && r->state_ == GestureState::Possible) return true;
  }
  return false;
}

void GestureRecognizer::setState(GestureState s) {
  // Only the step from Possible to Began or Ended passes the gate. Changed, Cancelled and the end
  // of a running gesture go straight through.
  bool recognizing = (s == GestureState::Began || s == GestureState::Ended) && state_ == GestureState::Possible;
  if (recognizing) {
    for (auto& w : required_) {
      auto r = w.lock();
      if (r && r->participating_ && r->hasRecognized()) s = GestureState::Failed;  // the other one won
    }
    if (s != GestureState::Failed) {
      if (blockedByRequirements()) {
        // state_ stays Possible while the wish is parked, so later touches can still fail it, and
        // requiredFailed() can send it through the whole gate again.
        pending_ = s;
        return;
      }
      // The delegate and the view are asked last, when no other recogniser stands in the way. The
      // view is not asked once the delegate has refused.
      if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) s = GestureState::Failed;
      else if (auto v = view(); v && !v->gestureRecognizerShouldBegin(*this)) s = GestureState::Failed;
    }
  }
  // Stored before the dependents are told, because they read this state to decide whether they are
  // still blocked.
  state_ = s;
  auto self = std::static_pointer_cast<GestureRecognizer>(shared_from_this());
  if (s == GestureState::Failed) {
    pending_.reset();
    for (auto& w : dependents_)
      if (auto d = w.lock()) d->requiredFailed();
    return;
  }
  if (recognizing) {
    // Dependents fail before this recogniser's own actions run.
    for (auto& w : dependents_)
      if (auto d = w.lock()) d->requiredRecognized();
  }
  if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
      s == GestureState::Cancelled)
    fire();
}

void GestureRecognizer::fire() {
  auto self = std::static_pointer_cast<GestureRecognizer>(shared_from_this());
  // Walks a copy, so an action may add or remove targets without upsetting the loop.
  auto targets = targets_;
  for (auto& t : targets) {
    if (t.hasTarget && t.target.expired()) continue;
    t.action(*this);
  }
}

// Another required recogniser may still be undecided; the parked state then stays until the last
// of them fails.
void GestureRecognizer::requiredFailed() {
  if (!pending_ || blockedByRequirements()) return;
  GestureState s = *pending_;
  pending_.reset();
  setState(s);
}

// One that has already left Possible is not touched. Failing here passes on to this recogniser's
// own dependents in turn.
void GestureRecognizer::requiredRecognized() {
  if (state_ != GestureState::Possible) return;
  pending_.reset();
  setState(GestureState::Failed);
}

void GestureRecognizer::touchesBegan(const Touches& t) {
  if (!t.empty()) lastWindowLocation_ = t.front()->windowLocation;
}
void GestureRecognizer::touchesMoved(const Touches& t) {
  if (!t.empty()) lastWindowLocation_ = t.front()->windowLocation;
}
void GestureRecognizer::touchesEnded(const Touches& t) {
  if (!t.empty()) lastWindowLocation_ = t.front()->windowLocation;
}
// A gesture in progress tells its actions; an undecided one fails without running them, which
// releases those waiting for it.
void GestureRecognizer::touchesCancelled(const Touches&) {
  if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
  else if (state_ == GestureState::Possible) setState(GestureState::Failed);
}

void GestureRecognizer::reset() {
  state_ = GestureState::Possible;
  pending_.reset();
  participating_ = false;
}

// --- Tap ---------------------------------------------------------------------

void TapGestureRecognizer::touchesBegan(const Touches& t) {
  GestureRecognizer::touchesBegan(t);
  if (state() != GestureState::Possible || t.empty()) return;
  // The next tap came in time, so the timer must not fail the gesture while the finger is down.
  if (timer_) timer_->invalidate(), timer_.reset();
  // Later taps are measured from the first one, not from the one before, so a series cannot drift.
  // Exactly 10 points away still counts.
  if (taps_ == 0) start_ = t.front()->windowLocation;
  else if (distance(start_, t.front()->windowLocation) > kAllowableMovement) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const Touches& t) {
  GestureRecognizer::touchesMoved(t);
  if (state() == GestureState::Possible && !t.empty() &&
      distance(start_, t.front()->windowLocation) > kAllowableMovement)
    setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& t) {
  GestureRecognizer::touchesEnded(t);
  if (state() != GestureState::Possible || isWaiting()) return;
  // With two taps required, the first lift counts 1 and starts the timer; the second counts 2 and
  // ends the gesture.
  if (++taps_ >= tapsRequired_) {
    setState(GestureState::Ended);
    return;
  }
  // Wait for the next tap; none in time: the gesture failed.
  std::weak_ptr<TapGestureRecognizer> weak = std::static_pointer_cast<TapGestureRecognizer>(shared_from_this());
  // The weak pointer keeps a running timer from holding the recogniser alive.
  timer_ = Timer::scheduledTimer(kMaxTapInterval, false, [weak](Timer&) {
    auto self = weak.lock();
    if (!self || self->state() != GestureState::Possible) return;
    // Failing comes before the reset, so that a single tap waiting on this double tap is released
    // while the state still reads Failed.
    self->setState(GestureState::Failed);
    self->reset();
  });
}

void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  taps_ = 0;
  if (timer_) timer_->invalidate(), timer_.reset();
}

// --- Long press -------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const Touches& t) {
  GestureRecognizer::touchesBegan(t);
  if (state() != GestureState::Possible || t.empty()) return;
  start_ = t.front()->windowLocation;
  std::weak_ptr<LongPressGestureRecognizer> weak =
      std::static_pointer_cast<LongPressGestureRecognizer>(shared_from_this());
  timer_ = Timer::scheduledTimer(minimumPressDuration_, false, [weak](Timer&) {
    auto self = weak.lock();
    // The press begins from the timer, without a touch event. If a requirement blocks it, the
    // state stays Possible, and moving too far or lifting still fails it.
    if (self && self->state() == GestureState::Possible) self->setState(GestureState::Began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& t) {
  GestureRecognizer::touchesMoved(t);
  if (t.empty()) return;
  // The movement limit holds only until the press begins; after that each move reports Changed.
  if (state() == GestureState::Possible && distance(start_, t.front()->windowLocation) > allowableMovement_) {
    if (timer_) timer_->invalidate(), timer_.reset();
    setState(GestureState::Failed);
  } else if (state() == GestureState::Began || state() == GestureState::Changed) {
    setState(GestureState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& t) {
  GestureRecognizer::touchesEnded(t);
  // A timer that outlived the touch could find the state back at Possible and begin a press with
  // no finger down.
  if (timer_) timer_->invalidate(), timer_.reset();
  if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
  else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const Touches& t) {
  if (timer_) timer_->invalidate(), timer_.reset();
  GestureRecognizer::touchesCancelled(t);
}

void LongPressGestureRecognizer::reset() {
  GestureRecognizer::reset();
  if (timer_) timer_->invalidate(), timer_.reset();
}

// --- Pan ---------------------------------------------------------------------

void PanGestureRecognizer::touchesBegan(const Touches& t) {
  GestureRecognizer::touchesBegan(t);
  if (state() != GestureState::Possible || t.empty()) return;
  if (!acceptsStart(*t.front())) {
    setState(GestureState::Failed);
    return;
  }
  // Equal points and times make the translation and the velocity read zero until the first move.
  start_ = last_ = previous_ = t.front()->windowLocation;
  lastTime_ = previousTime_ = t.front()->timestamp;
}

void PanGestureRecognizer::touchesMoved(const Touches& t) {
  GestureRecognizer::touchesMoved(t);
  if (t.empty()) return;
  // The old sample is shifted before the new one is stored; velocityInView() needs the two to
  // differ.
  previous_ = last_;
  previousTime_ = lastTime_;
  last_ = t.front()->windowLocation;
  lastTime_ = t.front()->timestamp;
  if (state() == GestureState::Possible) {
    // The translation counts from the touch-down point, so a pan that begins after 12 points
    // already reads 12, not 0. While a start is parked it is not asked for again.
    if (!isWaiting() && beginsWith(last_.x - start_.x, last_.y - start_.y)) setState(GestureState::Began);
  } else if (state() == GestureState::Began || state() == GestureState::Changed) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const Touches& t) {
  GestureRecognizer::touchesEnded(t);
  if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
  else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const Touches& t) { GestureRecognizer::touchesCancelled(t); }

void PanGestureRecognizer::reset() {
  GestureRecognizer::reset();
  start_ = last_ = previous_ = {};
  lastTime_ = previousTime_ = 0;
}

Point PanGestureRecognizer::translationInView(const View* view) const {
  if (!view) return {last_.x - start_.x, last_.y - start_.y};
  Point a = view->convertPointFromWindow(start_), b = view->convertPointFromWindow(last_);
  return {b.x - a.x, b.y - a.y};
}

// Only the start moves; the samples behind the velocity are left alone.
void PanGestureRecognizer::setTranslation(Point t, const View* view) {
  Point now = translationInView(view);
  // Moving the start by the difference makes the translation read t.
  start_.x += now.x - t.x;
  start_.y += now.y - t.y;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
  double dt = lastTime_ - previousTime_;
  // No move yet, or two samples with the same time, gives zero instead of a division by zero.
  // Otherwise 5 points in 0.016 seconds read 312.5 per second. Lifting the finger adds no sample,
  // so an Ended action sees the last move's speed.
  if (dt <= 0) return {};
  Point a = view ? view->convertPointFromWindow(previous_) : previous_;
  Point b = view ? view->convertPointFromWindow(last_) : last_;
  return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

// One matching edge is enough, and with no edges set every touch is refused. In a window 320 wide,
// x = 305 is 15 from the right edge and accepted. Without a window a fixed size stands in.
bool ScreenEdgePanGestureRecognizer::acceptsStart(const Touch& touch) const {
  auto w = touch.window.lock();
  Rect b = w ? static_cast<const View&>(*w).bounds() : Rect(0, 0, 320, 568);
  Point p = touch.windowLocation;
  return ((edges_ & RectEdgeLeft) && p.x - b.minX() <= kEdgeWidth) ||
         ((edges_ & RectEdgeRight) && b.maxX() - p.x <= kEdgeWidth) ||
         ((edges_ & RectEdgeTop) && p.y - b.minY() <= kEdgeWidth) ||
         ((edges_ & RectEdgeBottom) && b.maxY() - p.y <= kEdgeWidth);
}

// The movement must head inwards from a set edge and mainly along that axis: (12, 5) is 13 long
// and begins a left-edge pan. A wrong direction does not fail the pan; a later move may still
// begin it.
bool ScreenEdgePanGestureRecognizer::beginsWith(double dx, double dy) const {
  if (std::hypot(dx, dy) < kHysteresis) return false;
  return ((edges_ & RectEdgeLeft) && dx > 0 && std::abs(dx) >= std::abs(dy)) ||
         ((edges_ & RectEdgeRight) && dx < 0 && std::abs(dx) >= std::abs(dy)) ||
         ((edges_ & RectEdgeTop) && dy > 0 && std::abs(dy) >= std::abs(dx)) ||
         ((edges_ & RectEdgeBottom) && dy < 0 && std::abs(dy) >= std::abs(dx));
}

}  // namespace kit
