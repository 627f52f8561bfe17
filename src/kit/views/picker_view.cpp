/*
 * Shows columns of rows around a selected middle row and turns them by touch, wheel or code. sync
 * copies the counts from the data source into rows_ and selected_, which the other methods then
 * index, so it must run before they can see a change in the data. A selection only updates
 * selected_ and asks for layout; layoutSubviews then rebuilds the visible rows. User input goes
 * through userSelectRow, which adds the delegate call to selectRow.
 */
#include "kit/views/picker_view.h"

#include <algorithm>
#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/views/label.h"

namespace kit {

namespace {
constexpr double kRowHeight = 32;
constexpr double kComponentGap = 5;
constexpr int kRowsAround = 3;  // rows shown above and below the middle
}  // namespace

// A frame without height is replaced by 320 x 216 at the same origin, its width included.
PickerView::PickerView(const Rect& frame) : View(frame.size.height > 0 ? frame : Rect{frame.origin, {320, 216}}) {
  setBackgroundColor(Color::whiteColor());
  // Up to seven rows of 32 make 224, more than the default height of 216, so the outer rows must
  // be cut off.
  setClipsToBounds(true);
}

PickerView::~PickerView() = default;

// Keeps rows_ and selected_ the same length and each selection within its rows: row 7 becomes 4
// when only 5 rows remain, and 0 when none do. Without a data source both end up empty.
void PickerView::sync() const {
  auto* self = const_cast<PickerView*>(this);
  auto ds = dataSource();
  long n = ds ? std::max(0L, ds->numberOfComponentsInPickerView(*self)) : 0;
  rows_.resize(n);
  selected_.resize(n, 0);
  for (long c = 0; c < n; ++c) {
    rows_[c] = std::max(0L, ds->numberOfRowsInComponent(*self, c));
    selected_[c] = rows_[c] == 0 ? 0 : std::clamp(selected_[c], 0L, rows_[c] - 1);
  }
}

long PickerView::numberOfComponents() const { return static_cast<long>(rows_.size()); }

long PickerView::numberOfRowsInComponent(long c) const { return c >= 0 && c < numberOfComponents() ? rows_[c] : 0; }

void PickerView::reloadAllComponents() {
  sync();
  // Dropping the shown views also means that the next layout has none to offer for reuse.
  for (auto& [k, v] : shown_) v->removeFromSuperview();
  shown_.clear();
  setNeedsLayout();
}

long PickerView::selectedRowInComponent(long c) const {
  if (c < 0 || c >= numberOfComponents() || rows_[c] == 0) return -1;
  return selected_[c];
}

bool PickerView::selectRow(long row, long c, bool) {
  if (c < 0 || c >= numberOfComponents() || row < 0 || row >= rows_[c]) return false;
  selected_[c] = row;
  setNeedsLayout();
  return true;
}

bool PickerView::userSelectRow(long row, long c) {
  if (!selectRow(row, c)) return false;
  // Keeps the picker alive in case the delegate releases it during the call; the picker must
  // therefore be owned by a shared_ptr.
  auto self = shared_from_this();
  if (auto d = delegate()) d->didSelectRow(*this, row, c);
  return true;
}

bool PickerView::turnWheelAt(Point p, long rows) {
  sync();
  const long c = componentAt(p);
  if (c < 0 || rows == 0 || rows_[c] == 0) return false;
  // Clamping lets a large turn stop at the end: from row 3 of 5, a turn of 4 lands on row 4, and
  // another returns false without telling the delegate.
  const long row = std::clamp(selected_[c] + rows, 0L, rows_[c] - 1);
  return row != selected_[c] && userSelectRow(row, c);
}

Size PickerView::rowSizeForComponent(long c) const {
  return componentRect(c).size.width > 0 ? Size{componentRect(c).width(), kRowHeight} : Size{};
}

Rect PickerView::componentRect(long c) const {
  long n = numberOfComponents();
  if (c < 0 || c >= n) return {};
  auto* self = const_cast<PickerView*>(this);
  auto d = delegate();
  Rect b = bounds();
  std::vector<double> widths(n, -1);
  double fixed = 0;
  long flexible = 0;
  for (long i = 0; i < n; ++i) {
    if (d) widths[i] = d->widthForComponent(*self, i);
    if (widths[i] >= 0) fixed += widths[i];
    else ++flexible;
  }
  double gaps = kComponentGap * static_cast<double>(n - 1);
  // Columns without a width of their own share what is left. In 320 points with three columns, one
  // fixed at 100, each of the others gets (320 - 18 - 10 - 100) / 2 = 96; the total of 302 is then
  // centred, starting at x = 9.
  double share = flexible ? std::max(0.0, (b.width() - 2 * 9 - gaps - fixed) / static_cast<double>(flexible)) : 0;
  double total = gaps;
  for (auto& w : widths) {
    if (w < 0) w = share;
    total += w;
  }
  double x = b.midX() - total / 2;
  for (long i = 0; i < c; ++i) x += widths[i] + kComponentGap;
  return {x, b.y(), widths[c], b.height()};
}

// Only p.x counts, since the height is replaced by the middle; a point in the gap between columns
// gives -1.
long PickerView::componentAt(Point p) const {
  for (long c = 0; c < numberOfComponents(); ++c)
    if (componentRect(c).contains({p.x, bounds().midY()})) return c;
  return -1;
}

std::shared_ptr<View> PickerView::viewForRow(long row, long c) const {
  auto it = shown_.find({c, row});
  return it == shown_.end() ? nullptr : it->second;
}

void PickerView::layoutSubviews() {
  sync();
  auto d = delegate();
  std::map<std::pair<long, long>, std::shared_ptr<View>> kept;
  // Views leave their places; each slot offers its old view for reuse.
  std::map<std::pair<long, long>, std::shared_ptr<View>> bySlot;  // (component, offset from middle)
  for (auto& [key, v] : shown_) {
    long c = key.first;
    // The offset is taken from the current selection, so a row still in sight finds its own
    // earlier view: after a move from row 4 to 5, row 6 is at offset 1 in both maps.
    if (c < numberOfComponents()) bySlot[{c, key.second - selected_[c]}] = v;
    v->removeFromSuperview();
  }
  for (long c = 0; c < numberOfComponents(); ++c) {
    Rect col = componentRect(c);
    for (long off = -kRowsAround; off <= kRowsAround; ++off) {
      long row = selected_[c] + off;
      if (row < 0 || row >= rows_[c]) continue;
      std::shared_ptr<View> old;
      if (auto it = bySlot.find({c, off}); it != bySlot.end()) old = it->second;
      std::shared_ptr<View> v;
      if (d) v = d->viewForRow(*this, row, c, old);
      if (!v) {
        auto title = d ? d->titleForRow(*this, row, c) : std::nullopt;
        // The old view may have come from the delegate, so it is reused only if it is a Label.
        auto label = std::dynamic_pointer_cast<Label>(old);
        if (!label) label = std::make_shared<Label>();
        label->setText(title.value_or(""));
        // Set on reused labels too, because a row changes its look when it enters or leaves the
        // middle.
        label->setFont(Font::systemFontOfSize(off == 0 ? 21 : 19));
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(off == 0 ? Color::blackColor() : Color::white(0.55));
        v = label;
      }
      double y = bounds().midY() - kRowHeight / 2 + static_cast<double>(off) * kRowHeight;
      v->setFrame({col.x(), y, col.width(), kRowHeight});
      addSubview(v);
      kept[{c, row}] = v;
    }
  }
  shown_ = std::move(kept);
}

void PickerView::drawRect(Canvas& canvas, const Rect& b) {
  if (!showsSelectionIndicator_) return;
  double top = b.midY() - kRowHeight / 2;
  canvas.fillRect({b.x(), top, b.width(), 0.5}, Color::white(0.8));
  canvas.fillRect({b.x(), top + kRowHeight - 0.5, b.width(), 0.5}, Color::white(0.8));
}

void PickerView::touchesBegan(const Touches& touches) {
  if (touches.empty()) return;
  touchStart_ = touches.front()->locationInView(this);
  // The column is fixed at the start, so a drag that strays sideways still turns the same wheel.
  touchComponent_ = componentAt(touchStart_);
  dragged_ = false;
}

void PickerView::touchesMoved(const Touches& touches) {
  if (!touches.empty() && std::abs(touches.front()->locationInView(this).y - touchStart_.y) > 5) dragged_ = true;
}

void PickerView::touchesEnded(const Touches& touches) {
  long c = touchComponent_;
  touchComponent_ = -1;
  if (c < 0 || touches.empty() || rows_[c] == 0) return;
  Point p = touches.front()->locationInView(this);
  long row;
  // Dragging down brings earlier rows to the middle: 70 points from row 5 round to 2 rows and
  // select row 3. A tap counts from the middle instead, so 40 points below it selects the next
  // row.
  if (dragged_) row = selected_[c] - std::lround((p.y - touchStart_.y) / kRowHeight);
  else row = selected_[c] + std::lround((p.y - bounds().midY()) / kRowHeight);
  row = std::clamp(row, 0L, rows_[c] - 1);
  // A tap on the middle row does nothing, but a drag that ends on the same row still reaches the
  // delegate.
  if (row == selected_[c] && !dragged_) return;
  userSelectRow(row, c);
}

void PickerView::touchesCancelled(const Touches&) { touchComponent_ = -1; }

}  // namespace kit
