#pragma once
// A vector path with its stroke attributes (the platform's bezier path):
// lines, curves, arcs, rectangles, ovals, closed polygons, dashes, caps, joins.
#include <vector>

#include "kit/graphics/geometry.h"

typedef struct _cairo cairo_t;

namespace kit {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

class Path {
 public:
  static Path rect(const Rect& r);
  static Path ovalInRect(const Rect& r);
  static Path roundedRect(const Rect& r, double cornerRadius);
  // Angles in radians from the positive x axis; clockwise as seen on screen.
  static Path arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  static Path polygon(const std::vector<Point>& points, bool closed = true);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void append(const Path& other);
  void close();
  bool isEmpty() const { return ops_.empty(); }
  Point currentPoint() const { return current_; }
  Rect bounds() const;

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  LineCap lineCap() const { return lineCap_; }
  void setLineCap(LineCap c) { lineCap_ = c; }
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin j) { lineJoin_ = j; }
  double miterLimit() const { return miterLimit_; }
  void setMiterLimit(double m) { miterLimit_ = m; }
  const std::vector<double>& dashPattern() const { return dash_; }
  double dashPhase() const { return dashPhase_; }
  void setLineDash(std::vector<double> pattern, double phase = 0) {
    dash_ = std::move(pattern);
    dashPhase_ = phase;
  }

  // The part of the outline between two fractions of its length (0..1), as
  // straight segments: how a shape layer strokes from strokeStart to strokeEnd.
  Path trimmed(double start, double end) const;

  // Only the subpaths that come within `margin` of the area: the others put
  // no paint there, filled or stroked no wider than the margin.
  Path subpathsNear(const Rect& area, double margin) const;
  // For stroking: the same, and subpaths of straight lines keep only their
  // runs of segments that come within `margin`, so a long polyline costs
  // what lies near the area (a gap's ends are farther than the margin, so a
  // join or cap there paints nothing inside).
  Path segmentsNear(const Rect& area, double margin) const;

  // Adds the outline to a cairo context (no stroke attributes).
  void addTo(cairo_t* cr) const;
  // Sets the stroke attributes on a cairo context.
  void applyStrokeAttributes(cairo_t* cr) const;

 private:
  enum class Op { Move, Line, Curve, Arc, ArcNegative, Close };
  struct Item {
    Op op;
    double v[6];
  };
  static void addItem(cairo_t* cr, const Item& it);
  std::vector<Item> ops_;
  Point current_;
  Point subpathStart_;
  double lineWidth_ = 1;
  LineCap lineCap_ = LineCap::Butt;
  LineJoin lineJoin_ = LineJoin::Miter;
  double miterLimit_ = 10;
  std::vector<double> dash_;
  double dashPhase_ = 0;
};

}  // namespace kit
