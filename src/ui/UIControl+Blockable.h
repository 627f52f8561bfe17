#pragma once
// An action block kept on a control. Only kept: nothing binds it to an
// event or calls it.
#include <functional>

#include "kit/views/control.h"

namespace UIControlBlockable {

using ActionBlock = std::function<void(kit::Control& sender)>;

inline ActionBlock actionBlock(const kit::Control& control) {
  if (auto* v = control.associatedValue("kUIControlActionBlockKey")) return std::any_cast<ActionBlock>(*v);
  return nullptr;
}

inline void setActionBlock(kit::Control& control, ActionBlock block) {
  control.setAssociatedValue("kUIControlActionBlockKey", block ? std::any(std::move(block)) : std::any());
}

}  // namespace UIControlBlockable
