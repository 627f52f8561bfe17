#pragma once
// Stand-ins for the toolkit helpers that land with the view layer's
// categories (hex colours, kept borders, animated frames); removed when those
// arrive.
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/graphics/color.h"
#include "kit/views/view.h"

namespace pending {
inline kit::Color toColor(std::string_view text) {
  std::string t;
  for (char c : text)
    if (c != '#') t += c;
  auto part = [&](size_t at, size_t n) {
    std::string s = t.substr(at, n);
    if (n == 1) s += s;
    return std::strtol(s.c_str(), nullptr, 16) / 255.0;
  };
  if (t.size() == 6) return kit::Color::rgba(part(0, 2), part(2, 2), part(4, 2));
  if (t.size() == 3) return kit::Color::rgba(part(0, 1), part(1, 1), part(2, 1));
  return kit::Color::rgba(part(2, 2), part(4, 2), part(6, 2), part(0, 2));
}
}  // namespace pending

namespace pending {
inline void setFrameAnimated(kit::View& view, const kit::Rect& frame, bool animated) {
  if (!animated) return view.setFrame(frame);
  kit::View::animateWithDuration(0.4, [&] { view.setFrame(frame); });
}
}  // namespace pending
