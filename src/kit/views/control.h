#pragma once
// Controls: views with target-action for touch events and the enabled,
// selected and highlighted states.
#include <functional>
#include <memory>
#include <vector>

#include "kit/views/view.h"

namespace kit {

enum ControlEvents : unsigned {
  ControlEventTouchDown = 1u << 0,
  ControlEventTouchDownRepeat = 1u << 1,
  ControlEventTouchDragInside = 1u << 2,
  ControlEventTouchDragOutside = 1u << 3,
  ControlEventTouchDragEnter = 1u << 4,
  ControlEventTouchDragExit = 1u << 5,
  ControlEventTouchUpInside = 1u << 6,
  ControlEventTouchUpOutside = 1u << 7,
  ControlEventTouchCancel = 1u << 8,
  ControlEventValueChanged = 1u << 12,
  ControlEventEditingDidBegin = 1u << 16,
  ControlEventEditingChanged = 1u << 17,
  ControlEventEditingDidEnd = 1u << 18,
  ControlEventEditingDidEndOnExit = 1u << 19,
  ControlEventAllTouchEvents = 0x00000FFFu,
  ControlEventAllEditingEvents = 0x000F0000u,
  ControlEventAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1u << 0,
  ControlStateDisabled = 1u << 1,
  ControlStateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(const Rect& frame = {}) : View(frame) {}

  // The target is held weakly; once it is gone its actions are skipped.
  void addTarget(std::weak_ptr<Object> target, Action action, unsigned events);
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTarget(
        std::weak_ptr<Object>(target),
        [weak, method](Control& sender) {
          if (auto t = weak.lock()) ((*t).*method)(sender);
        },
        events);
  }
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTarget(
        std::weak_ptr<Object>(target),
        [weak, method](Control&) {
          if (auto t = weak.lock()) ((*t).*method)();
        },
        events);
  }
  // An action without a target (a block the control keeps).
  void addAction(Action action, unsigned events) { addTarget(std::weak_ptr<Object>(), std::move(action), events); }
  // Removes the target's actions for the events (a null target: every action).
  void removeTarget(const std::shared_ptr<Object>& target, unsigned events);

  // Runs the actions registered for any of the events, in the order added.
  virtual void sendActionsForControlEvents(unsigned events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
  }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
  }

  std::shared_ptr<View> hitTest(Point p) override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;
  // A single tap on a control is its own, not an enclosing view's recogniser's.
  bool blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const override;

  // How far outside its bounds a dragged touch still counts as inside.
  static constexpr double kTouchSlop = 70;

 protected:
  virtual void stateDidChange() { setNeedsLayout(); }

 private:
  bool inside(const Touch& t) const;
  struct Entry {
    std::weak_ptr<Object> target;
    bool hasTarget;
    Action action;
    unsigned events;
  };
  std::vector<Entry> entries_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool tracking_ = false, touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace kit
