/*
 * Passes touches up the chain of next responders and keeps the one first responder in a static
 * slot shared by all responders. The default touch handlers forward to nextResponder() and drop
 * the touches where the chain ends. Taking the focus makes the current holder resign before the
 * slot is overwritten, so either side can refuse.
 */
#include "kit/views/responder.h"

#include "kit/views/view.h"

namespace kit {

namespace {
// Weak, so the slot keeps no responder alive: once the holder is destroyed, lock() gives null and
// nobody is first responder.
std::weak_ptr<Responder>& firstResponderSlot() {
  static std::weak_ptr<Responder> slot;
  return slot;
}
}  // namespace

Point Touch::locationInView(const View* v) const {
  if (!v) return windowLocation;
  return v->convertPointFromWindow(windowLocation);
}

void Responder::touchesBegan(const Touches& t) {
  if (auto n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touches& t) {
  if (auto n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touches& t) {
  if (auto n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touches& t) {
  if (auto n = nextResponder()) n->touchesCancelled(t);
}

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const { return currentFirstResponder().get() == this; }

bool Responder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto current = currentFirstResponder()) {
    if (!current->resignFirstResponder()) return false;
  }
  firstResponderSlot() = std::static_pointer_cast<Responder>(shared_from_this());
  return true;
}

bool Responder::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  firstResponderSlot().reset();
  return true;
}

}  // namespace kit
