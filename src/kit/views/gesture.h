#pragma once
// Gesture recognisers: tap (with a number of taps), long press (minimum
// duration), pan and screen-edge pan. A recogniser may wait for another to
// fail before it recognises. Touches reach them through the window.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/geometry.h"
#include "kit/views/responder.h"

namespace kit {

class View;
class Timer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureState GestureStateRecognized = GestureState::Ended;

class GestureRecognizer;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
};

class GestureRecognizer : public Object {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  ~GestureRecognizer() override;

  // The target is held weakly: once it is gone its action is skipped.
  void addTarget(std::weak_ptr<Object> target, Action action);
  void addAction(Action action) { addTarget({}, std::move(action)); }
  void removeAllTargets() { targets_.clear(); }

  GestureState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  std::shared_ptr<View> view() const { return view_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }

  // Where the gesture is (the touch's location) in a view's coordinates.
  virtual Point locationInView(const View* view) const;
  // This recogniser recognises only after `other` has failed.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // Touch delivery (the window calls these).
  virtual void touchesBegan(const Touches& touches);
  virtual void touchesMoved(const Touches& touches);
  virtual void touchesEnded(const Touches& touches);
  virtual void touchesCancelled(const Touches& touches);
  // Back to Possible once a gesture is over.
  virtual void reset();

  bool isDiscrete() const { return discrete_; }
  // Recognised or in progress (Began, Changed or Ended).
  bool hasRecognized() const {
    return state_ == GestureState::Began || state_ == GestureState::Changed || state_ == GestureState::Ended;
  }
  bool isWaiting() const { return pending_.has_value(); }

 protected:
  explicit GestureRecognizer(bool discrete, Action action);
  // Moves to a state; Began/Ended from Possible may wait for a required
  // recogniser; actions run on Began, Changed, Ended and Cancelled.
  void setState(GestureState s);
  Point lastWindowLocation_;

 private:
  friend class View;
  friend class Window;
  void fire();
  void requiredFailed();
  void requiredRecognized();
  bool blockedByRequirements() const;

  struct Target {
    std::weak_ptr<Object> target;
    bool hasTarget;
    Action action;
  };
  std::vector<Target> targets_;
  GestureState state_ = GestureState::Possible;
  std::optional<GestureState> pending_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool discrete_;
  bool participating_ = false;  // has seen the touches of the current gesture
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> required_;
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  explicit TapGestureRecognizer(Action action = {}) : GestureRecognizer(true, std::move(action)) {}
  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int n) { tapsRequired_ = std::max(1, n); }

  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void reset() override;

  // Longest pause between taps of one gesture, and how far a finger may move.
  static constexpr double kMaxTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10;

 private:
  int tapsRequired_ = 1;
  int taps_ = 0;
  Point start_;
  std::shared_ptr<Timer> timer_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  explicit LongPressGestureRecognizer(Action action = {}) : GestureRecognizer(false, std::move(action)) {}
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double m) { allowableMovement_ = m; }

  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;
  void reset() override;

 private:
  double minimumPressDuration_ = 0.5;
  double allowableMovement_ = 10;
  Point start_;
  std::shared_ptr<Timer> timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  explicit PanGestureRecognizer(Action action = {}) : GestureRecognizer(false, std::move(action)) {}
  Point translationInView(const View* view) const;
  void setTranslation(Point t, const View* view);
  // Points per second, from the last two moves.
  Point velocityInView(const View* view) const;

  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;
  void reset() override;

  static constexpr double kHysteresis = 10;

 protected:
  // Whether a touch starting here may start the pan.
  virtual bool acceptsStart(const Touch&) const { return true; }
  // Whether movement by (dx, dy) from the start begins the pan.
  virtual bool beginsWith(double dx, double dy) const { return std::hypot(dx, dy) >= kHysteresis; }
  Point start_, last_, previous_;
  double lastTime_ = 0, previousTime_ = 0;
};

// Screen edges (also the edges a controller's view extends under bars).
enum RectEdge : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1u << 0,
  RectEdgeLeft = 1u << 1,
  RectEdgeBottom = 1u << 2,
  RectEdgeRight = 1u << 3,
  RectEdgeAll = 0xFu,
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  explicit ScreenEdgePanGestureRecognizer(Action action = {}) : PanGestureRecognizer(std::move(action)) {}
  unsigned edges() const { return edges_; }
  void setEdges(unsigned e) { edges_ = e; }
  // How close to the edge a touch must start.
  static constexpr double kEdgeWidth = 20;

 protected:
  bool acceptsStart(const Touch& touch) const override;
  bool beginsWith(double dx, double dy) const override;

 private:
  unsigned edges_ = RectEdgeNone;
};

using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

}  // namespace kit
