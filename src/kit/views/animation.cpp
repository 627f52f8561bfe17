/*
 * Turns elapsed time into animated values and writes them to their targets. Animatable::add fixes
 * an animation's start and end values through resolve, lists it under its key and hands it to the
 * engine, whose tick then calls step until it reports done. Repeats and reversal are folded into a
 * time within one pass before valueAt sees it. Animations end through stop, which updates the
 * target before the completion block runs. The engine keeps one one-shot timer, renewed after each
 * tick, and measures progress in the target's local time.
 */
#include "kit/views/animation.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/date.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/timer.h"

namespace kit {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
// Clock arithmetic in steps may land a hair before an end time; that counts
// as the end.
constexpr double kEndSlack = 1e-6;

// Cubic bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
double bezierTiming(double x, double x1, double y1, double x2, double y2) {
  auto coord = [](double t, double p1, double p2) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // Finds the curve parameter whose x matches by halving 0..1 forty times, then returns its y.
  // This needs x to rise along the curve, so x1 and x2 must stay within 0..1. Ease-in-out at x =
  // 0.5 ends at t = 0.5 and gives 0.5.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    if (coord(t, x1, x2) < x) lo = t;
    else hi = t;
  }
  return coord(t, y1, y2);
}

double curveValue(AnimationCurve c, double x) {
  switch (c) {
    case AnimationCurve::Linear: return x;
    case AnimationCurve::EaseIn: return bezierTiming(x, 0.42, 0, 1, 1);
    case AnimationCurve::EaseOut: return bezierTiming(x, 0, 0, 0.58, 1);
    default: return bezierTiming(x, 0.42, 0, 0.58, 1);
  }
}

// Displacement of a damped spring at t, from displacement x0 and velocity v0.
double springAt(double t, double x0, double v0, double w0, double zeta) {
  // The oscillating form divides by wd, which is 0 at zeta = 1, so critical damping needs the
  // separate formula below.
  if (zeta < 1) {
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    return std::exp(-zeta * w0 * t) * (x0 * std::cos(wd * t) + (v0 + zeta * w0 * x0) / wd * std::sin(wd * t));
  }
  return std::exp(-w0 * t) * (x0 + (v0 + w0 * x0) * t);
}

}  // namespace

std::shared_ptr<BasicAnimation> BasicAnimation::make(AnimatableProperty p, double duration) {
  auto a = std::make_shared<BasicAnimation>();
  a->setProperty(p);
  a->setDuration(duration);
  return a;
}

AnimValue BasicAnimation::valueAt(double t, const AnimValue& from, const AnimValue& to, bool& done) {
  // A zero or negative duration finishes on the first sample. Returning `to` itself keeps rounding
  // in the curve out of the final value.
  if (duration_ <= 0 || t >= duration_ - kEndSlack) {
    done = true;
    return to;
  }
  double f = curveValue(curve_, std::max(0.0, t / duration_));
  AnimValue v;
  for (int i = 0; i < 4; ++i) v[i] = from[i] + (to[i] - from[i]) * f;
  return v;
}

std::shared_ptr<Transition> Transition::make(std::string type, double duration) {
  auto t = std::make_shared<Transition>();
  t->setProperty(AnimatableProperty::TransitionProgress);
  t->setDuration(duration);
  // Explicit ends make the run go from 0 to 1, but resolve still refuses a target that has no
  // TransitionProgress value.
  t->setFromValue(0.0);
  t->setToValue(1.0);
  t->setCurve(AnimationCurve::Linear);
  t->setType(std::move(type));
  return t;
}

std::shared_ptr<SpringAnimation> SpringAnimation::make(AnimatableProperty p) {
  auto a = std::make_shared<SpringAnimation>();
  a->setProperty(p);
  return a;
}

void SpringAnimation::setDampingRatio(double ratio, double duration) {
  // The lower bound on the ratio keeps the division by zeta * d in valueAt finite. Once this pair
  // is set, bounciness and speed are no longer used.
  ratioDuration_ = std::make_pair(std::clamp(ratio, 0.05, 1.0), std::max(duration, 0.0));
}

AnimValue SpringAnimation::valueAt(double t, const AnimValue& from, const AnimValue& to, bool& done) {
  double zeta, w0;
  std::optional<double> endAt;
  if (ratioDuration_) {
    zeta = ratioDuration_->first;
    double d = ratioDuration_->second;
    if (d <= 0) {
      done = true;
      return to;
    }
    // The envelope has shrunk to about 0.1% when the given duration ends.
    w0 = 7.0 / (zeta * d);
    // For ratio 0.5 and duration 0.7, w0 is 7 / 0.35 = 20 and the envelope at the end is exp(-7),
    // about 0.0009.
    endAt = d;
  } else {
    // Bounciness 0 gives zeta 1 and 20 gives 0.1; the defaults 4 and 12 give zeta 0.82 and w0 16.
    zeta = 1 - 0.9 * std::clamp(bounciness_, 0.0, 20.0) / 20;
    w0 = 4 + std::clamp(speed_, 0.0, 20.0);
  }
  AnimValue v;
  bool settled = true;
  for (int i = 0; i < 4; ++i) {
    double x0 = from[i] - to[i];
    double x = springAt(t, x0, velocity_[i], w0, zeta);
    double x2 = springAt(t + 1e-4, x0, velocity_[i], w0, zeta);
    double speed = std::abs(x2 - x) / 1e-4;
    double eps = std::max(1e-3, 1e-3 * std::abs(x0));
    // Position alone is not enough, since a bouncing spring passes through its target at speed. A
    // move of 200 units settles within 0.2 units and below 2 units per second. Unused components
    // stay at 0 and never hold this back.
    if (std::abs(x) > eps || speed > eps * 10) settled = false;
    v[i] = to[i] + x;
  }
  // A spring with a given duration ends on time, settled or not; the others end when all
  // components settle. The 30 second limit stops a spring that would not settle by itself.
  if ((endAt && t >= *endAt - kEndSlack) || (!endAt && settled) || t > 30) {
    done = true;
    return to;
  }
  return v;
}

// --- Repeats and groups ---------------------------------------------------

Animation::PassPosition Animation::passPosition(double t) const {
  PassPosition at;
  auto pass = passDuration();
  double d = pass ? *pass : 0;
  // Without a positive pass length there is nothing to divide by, so the animation counts as
  // ended, even with an endless repeat.
  if (d <= 0) {
    at.time = d;
    at.ended = true;
    return at;
  }
  const double cycle = autoreverses_ ? 2 * d : d;
  const double passes = repeatCount_ > 0 ? repeatCount_ : 1;
  const double active = cycle * passes;  // infinity for an endless repeat
  if (t >= active - kEndSlack) {
    at.ended = true;
    t = active;
  }
  // With d = 0.5, reversal and two repeats, the cycle is 1 and the active time 2. At t = 1.75, k
  // is 1 and u is 0.75, which folds back to 0.25. At t = 2, k drops from 2 to 1 and u = 1 folds to
  // 0, so the run ends on its start value.
  double k = std::floor(t / cycle);
  // The end of the last pass belongs to that pass, not to a next one.
  if (k > 0 && t - k * cycle <= kEndSlack && (at.ended || k >= std::ceil(passes))) k -= 1;
  if (at.ended) k = std::min(k, std::ceil(passes) - 1);
  double u = std::clamp(t - k * cycle, 0.0, cycle);
  if (autoreverses_ && u > d) u = 2 * d - u;
  at.time = u;
  at.passes = k;
  return at;
}

AnimValue Animation::sample(double t, bool& done) {
  // Without repeats or reversal the animation keeps its own timing (a
  // spring settles when it settles).
  if ((repeatCount_ <= 1 && !autoreverses_) || !passDuration()) {
    // With a 2 second pass and a count of 0.25, the run ends at 0.5 s and keeps the value reached
    // there, not the end value.
    if (repeatCount_ > 0 && repeatCount_ < 1 && passDuration()) {
      // A fraction of one pass.
      double end = *passDuration() * repeatCount_;
      if (t >= end - kEndSlack) {
        bool ignored = false;
        done = true;
        return valueAt(end, runFrom_, runTo_, ignored);
      }
    }
    return valueAt(t, runFrom_, runTo_, done);
  }
  PassPosition at = passPosition(t);
  // The end of one pass is not the end of the run, so this flag is dropped and at.ended decides.
  bool passDone = false;
  AnimValue v = valueAt(at.time, runFrom_, runTo_, passDone);
  // Going from 0 to 10, halfway through the third pass of a linear run gives 5 + 2 x 10 = 25.
  if (cumulative_ && at.passes > 0)
    for (int i = 0; i < 4; ++i) v[i] += at.passes * (runTo_[i] - runFrom_[i]);
  done = at.ended;
  return v;
}

bool Animation::resolve(Animatable& target) {
  auto model = target.animatableValue(property_);
  // The target must have the property even when both ends are set. Both ends are fixed now, before
  // any begin delay has passed.
  if (!model) return false;
  runTo_ = to_ ? *to_ : *model;
  auto shown = target.presentationValue(property_);
  runFrom_ = from_ ? *from_ : (shown ? *shown : *model);
  return true;
}

void Animation::step(double t, Animatable& target, bool presentationOnly, bool& done) {
  AnimValue v = sample(t, done);
  // The last picture-only value is not written, because stop clears it right afterwards and the
  // model value shows again.
  if (!presentationOnly || !done) target.applyAnimatedValue(property_, v, presentationOnly);
}

void Animation::deadlines(std::vector<double>& out) const {
  auto pass = passDuration();
  if (!pass) return;
  double passes = repeatCount_ > 0 ? repeatCount_ : 1;
  double active = *pass * (autoreverses_ ? 2 : 1) * passes;
  // An endless repeat has no end to aim at; ordinary frames carry it.
  if (std::isfinite(active)) out.push_back(active);
}

std::shared_ptr<AnimationGroup> AnimationGroup::make(std::vector<std::shared_ptr<Animation>> animations,
                                                     double duration) {
  auto g = std::make_shared<AnimationGroup>();
  g->setAnimations(std::move(animations));
  g->setDuration(duration);
  return g;
}

bool AnimationGroup::resolve(Animatable& target) {
  // Members the target cannot run are left out; a group with none is refused.
  std::vector<std::shared_ptr<Animation>> kept;
  for (auto& a : animations_) {
    // Members already started elsewhere are dropped too. Marking the kept ones as started stops
    // them from being added again on their own.
    if (!a || a->started_) continue;
    if (!a->resolve(target)) continue;
    a->started_ = true;
    kept.push_back(a);
  }
  animations_ = std::move(kept);
  return !animations_.empty();
}

void AnimationGroup::step(double t, Animatable& target, bool presentationOnly, bool& done) {
  PassPosition at = passPosition(t);
  for (auto& a : animations_) {
    double local = at.time - a->delay_;
    if (local < 0) continue;  // not begun within this pass
    // A member's end does not end the group: once past its own end it goes on giving its final
    // value. With delay 0.4 in a one second group, a member gets at most 0.6 s.
    bool memberDone = false;
    a->step(local, target, presentationOnly, memberDone);
  }
  done = at.ended;
}

void AnimationGroup::deadlines(std::vector<double>& out) const {
  Animation::deadlines(out);
  // Member times would recur in every pass, so exact frames for them are requested only for a
  // single forward pass.
  if (repeatCount_ > 1 || autoreverses_) return;
  for (auto& a : animations_) {
    std::vector<double> inner;
    a->deadlines(inner);
    inner.push_back(0);
    for (double d : inner) {
      double at = a->delay_ + d;
      if (at > 0 && at < duration_) out.push_back(at);
    }
  }
}

// The scale must match what Date's constructor takes, since scheduleNext passes these seconds to
// it as a fire date.
double currentMediaTime() { return Date::now().timeIntervalSince1970(); }

// --- Animatable -----------------------------------------------------------

void Animatable::setSpeed(double s) {
  // A negative speed becomes 0, which pauses, so local time cannot run backwards as the clock
  // advances.
  speed_ = std::max(0.0, s);
  timingChanged();
}

void Animatable::setBeginTime(double t) {
  beginTime_ = t;
  timingChanged();
}

void Animatable::setTimeOffset(double t) {
  timeOffset_ = t;
  timingChanged();
}

std::optional<double> Animatable::clockTime(double localTime) const {
  if (speed_ <= 0) return std::nullopt;
  // The inverse of localTime: with speed 2, begin time 100 and offset 0, local time 4 is clock
  // time 102.
  return (localTime - timeOffset_) / speed_ + beginTime_;
}

void Animatable::timingChanged() {
  // Running animations may now end sooner or later than planned.
  if (!animations_.empty()) AnimationEngine::shared()->scheduleNext();
}

Animatable::~Animatable() {
  // The object is going away: its animations stop, unfinished.
  if (animations_.empty()) return;
  auto list = std::move(animations_);
  animations_.clear();
  auto engine = AnimationEngine::shared();
  for (auto& [key, a] : list) {
    // The derived part of the object is already destroyed here. With no target, stop makes no
    // virtual call on it and hands the completion block to dispatchMain.
    a->target_ = nullptr;
    engine->stop(a.get(), false);
  }
}

void Animatable::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
  // A transition only changes the picture.
  bool presentationOnly = dynamic_cast<Transition*>(animation.get()) != nullptr;
  add(std::move(animation), key, presentationOnly);
}

void Animatable::addPresentationAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
  add(std::move(animation), key, true);
}

void Animatable::add(std::shared_ptr<Animation> a, const std::string& key, bool presentationOnly) {
  // An animation object runs once: started_ is not reset, so a second add does nothing.
  if (!a || a->started_) return;
  // The same key: the earlier animation ends unfinished.
  removeAnimationForKey(key);
  if (!a->resolve(*this)) return;
  // target_ is a raw pointer; stop, tick and nextDeadline use it only while this weak owner is
  // alive.
  a->owner_ = animatableOwner();
  a->target_ = this;
  a->key_ = key;
  a->presentationOnly_ = presentationOnly;
  animations_.emplace_back(key, a);
  AnimationEngine::shared()->start(a);
}

std::shared_ptr<Animation> Animatable::animationForKey(const std::string& key) const {
  for (auto& [k, a] : animations_)
    if (k == key) return a;
  return nullptr;
}

void Animatable::removeAnimationForKey(const std::string& key) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->first != key) continue;
    // This copy keeps the animation alive after the erase. Erasing before stop lets the completion
    // block add a new animation under the same key. Since that can change the list, the loop must
    // not go on.
    auto a = it->second;
    animations_.erase(it);
    if (!a->done_) AnimationEngine::shared()->stop(a.get(), false);
    return;
  }
}

void Animatable::removeAllAnimations() {
  // Works on a copy because each removal changes the list and may run a completion block.
  // Animations such a block adds under other keys stay.
  auto keys = animationKeys();
  for (auto& k : keys) removeAnimationForKey(k);
}

std::vector<std::string> Animatable::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, a] : animations_) keys.push_back(k);
  return keys;
}

void Animatable::finished(Animation* a) {
  if (!a->removedOnCompletion_) return;
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->second.get() == a) {
      animations_.erase(it);
      return;
    }
  }
}

// --- AnimationEngine ------------------------------------------------------

std::shared_ptr<AnimationEngine> AnimationEngine::shared() { return SharedInstance<AnimationEngine>::get(); }

AnimationEngine::AnimationEngine() = default;

AnimationEngine::~AnimationEngine() {
  if (timer_) timer_->invalidate();
}

void AnimationEngine::start(const std::shared_ptr<Animation>& a) {
  a->started_ = true;
  // Start and progress are in the target's local time.
  double now = currentMediaTime();
  // The delay counts in local seconds: at speed 2, a delay of 1 takes half a second of clock time.
  a->startTime_ = (a->target_ ? a->target_->localTime(now) : now) + std::max(0.0, a->delay_);
  // A picture-only animation shows its start value at once.
  if (a->presentationOnly_ && a->target_) a->target_->applyAnimatedValue(a->property_, a->runFrom_, true);
  running_.push_back(a);
  scheduleNext();
}

void AnimationEngine::stop(Animation* a, bool finished) {
  // running_ and the target's list may hold the last references, and both can drop them below
  // while `a` is still in use.
  std::shared_ptr<Animation> keep;
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->get() == a) {
      keep = *it;
      running_.erase(it);
      break;
    }
  }
  if (a->done_) return;
  // Set before any callback, so a stop called again from within one returns early and the
  // completion block runs once.
  a->done_ = true;
  Animatable* target = a->owner_.expired() ? nullptr : a->target_;
  if (target) {
    if (a->presentationOnly_) target->clearPresentationValue(a->property_);
    target->finished(a);
  }
  if (auto c = std::move(a->completion_)) {
    // A moved-from std::function has unspecified content, so it is emptied explicitly.
    a->completion_ = nullptr;
    if (target) c(finished);
    else dispatchMain([c = std::move(c), finished] { c(finished); });
  }
  // During a tick the timer is set once at its end, not after each stop.
  if (!ticking_) scheduleNext();
}

void AnimationEngine::tick() {
  ticking_ = true;
  double now = currentMediaTime();
  // Completion blocks may start or stop animations, so the loop runs over a copy. The done_ test
  // skips those stopped meanwhile; new ones wait for the next tick.
  auto list = running_;
  for (auto& a : list) {
    if (a->done_) continue;
    Animatable* target = a->owner_.expired() ? nullptr : a->target_;
    if (!target) {
      stop(a.get(), false);
      continue;
    }
    double local = target->localTime(now);
    if (local < a->startTime_) continue;
    bool done = false;
    a->step(local - a->startTime_, *target, a->presentationOnly_, done);
    if (done) stop(a.get(), true);
  }
  ticking_ = false;
  scheduleNext();
}

std::optional<double> AnimationEngine::nextDeadline(const Animation& a, double now) {
  const Animatable* target = a.owner_.expired() ? nullptr : a.target_;
  if (!target) return std::nullopt;
  std::optional<double> best;
  auto consider = [&](double local) {
    auto at = target->clockTime(local);
    if (at && *at > now && (!best || *at < *best)) best = at;
  };
  consider(a.startTime_);
  std::vector<double> offsets;
  a.deadlines(offsets);
  // Aiming half the slack early puts the frame inside the window that already counts as the end,
  // with room for rounding on both sides.
  for (double d : offsets) consider(a.startTime_ + d - kEndSlack / 2);
  return best;
}

void AnimationEngine::scheduleNext() {
  if (running_.empty()) {
    if (timer_) timer_->invalidate();
    timer_.reset();
    return;
  }
  double now = currentMediaTime();
  // A frame is due within 1/60 s, or sooner for a deadline: an animation ending in 5 ms gets its
  // frame then.
  double next = now + kFrameInterval;
  for (auto& a : running_)
    if (auto deadline = nextDeadline(*a, now)) next = std::min(next, *deadline);
  if (!timer_ || !timer_->isValid()) {
    // The engine owns the timer, so a strong reference in its block would keep both alive in a
    // cycle.
    std::weak_ptr<AnimationEngine> weak = SharedInstance<AnimationEngine>::get();
    timer_ = Timer::scheduledTimer(kFrameInterval, false, [weak](Timer&) {
      // A one-shot timer: the next frame gets a timer of its own.
      if (auto self = weak.lock()) {
        self->timer_.reset();
        self->tick();
      }
    });
  }
  // A timer that is still valid is moved rather than replaced, so repeated calls leave just one
  // pending.
  timer_->setFireDate(Date(next));
}

}  // namespace kit
