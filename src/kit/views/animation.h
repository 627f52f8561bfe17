#pragma once
// Animations on the run loop's clock. Two kinds share one engine:
// - keyed animations (basic and spring) added to a view or layer under a
//   text key; a later animation under the same key replaces the earlier one,
//   whose completion runs with finished = false. They write the animated
//   property as they run and leave it at the final value (or where they
//   stood when removed). They may repeat, run back and forth, and build each
//   pass on the last; a group runs several under one key;
// - view block animations (View::animateWithDuration): the property takes
//   its new value at once and only the picture moves towards it.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/geometry.h"

namespace kit {

class Timer;

enum class AnimatableProperty {
  Alpha,               // view alpha (1 value)
  Center,              // view center (2)
  Frame,               // view or layer frame (4)
  Bounds,              // view bounds (4)
  Opacity,             // layer opacity (1)
  StrokeStart,         // shape layer (1)
  StrokeEnd,           // shape layer (1)
  TransitionProgress,  // layer: how far a transition has come, 0 to 1 (1)
  RotationZ,           // view or layer transform: turn about the centre, radians (1)
  Scale,               // view or layer transform: scale of both axes (1)
};

using AnimValue = std::array<double, 4>;
inline AnimValue animValue(double v) { return {v, 0, 0, 0}; }
inline AnimValue animValue(Point p) { return {p.x, p.y, 0, 0}; }
inline AnimValue animValue(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

class Animatable;

class Animation : public Object {
 public:
  using Completion = std::function<void(bool finished)>;

  AnimatableProperty property() const { return property_; }
  void setProperty(AnimatableProperty p) { property_ = p; }
  // Unset from: the property's value when the animation starts.
  const std::optional<AnimValue>& fromValue() const { return from_; }
  void setFromValue(AnimValue v) { from_ = v; }
  void setFromValue(double v) { from_ = animValue(v); }
  void setFromValue(Point v) { from_ = animValue(v); }
  void setFromValue(const Rect& v) { from_ = animValue(v); }
  // Unset to: the property's value when the animation is added.
  const std::optional<AnimValue>& toValue() const { return to_; }
  void setToValue(AnimValue v) { to_ = v; }
  void setToValue(double v) { to_ = animValue(v); }
  void setToValue(Point v) { to_ = animValue(v); }
  void setToValue(const Rect& v) { to_ = animValue(v); }
  double beginDelay() const { return delay_; }
  void setBeginDelay(double seconds) { delay_ = seconds; }
  // Kept under its key after finishing when false.
  bool removedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
  void setCompletionBlock(Completion c) { completion_ = std::move(c); }

  // Passes: 0 or 1 runs once; a fraction stops part-way through the last
  // pass; infinity never ends. Only animations of a fixed duration repeat.
  double repeatCount() const { return repeatCount_; }
  void setRepeatCount(double n) { repeatCount_ = std::max(0.0, n); }
  // Each pass runs forward and then back.
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool a) { autoreverses_ = a; }
  // Each pass starts where the last one ended (from + k x (to - from)).
  bool isCumulative() const { return cumulative_; }
  void setCumulative(bool c) { cumulative_ = c; }

  bool isRunning() const { return started_ && !done_; }
  bool isFinished() const { return done_; }

 protected:
  // Value at `t` seconds after the start of one pass; sets `done` at its end.
  virtual AnimValue valueAt(double t, const AnimValue& from, const AnimValue& to, bool& done) = 0;
  // The length of one pass when it is fixed (a spring's is not).
  virtual std::optional<double> passDuration() const { return std::nullopt; }
  // Takes its start and end values from the target; false when the target
  // does not have the property. An unset start value is the value the
  // target shows at that moment, an unset end value its model value.
  virtual bool resolve(Animatable& target);
  // Writes the value at `t` seconds after the start; sets `done` at the end.
  virtual void step(double t, Animatable& target, bool presentationOnly, bool& done);
  // Times after the start (seconds) at which a frame must be drawn exactly.
  virtual void deadlines(std::vector<double>& out) const;
  // Where `t` lies within a pass, after repeats and reversal: the pass time,
  // the number of whole passes before it, and whether the last pass ended.
  struct PassPosition {
    double time = 0;
    double passes = 0;
    bool ended = false;
  };
  PassPosition passPosition(double t) const;
  // The value at `t`, with repeats, reversal and accumulation applied.
  AnimValue sample(double t, bool& done);
  const AnimValue& runFrom() const { return runFrom_; }
  const AnimValue& runTo() const { return runTo_; }

 private:
  friend class Animatable;
  friend class AnimationEngine;
  friend class AnimationGroup;
  AnimatableProperty property_ = AnimatableProperty::Alpha;
  std::optional<AnimValue> from_, to_;
  double delay_ = 0;
  bool removedOnCompletion_ = true;
  double repeatCount_ = 0;
  bool autoreverses_ = false;
  bool cumulative_ = false;
  Completion completion_;

  // Running state.
  std::weak_ptr<Object> owner_;
  Animatable* target_ = nullptr;
  std::string key_;
  bool presentationOnly_ = false;
  double startTime_ = 0;
  bool started_ = false;
  bool done_ = false;
  AnimValue runFrom_{}, runTo_{};
};

class BasicAnimation : public Animation {
 public:
  static std::shared_ptr<BasicAnimation> make(AnimatableProperty p, double duration);
  double duration() const { return duration_; }
  void setDuration(double d) { duration_ = d; }
  AnimationCurve curve() const { return curve_; }
  void setCurve(AnimationCurve c) { curve_ = c; }

 protected:
  AnimValue valueAt(double t, const AnimValue& from, const AnimValue& to, bool& done) override;
  std::optional<double> passDuration() const override { return duration_; }

 private:
  double duration_ = 0.25;
  AnimationCurve curve_ = AnimationCurve::EaseInOut;
};

// A transition: the layer's new content takes over from the old within the
// duration. It changes no property of the layer; while it runs the layer's
// content is shown fading in (every type is shown that way here, as the
// platform shows a type it does not know). Added under a key like any
// animation and removed when done.
class Transition : public BasicAnimation {
 public:
  static std::shared_ptr<Transition> make(std::string type, double duration);
  const std::string& type() const { return type_; }
  void setType(std::string t) { type_ = std::move(t); }
  const std::string& subtype() const { return subtype_; }
  void setSubtype(std::string s) { subtype_ = std::move(s); }

 private:
  std::string type_ = "fade", subtype_;
};

// A damped spring. Bounciness 0..20 (0: no overshoot, default 4) and speed
// 0..20 (default 12) are the engine's own scales; velocity is in property
// units per second, one per component.
class SpringAnimation : public Animation {
 public:
  static std::shared_ptr<SpringAnimation> make(AnimatableProperty p);
  double springBounciness() const { return bounciness_; }
  void setSpringBounciness(double b) { bounciness_ = b; }
  double springSpeed() const { return speed_; }
  void setSpringSpeed(double s) { speed_ = s; }
  void setVelocity(AnimValue v) { velocity_ = v; }
  // A spring from a damping ratio (1: no overshoot) and its own duration,
  // as view spring animations give it.
  void setDampingRatio(double ratio, double duration);

 protected:
  AnimValue valueAt(double t, const AnimValue& from, const AnimValue& to, bool& done) override;

 private:
  double bounciness_ = 4, speed_ = 12;
  AnimValue velocity_{};
  std::optional<std::pair<double, double>> ratioDuration_;
};

// Several animations of one target under one key and one duration: each
// starts at its own begin delay within the group and is clipped to the
// group's duration; removing the group removes them all. The group's
// property is unused; its members' completion blocks are not called.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> make(std::vector<std::shared_ptr<Animation>> animations, double duration);
  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> a) { animations_ = std::move(a); }
  double duration() const { return duration_; }
  void setDuration(double d) { duration_ = d; }

 protected:
  AnimValue valueAt(double, const AnimValue& from, const AnimValue&, bool& done) override {
    done = true;
    return from;
  }
  std::optional<double> passDuration() const override { return duration_; }
  bool resolve(Animatable& target) override;
  void step(double t, Animatable& target, bool presentationOnly, bool& done) override;
  void deadlines(std::vector<double>& out) const override;

 private:
  std::vector<std::shared_ptr<Animation>> animations_;
  double duration_ = 0.25;
};

// The run loop clock's time in seconds (the animations' parent time).
double currentMediaTime();

// A view or layer that animations can run on.
class Animatable {
 public:
  virtual ~Animatable();

  // The object's own timing, as a layer keeps it: its local time is
  // (clock time - beginTime) x speed + timeOffset, and its keyed animations
  // run on that local time. Speed 30 runs them 30 times as fast; setting the
  // offset to the current local time and the begin time to now first keeps
  // the animations continuous across a change of speed.
  double speed() const { return speed_; }
  void setSpeed(double s);
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t);
  // The local time at a clock time, and back (nullopt while speed is 0).
  double localTime(double clockTime) const { return (clockTime - beginTime_) * speed_ + timeOffset_; }
  std::optional<double> clockTime(double localTime) const;

  void addAnimation(std::shared_ptr<Animation> animation, const std::string& key);
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;

  // The model value of a property this object has; nullopt otherwise.
  virtual std::optional<AnimValue> animatableValue(AnimatableProperty p) const = 0;
  // The value shown now (the running block animation's, else the model's).
  virtual std::optional<AnimValue> presentationValue(AnimatableProperty p) const { return animatableValue(p); }
  // Adds a picture-only animation (what view block animations use).
  void addPresentationAnimation(std::shared_ptr<Animation> animation, const std::string& key);

 protected:
  // Writes a value. presentationOnly: only the picture changes (view block
  // animations); else the model value itself.
  virtual void applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) = 0;
  // Forgets a picture-only value once its animation ends.
  virtual void clearPresentationValue(AnimatableProperty) {}
  virtual std::shared_ptr<Object> animatableOwner() = 0;

 private:
  friend class Animation;
  friend class AnimationEngine;
  void add(std::shared_ptr<Animation> animation, const std::string& key, bool presentationOnly);
  void finished(Animation* a);
  void timingChanged();
  std::vector<std::pair<std::string, std::shared_ptr<Animation>>> animations_;
  double speed_ = 1, beginTime_ = 0, timeOffset_ = 0;
};

// Runs every animation on the main loop's clock; one per test (reset with
// the shared instances).
class AnimationEngine {
 public:
  static std::shared_ptr<AnimationEngine> shared();
  AnimationEngine();
  ~AnimationEngine();
  size_t runningCount() const { return running_.size(); }
  // Brings every running animation's shown values to the clock's now (a
  // host drawing frames calls it before each one).
  void updateToNow() {
    if (!ticking_ && !running_.empty()) tick();
  }

 private:
  friend class Animatable;
  void start(const std::shared_ptr<Animation>& a);
  void stop(Animation* a, bool finished);
  void tick();
  void scheduleNext();
  // The clock time by which the animation next needs a frame (its start or
  // its end), if it has one.
  static std::optional<double> nextDeadline(const Animation& a, double now);
  std::vector<std::shared_ptr<Animation>> running_;
  std::shared_ptr<Timer> timer_;
  bool ticking_ = false;
};

}  // namespace kit
