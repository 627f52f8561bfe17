/*
 * Records an outline as a list of drawing operations and replays it into a cairo context for
 * painting or measuring. The shape builders use the same move, line, curve, arc and close calls,
 * which keep the current point and subpath start in step with what cairo holds after a replay.
 * Filtering by area and trimming by length start from a copy with its operations cleared, so the
 * stroke attributes carry over to the result.
 */
#include "kit/graphics/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::ovalInRect(const Rect& r) {
  Path p;
  // Four cubic quarter arcs, so a non-square rectangle gives an ellipse.
  const double k = 0.5522847498;
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  // Runs from the rightmost point down to the bottom and on round. A 20 by 10 rectangle at (0, 0)
  // starts at (20, 5), and its first curve ends at (10, 10).
  p.moveTo({cx + rx, cy});
  p.curveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.curveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.curveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.curveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.close();
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
  // At most half the shorter side, so the corners can't overlap: a radius of 30 on a 100 by 20
  // rectangle becomes 10. A negative radius becomes 0.
  radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (radius == 0) return rect(r);
  Path p;
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  p.moveTo({x0 + radius, y0});
  p.lineTo({x1 - radius, y0});
  p.addArc({x1 - radius, y0 + radius}, radius, -M_PI / 2, 0, true);
  p.lineTo({x1, y1 - radius});
  p.addArc({x1 - radius, y1 - radius}, radius, 0, M_PI / 2, true);
  p.lineTo({x0 + radius, y1});
  p.addArc({x0 + radius, y1 - radius}, radius, M_PI / 2, M_PI, true);
  p.lineTo({x0, y0 + radius});
  p.addArc({x0 + radius, y0 + radius}, radius, M_PI, 3 * M_PI / 2, true);
  p.close();
  return p;
}

Path Path::arc(Point c, double radius, double a0, double a1, bool clockwise) {
  Path p;
  p.addArc(c, radius, a0, a1, clockwise);
  return p;
}

Path Path::polygon(const std::vector<Point>& points, bool closed) {
  Path p;
  for (size_t i = 0; i < points.size(); ++i) i == 0 ? p.moveTo(points[i]) : p.lineTo(points[i]);
  if (closed && !points.empty()) p.close();
  return p;
}

void Path::moveTo(Point p) {
  ops_.push_back({Op::Move, {p.x, p.y}});
  current_ = subpathStart_ = p;
}

void Path::lineTo(Point p) {
  if (ops_.empty()) return moveTo(p);
  ops_.push_back({Op::Line, {p.x, p.y}});
  current_ = p;
}

// The end is the first argument but the last pair stored, in the order cairo_curve_to takes them.
void Path::curveTo(Point e, Point c1, Point c2) {
  if (ops_.empty()) moveTo(c1);
  ops_.push_back({Op::Curve, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
  current_ = e;
}

// The angles are stored as given; cairo adds full turns to get the asked direction, which leaves
// the end point worked out here unchanged. On a path already begun, cairo joins the current point
// to the arc's start by a line. An arc that opens the path has no Move, so the subpath's start is
// set here.
void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  if (ops_.empty()) subpathStart_ = start;
  ops_.push_back({clockwise ? Op::Arc : Op::ArcNegative, {c.x, c.y, radius, a0, a1}});
  current_ = {c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)};
}

void Path::addRect(const Rect& r) {
  moveTo(r.origin);
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}

void Path::append(const Path& other) {
  ops_.insert(ops_.end(), other.ops_.begin(), other.ops_.end());
  if (!other.ops_.empty()) {
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
  }
}

void Path::close() {
  if (ops_.empty()) return;
  ops_.push_back({Op::Close, {}});
  current_ = subpathStart_;
}

namespace {
// Each thread has its own context, so paths being measured don't mix. Resetting the matrix keeps
// the extents in the path's own coordinates.
cairo_t* scratch() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  thread_local cairo_t* cr = cairo_create(s);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  return cr;
}
}  // namespace

// What v holds depends on the operation: x and y for a Move or Line; two controls, then the end
// for a Curve; centre, radius and two angles for an arc; nothing for a Close.
void Path::addItem(cairo_t* cr, const Item& it) {
  switch (it.op) {
    case Op::Move: cairo_move_to(cr, it.v[0], it.v[1]); break;
    case Op::Line: cairo_line_to(cr, it.v[0], it.v[1]); break;
    case Op::Curve: cairo_curve_to(cr, it.v[0], it.v[1], it.v[2], it.v[3], it.v[4], it.v[5]); break;
    case Op::Arc: cairo_arc(cr, it.v[0], it.v[1], it.v[2], it.v[3], it.v[4]); break;
    case Op::ArcNegative: cairo_arc_negative(cr, it.v[0], it.v[1], it.v[2], it.v[3], it.v[4]); break;
    case Op::Close: cairo_close_path(cr); break;
  }
}

// The context's path is added to, not cleared. A current point left there would be joined by a
// line to an arc that opens this path.
void Path::addTo(cairo_t* cr) const {
  for (const Item& it : ops_) addItem(cr, it);
}

void Path::applyStrokeAttributes(cairo_t* cr) const {
  cairo_set_line_width(cr, lineWidth_);
  cairo_set_line_cap(cr, lineCap_ == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : lineCap_ == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, lineJoin_ == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : lineJoin_ == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, miterLimit_);
  bool dashed = false;
  // cairo goes into an error state on a pattern of zeros alone, so that is drawn solid. The second
  // branch clears a dash left by an earlier stroke.
  for (double d : dash_) dashed = dashed || d > 0;
  if (dashed) cairo_set_dash(cr, dash_.data(), static_cast<int>(dash_.size()), dashPhase_);
  else cairo_set_dash(cr, nullptr, 0, 0);
}

// Splits the operations at each Move and keeps or drops a subpath whole by its bounding box. The
// box can be larger than the shape, so a subpath that only comes close may be kept too.
Path Path::subpathsNear(const Rect& area, double margin) const {
  Path out = *this;
  out.ops_.clear();
  const Rect near = area.insetBy(-margin, -margin);
  size_t begin = 0;
  auto keepIfNear = [&](size_t end) {
    if (begin >= end) return;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto add = [&](double x, double y) {
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (size_t i = begin; i < end; ++i) {
      const Item& it = ops_[i];
      switch (it.op) {
        case Op::Move:
        case Op::Line: add(it.v[0], it.v[1]); break;
        case Op::Curve:
          // A Bezier curve stays within the hull of its ends and controls, so their box covers it.
          for (int k = 0; k < 6; k += 2) add(it.v[k], it.v[k + 1]);
          break;
        case Op::Arc:
        case Op::ArcNegative:
          add(it.v[0] - it.v[2], it.v[1] - it.v[2]);
          add(it.v[0] + it.v[2], it.v[1] + it.v[2]);
          break;
        case Op::Close: break;
      }
    }
    // The edge of the box counts as near: a hairline there still paints.
    if (x0 <= near.maxX() && near.minX() <= x1 && y0 <= near.maxY() && near.minY() <= y1)
      out.ops_.insert(out.ops_.end(), ops_.begin() + static_cast<long>(begin), ops_.begin() + static_cast<long>(end));
  };
  for (size_t i = 0; i < ops_.size(); ++i) {
    // A Move at `begin` opens the present subpath rather than ending it. Operations after a Close
    // with no Move stay in the same group, as they start from its start point.
    if (ops_[i].op != Op::Move || i == begin) continue;
    keepIfNear(i);
    begin = i;
  }
  keepIfNear(ops_.size());
  return out;
}

Path Path::segmentsNear(const Rect& area, double margin) const {
  Path out = *this;
  out.ops_.clear();
  const Rect near = area.insetBy(-margin, -margin);
  auto reaches = [&](const Item& a, const Item& b) {
    return std::max(a.v[0], b.v[0]) >= near.minX() && std::min(a.v[0], b.v[0]) <= near.maxX() &&
           std::max(a.v[1], b.v[1]) >= near.minY() && std::min(a.v[1], b.v[1]) <= near.maxY();
  };
  size_t begin = 0;
  while (begin < ops_.size()) {
    size_t end = begin + 1;
    while (end < ops_.size() && ops_[end].op != Op::Move) ++end;
    // Straight means a Move followed by nothing but Lines. A closed subpath is kept or dropped
    // whole, because its Close would run to the wrong point once earlier segments were gone.
    bool straight = ops_[begin].op == Op::Move;
    for (size_t k = begin + 1; straight && k < end; ++k) straight = ops_[k].op == Op::Line;
    if (straight) {
      bool penDown = false;
      for (size_t k = begin + 1; k < end; ++k) {
        // A dropped segment lifts the pen, and the next one kept starts with its own Move. If the
        // third of four segments is far away, the result is Move p0, Line p1, Line p2, Move p3,
        // Line p4.
        if (!reaches(ops_[k - 1], ops_[k])) {
          penDown = false;
          continue;
        }
        if (!penDown) out.ops_.push_back({Op::Move, {ops_[k - 1].v[0], ops_[k - 1].v[1]}});
        out.ops_.push_back(ops_[k]);
        penDown = true;
      }
    } else {
      Path piece;
      piece.ops_.assign(ops_.begin() + static_cast<long>(begin), ops_.begin() + static_cast<long>(end));
      Path kept = piece.subpathsNear(area, margin);
      out.ops_.insert(out.ops_.end(), kept.ops_.begin(), kept.ops_.end());
    }
    begin = end;
  }
  return out;
}

Rect Path::bounds() const {
  if (ops_.empty()) return {};
  cairo_t* cr = scratch();
  addTo(cr);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_new_path(cr);
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// One piece of an outline with its length: a straight segment, an arc, or a
// curve (flattened only for its length and for a partial piece).
struct Piece {
  enum class Kind { Line, Arc, Curve } kind = Kind::Line;
  bool startsSubpath = false;
  Point a, b, c1, c2;  // ends; controls of a curve
  Point centre;
  double radius = 0, angle = 0, sweep = 0;  // arc: start angle, signed sweep
  std::vector<Point> flat;                  // curve: a first, b last
  std::vector<double> runs;                 // curve: length up to each flat point
  double length = 0;

  // The point at fraction u of the piece's length. A curve is followed along its chords: with runs
  // 0, 4, 10 and u = 0.5, the length 5 falls a sixth of the way along the second chord. A chord of
  // no length gives its start, which avoids dividing by zero.
  Point at(double u) const {
    switch (kind) {
      case Kind::Line: return {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)};
      case Kind::Arc: {
        double t = angle + u * sweep;
        return {centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)};
      }
      case Kind::Curve: break;
    }
    double d = u * length;
    size_t k = 1;
    while (k + 1 < flat.size() && runs[k] < d) ++k;
    double seg = runs[k] - runs[k - 1], f = seg > 0 ? (d - runs[k - 1]) / seg : 0;
    return {flat[k - 1].x + f * (flat[k].x - flat[k - 1].x), flat[k - 1].y + f * (flat[k].y - flat[k - 1].y)};
  }
};

double distance(Point p, Point q) { return std::hypot(q.x - p.x, q.y - p.y); }

}  // namespace

// Breaks the outline into pieces of known length, then redraws those between the two cuts. An
// empty or reversed range gives no outline.
Path Path::trimmed(double start, double end) const {
  start = std::clamp(start, 0.0, 1.0);
  end = std::clamp(end, 0.0, 1.0);
  Path out = *this;
  out.ops_.clear();
  if (end <= start || ops_.empty()) return out;
  if (start == 0 && end == 1) return *this;
  // Lines and arcs are measured exactly and kept as they are; only the
  // pieces cut at either end are split.
  std::vector<Piece> pieces;
  Point cur{}, sub{};
  bool hasCurrent = false, pendingMove = true;
  auto add = [&](Piece piece) {
    piece.startsSubpath = pendingMove;
    pendingMove = false;
    pieces.push_back(std::move(piece));
  };
  for (const Item& it : ops_) {
    switch (it.op) {
      case Op::Move:
        cur = sub = {it.v[0], it.v[1]};
        pendingMove = true;
        break;
      case Op::Line: {
        Point p{it.v[0], it.v[1]};
        Piece piece;
        piece.a = cur;
        piece.b = p;
        piece.length = distance(cur, p);
        add(std::move(piece));
        cur = p;
        break;
      }
      case Op::Curve: {
        Piece piece;
        piece.kind = Piece::Kind::Curve;
        piece.a = cur;
        piece.c1 = {it.v[0], it.v[1]};
        piece.c2 = {it.v[2], it.v[3]};
        piece.b = {it.v[4], it.v[5]};
        constexpr int kSteps = 32;
        piece.flat.push_back(cur);
        piece.runs.push_back(0);
        // Even steps of t are not even in length, so `runs` keeps the length reached at each
        // point.
        for (int k = 1; k <= kSteps; ++k) {
          double t = double(k) / kSteps, mt = 1 - t;
          auto mix = [&](double p0, double p1, double p2, double p3) {
            return mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
          };
          Point p{mix(cur.x, piece.c1.x, piece.c2.x, piece.b.x), mix(cur.y, piece.c1.y, piece.c2.y, piece.b.y)};
          piece.runs.push_back(piece.runs.back() + distance(piece.flat.back(), p));
          piece.flat.push_back(p);
        }
        piece.length = piece.runs.back();
        add(std::move(piece));
        cur = {it.v[4], it.v[5]};
        break;
      }
      case Op::Arc:
      case Op::ArcNegative: {
        Point centre{it.v[0], it.v[1]};
        double r = it.v[2], a0 = it.v[3], a1 = it.v[4];
        Point s{centre.x + r * std::cos(a0), centre.y + r * std::sin(a0)};
        // Drawn from the current point by a straight line, or begun there.
        if (!hasCurrent) {
          cur = sub = s;
          pendingMove = true;
        } else if (cur != s) {
          Piece line;
          line.a = cur;
          line.b = s;
          line.length = distance(cur, s);
          add(std::move(line));
        }
        // Puts the end angle on the turn cairo would use: clockwise from 3*pi/2 to 0 ends at 2*pi,
        // a sweep of pi/2. The length and direction depend on it.
        if (it.op == Op::Arc) {
          while (a1 < a0) a1 += 2 * M_PI;
        } else {
          while (a1 > a0) a1 -= 2 * M_PI;
        }
        Piece piece;
        piece.kind = Piece::Kind::Arc;
        piece.centre = centre;
        piece.radius = r;
        piece.angle = a0;
        piece.sweep = a1 - a0;
        piece.length = r * std::abs(a1 - a0);
        add(std::move(piece));
        cur = {centre.x + r * std::cos(a1), centre.y + r * std::sin(a1)};
        break;
      }
      case Op::Close: {
        // The closing line becomes an ordinary piece, so it counts in the total and can be cut. It
        // has no length if the subpath already ended at its start.
        Piece piece;
        piece.a = cur;
        piece.b = sub;
        piece.length = distance(cur, sub);
        add(std::move(piece));
        cur = sub;
        pendingMove = true;  // what follows begins a new subpath
        break;
      }
    }
    hasCurrent = true;
  }
  double total = 0;
  for (const auto& piece : pieces) total += piece.length;
  if (total <= 0) return out;
  const double from = start * total, to = end * total;
  double run = 0;
  bool penDown = false;
  for (const auto& piece : pieces) {
    // Must come before the skip below: a first piece that is skipped still has to lift the pen, or
    // two subpaths would be joined.
    if (piece.startsSubpath) penDown = false;
    const double s0 = run, s1 = run + piece.length;
    run = s1;
    if (piece.length == 0 || s1 <= from || s0 >= to) continue;
    // Lines of 10 and 30 trimmed from 0.125 to 0.5 give from = 5 and to = 20: the first is drawn
    // from 0.5 to 1, the second from 0 to 1/3. The skip above keeps zero lengths out of these
    // divisions.
    const double u0 = std::max(0.0, (from - s0) / piece.length), u1 = std::min(1.0, (to - s0) / piece.length);
    if (!penDown) {
      out.moveTo(piece.at(u0));
      penDown = true;
    }
    switch (piece.kind) {
      case Piece::Kind::Line: out.lineTo(piece.at(u1)); break;
      case Piece::Kind::Arc:
        out.addArc(piece.centre, piece.radius, piece.angle + u0 * piece.sweep, piece.angle + u1 * piece.sweep,
                   piece.sweep > 0);
        break;
      case Piece::Kind::Curve:
        if (u0 == 0 && u1 == 1) {
          out.curveTo(piece.b, piece.c1, piece.c2);
        } else {
          // A cut curve is drawn as its chords: the flat points strictly inside the range, then
          // the exact end. If its front is cut, the moveTo above has already set the start.
          for (size_t k = 1; k < piece.flat.size(); ++k) {
            double d = piece.runs[k] / piece.length;
            if (d > u0 && d < u1) out.lineTo(piece.flat[k]);
          }
          out.lineTo(piece.at(u1));
        }
        break;
    }
  }
  return out;
}

}  // namespace kit
