/*
 * Plain value types whose operations return new values and leave their operands alone. A Rect
 * keeps its origin and signed size as given; the min and max accessors put the edges in order, and
 * the hit tests, intersection, union and transforms work from those. AffineTransform treats points
 * as row vectors, so concat() reads left to right, and the translated, scaled and rotated helpers
 * are built on it.
 */
#pragma once
// Geometry in points: points, sizes, rectangles, edge insets and affine
// transforms, with the platform's conventions (origin top-left, y down).
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "kit/foundation/value.h"

namespace kit {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // A negative width runs left from the origin: x 10 with width -4 has minX 6 and maxX 10. width()
  // still returns -4.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }
  // A negative side counts as empty too, although the min and max edges still span an area.
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  // The far edges are outside, so adjoining rectangles never both claim a point: 0 to 10 holds 0
  // but not 10.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  // Takes the inset off both sides: (0, 0, 10, 10) by (2, 3) gives (2, 3, 6, 4). Nothing is
  // clamped, so an inset of 6 leaves width -2, which isEmpty() reports; negative insets grow the
  // rectangle.
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  bool intersects(const Rect& o) const {
    // Strict comparisons, so rectangles that just share an edge do not intersect.
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
  }
  Rect intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // No overlap gives the zero rectangle at the origin, not an empty one at the place where they
    // touch.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  Rect unionWith(const Rect& o) const {
    // An empty side is left out entirely, so its origin does not stretch the result. Two empty
    // rectangles give o.
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

inline Rect insetRect(const Rect& r, const EdgeInsets& e) {
  return {r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right, r.size.height - e.top - e.bottom};
}

// [a b 0; c d 0; tx ty 1], applied as x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // With y down, a positive angle turns clockwise on screen: a quarter turn takes (1, 0) to (0,
  // 1).
  static AffineTransform makeRotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
  }
  // An exact comparison: a full turn built from sin and cos can miss it by rounding.
  bool isIdentity() const { return *this == AffineTransform{}; }
  // this, then t.
  AffineTransform concat(const AffineTransform& t) const {
    // The translation passes through t as well: moving by 10 and then scaling by 2 gives tx = 20.
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // The new step goes in front of this transform, so it acts in local coordinates: a scale of 2
  // translated by (10, 0) takes (1, 0) to (22, 0). The scaled and rotated forms do the same.
  AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }
  // The turn and the scale of a transform that turns and scales both axes
  // alike, and such a transform with the translation kept.
  double rotationAngle() const { return std::atan2(b, a); }
  double scaleFactor() const { return std::hypot(a, b); }
  // Replaces a to d outright, so any skew, mirroring or unequal scale is lost.
  AffineTransform withRotationAndScale(double angle, double scale) const {
    double cs = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    return {cs, sn, -sn, cs, tx, ty};
  }
  AffineTransform inverted() const {
    double det = a * d - b * c;
    // A transform that flattens the plane has no inverse; it comes back unchanged, which avoids
    // dividing by zero.
    if (det == 0) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Leaves the translation out, and a side can turn negative: a quarter turn makes (w, h) into
  // (-h, w).
  Size applyToSize(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The upright box around the four moved corners, since a turned rectangle is no Rect: 10 x 4 at
  // the origin after a quarter turn gives about (-4, 0, 4, 10).
  Rect applyToRect(const Rect& r) const {
    Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                  apply({r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << '(' << p.x << ", " << p.y << ')'; }
inline std::ostream& operator<<(std::ostream& os, const Size& s) {
  return os << '(' << s.width << " x " << s.height << ')';
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << '{' << r.origin << ", " << r.size << '}';
}
// The platform's text of a rectangle: "{{x, y}, {width, height}}".
inline std::string stringFromRect(const Rect& r) {
  // Writes the stored origin and size, so a negative width shows as such.
  return "{{" + numberText(r.x()) + ", " + numberText(r.y()) + "}, {" + numberText(r.width()) + ", " +
         numberText(r.height()) + "}}";
}

inline std::ostream& operator<<(std::ostream& os, const EdgeInsets& e) {
  return os << '{' << e.top << ", " << e.left << ", " << e.bottom << ", " << e.right << '}';
}

}  // namespace kit
