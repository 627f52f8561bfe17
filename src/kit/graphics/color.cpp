/*
 * Builds colours in three models, reads them back, and compares and prints them. Numeric
 * components are clamped to 0 to 1 on the way in, so readers needn't check them. The model a
 * colour was made in stays with it and decides which conversions answer and which colours can be
 * equal.
 */
#include "kit/graphics/color.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

Color Color::rgba(double r, double g, double b, double a) {
  Color c;
  c.space_ = Space::RGB;
  c.r_ = clamp01(r), c.g_ = clamp01(g), c.b_ = clamp01(b), c.a_ = clamp01(a);
  return c;
}

Color Color::white(double w, double a) {
  Color c;
  c.space_ = Space::White;
  // The level fills all three components, so code reading red, green and blue needn't ask for the
  // model.
  c.r_ = c.g_ = c.b_ = clamp01(w);
  c.a_ = clamp01(a);
  return c;
}

// The hue wraps instead of clamping: 1.25 and -0.75 both become 0.25. With full saturation and
// brightness that gives sector 1, f = 0.5 and q = 0.5, so the result is (0.5, 1, 0).
Color Color::hsb(double h, double s, double v, double a) {
  h = h - std::floor(h);
  s = clamp01(s), v = clamp01(v);
  double i = std::floor(h * 6), f = h * 6 - i;
  double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  // A tiny negative hue can round to exactly 1 when wrapped; the remainder takes sector 6 back to
  // 0, which is red.
  switch (static_cast<int>(i) % 6) {
    case 0: return rgba(v, t, p, a);
    case 1: return rgba(q, v, p, a);
    case 2: return rgba(p, v, t, a);
    case 3: return rgba(p, q, v, a);
    case 4: return rgba(t, p, v, a);
    default: return rgba(v, p, q, a);
  }
}

Color Color::pattern(std::shared_ptr<const Image> image) {
  Color c;
  c.space_ = Space::Pattern;
  c.a_ = 1;
  c.pattern_ = std::move(image);
  return c;
}

std::optional<Color::HSBA> Color::getHue() const {
  if (space_ != Space::RGB) return std::nullopt;
  double mx = std::max({r_, g_, b_}), mn = std::min({r_, g_, b_});
  double d = mx - mn, h = 0;
  if (d > 0) {
    if (mx == r_) h = std::fmod((g_ - b_) / d, 6.0);
    else if (mx == g_) h = (b_ - r_) / d + 2;
    else h = (r_ - g_) / d + 4;
    h /= 6;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
    // wraps to 0.917. Greys keep hue 0 and saturation 0.
    if (h < 0) h += 1;
  }
  return HSBA{h, mx > 0 ? d / mx : 0, mx, a_};
}

std::optional<Color::WhiteAlpha> Color::getWhite() const {
  if (space_ != Space::White) return std::nullopt;
  return WhiteAlpha{r_, a_};
}

Color Color::withAlphaComponent(double alpha) const {
  Color c = *this;
  c.a_ = clamp01(alpha);
  return c;
}

// The same shade in two models is unequal: white(0) differs from rgba(0, 0, 0). Patterns are equal
// only when they share the same image object, whatever their alpha.
bool operator==(const Color& x, const Color& y) {
  if (x.space_ != y.space_) return false;
  if (x.space_ == Color::Space::Pattern) return x.pattern_ == y.pattern_;
  return x.r_ == y.r_ && x.g_ == y.g_ && x.b_ == y.b_ && x.a_ == y.a_;
}

std::ostream& operator<<(std::ostream& os, const Color& c) {
  switch (c.space()) {
    case Color::Space::White: return os << "white(" << c.red() << ", " << c.alpha() << ')';
    case Color::Space::Pattern: return os << "pattern";
    default: return os << "rgba(" << c.red() << ", " << c.green() << ", " << c.blue() << ", " << c.alpha() << ')';
  }
}

}  // namespace kit
