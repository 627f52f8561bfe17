/*
 * Turns raw touches into control events and runs the actions registered for them. A press runs
 * from touchesBegan to touchesEnded or touchesCancelled, and the later phases are ignored unless
 * touchesBegan started tracking. Flags and highlight are updated before the actions are sent, so
 * an action reads the new state.
 */
#include "kit/views/control.h"

#include "kit/views/gesture.h"

namespace kit {

void Control::addTarget(std::weak_ptr<Object> target, Action action, unsigned events) {
  if (!action || events == 0) return;
  // Noted now because an expired target later looks just like one never given: actions without a
  // target must still run, while those of a dead target are skipped.
  bool has = !target.expired();
  entries_.push_back({std::move(target), has, std::move(action), events});
}

void Control::removeTarget(const std::shared_ptr<Object>& target, unsigned events) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool match = !target || (it->hasTarget && it->target.lock() == target);
    if (match) {
      // Clears only the given events: taking TouchDown (1) from an entry for TouchDown and
      // TouchUpInside (65) leaves 64, and the entry stays.
      it->events &= ~events;
      if (it->events == 0) {
        it = entries_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

void Control::sendActionsForControlEvents(unsigned events) {
  // The actions may change the list or drop the last owner of this control.
  auto self = weak_from_this().lock();
  // Working on a copy also means that an action removed by an earlier one still runs in this
  // round.
  auto entries = entries_;
  for (auto& e : entries) {
    if (!(e.events & events)) continue;
    if (e.hasTarget && e.target.expired()) continue;
    e.action(*this);
  }
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // Set directly, not through setHighlighted, so that stateDidChange runs once for both changes.
  if (!e) highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

std::shared_ptr<View> Control::hitTest(Point p) {
  // A disabled control lets touches through to what lies behind it.
  if (!enabled_) return nullptr;
  return View::hitTest(p);
}

bool Control::inside(const Touch& t) const {
  Point p = t.locationInView(this);
  // Negative insets enlarge the bounds: a control 100 wide accepts x from -70 to about 170.
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const Touches& touches) {
  if (!enabled_ || touches.empty()) return;
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  unsigned events = ControlEventTouchDown;
  if (touches.front()->tapCount > 1) events |= ControlEventTouchDownRepeat;
  sendActionsForControlEvents(events);
}

void Control::touchesMoved(const Touches& touches) {
  if (!tracking_ || touches.empty()) return;
  bool now = inside(*touches.front());
  unsigned events = now ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  if (now != touchInside_) events |= now ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
  touchInside_ = now;
  setHighlighted(now);
  sendActionsForControlEvents(events);
}

void Control::touchesEnded(const Touches& touches) {
  if (!tracking_ || touches.empty()) return;
  tracking_ = false;
  touchInside_ = inside(*touches.front());
  setHighlighted(false);
  sendActionsForControlEvents(touchInside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
  // Cleared only after the actions, which may ask isTouchInside().
  touchInside_ = false;
}

void Control::touchesCancelled(const Touches&) {
  if (!tracking_) return;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

bool Control::blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const {
  auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
  // The cast gives null for other recognisers, so drags and double taps of an ancestor are not
  // blocked here.
  return tap && tap->numberOfTapsRequired() == 1;
}

}  // namespace kit
