#pragma once
// Moving a view to a new frame, with or without animation.
#include "kit/views/view.h"

namespace UIViewAnimatedFrame {

// Animated: over 0.4 s with the default curve; else at once.
inline void setFrame(kit::View& view, const kit::Rect& frame, bool animated) {
  if (!animated) {
    view.setFrame(frame);
    return;
  }
  kit::View::animateWithDuration(0.4, [&view, frame] { view.setFrame(frame); });
}

}  // namespace UIViewAnimatedFrame
