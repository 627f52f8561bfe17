/*
 * Getters return copies taken from the frame, and setters go through setFrame, so changing a
 * returned value does not move the view.
 */
#pragma once
// Reading and writing one component of a view's frame.
#include "kit/views/view.h"

namespace UIViewconvenience {

inline kit::Point frameOrigin(const kit::View& v) { return v.frame().origin; }
inline kit::Size frameSize(const kit::View& v) { return v.frame().size; }
inline double frameX(const kit::View& v) { return v.frame().x(); }
inline double frameY(const kit::View& v) { return v.frame().y(); }
inline double frameWidth(const kit::View& v) { return v.frame().width(); }
inline double frameHeight(const kit::View& v) { return v.frame().height(); }

// Each setter reads the frame, replaces one component and sets it back.
inline void setFrameOrigin(kit::View& v, kit::Point p) {
  kit::Rect f = v.frame();
  f.origin = p;
  v.setFrame(f);
}
inline void setFrameSize(kit::View& v, kit::Size s) {
  kit::Rect f = v.frame();
  f.size = s;
  v.setFrame(f);
}
// The size is kept, so the view moves: with x 10 and width 100, setting x to 30 takes the right
// edge from 110 to 130.
inline void setFrameX(kit::View& v, double x) {
  kit::Rect f = v.frame();
  f.origin.x = x;
  v.setFrame(f);
}
inline void setFrameY(kit::View& v, double y) {
  kit::Rect f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}
// The origin is kept, so growing the width from 100 to 120 moves the right edge by 20.
inline void setFrameWidth(kit::View& v, double w) {
  kit::Rect f = v.frame();
  f.size.width = w;
  v.setFrame(f);
}
inline void setFrameHeight(kit::View& v, double h) {
  kit::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

}  // namespace UIViewconvenience
