/*
 * Draws a record's wave as one stroked line, and runs a strip of record pages with a grid, a
 * scale, arrows and time labels around it. When the owner's list changes, didPrepareNewList
 * reloads the strip and, unless the list is empty, schedules a delayed set-up that selects the
 * last record. The arrows then move one page at a time through step. Both paths share
 * currentSelectedRow_, where -1 means no current page, and both centre the page before marking its
 * cell, then refresh the arrows and labels and tell the owner.
 */
#include "measurement/KSWaveBoardView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "kit/foundation/text.h"
#include "kit/graphics/canvas.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"

// --- Line layer -------------------------------------------------------------------

void KSWaveLineLayer::setSeries(std::shared_ptr<const KSWaveSeries> series, size_t pointLimit) {
  series_ = std::move(series);
  pointLimit_ = pointLimit;
}

// The limit caps the series: 500 points under a limit of 300 count as 300, and no series counts as
// 0. Path building and drawing both rely on this count.
size_t KSWaveLineLayer::pointCount() const { return series_ ? std::min(series_->count(), pointLimit_) : 0; }

kit::Path KSWaveLineLayer::pathBetween(size_t first, size_t last) const {
  kit::Path path;
  const size_t count = pointCount();
  // Leaving on a zero count also keeps the unsigned count - 1 below from wrapping round. Both ends
  // are included, and a last index past the end is cut back to the final point.
  if (count == 0 || first >= count) return path;
  last = std::min(last, count - 1);
  path.moveTo(series_->pointAt(first));
  for (size_t i = first + 1; i <= last; ++i) path.lineTo(series_->pointAt(i));
  return path;
}

void KSWaveLineLayer::drawInContext(kit::Canvas& canvas) {
  const size_t count = pointCount();
  const auto stroke = strokeColor();
  if (count == 0 || !stroke || stroke->isClear() || lineWidth() <= 0) return;
  // A single point gives a path without length, so a dot stands in for the line. It sits in the
  // middle of the layer at the point's height; a line width of 1 makes it 4 across.
  if (count == 1) {
    const double radius = lineWidth() * 2;
    const kit::Point at{bounds().width() / 2, series_->pointAt(0).y};
    canvas.fillPath(kit::Path::ovalInRect({at.x - radius, at.y - radius, 2 * radius, 2 * radius}), *stroke);
    return;
  }
  // Points are one apart in x: the visible ones, and one more each side,
  // grown by how far a miter join can reach.
  double x0, y0, x1, y1;
  cairo_clip_extents(canvas.cairo(), &x0, &y0, &x1, &y1);
  const kit::Rect shown(x0, y0, x1 - x0, y1 - y0);
  // With a line width of 1 the reach is 6, so a clip from x 100 to 420 strokes points 94 to 426 of
  // a long series, not the whole of it.
  const double reach = lineWidth() * 5 + 1;
  const double from = std::floor(shown.minX() - reach), to = std::ceil(shown.maxX() + reach);
  // A clip wholly beside the wave draws nothing. This must come before the casts below, since a
  // negative double has no defined value as size_t.
  if (to < 0 || from > double(count - 1)) return;
  const size_t first = from <= 0 ? 0 : static_cast<size_t>(from);
  const size_t last = std::min(count - 1, static_cast<size_t>(to));
  kit::Path path = pathBetween(first, last);
  path.setLineWidth(lineWidth());
  path.setLineCap(lineCap());
  path.setLineJoin(lineJoin());
  canvas.strokePath(path, *stroke);
}

std::shared_ptr<KSWaveLineLayer> makeWaveLineLayer(const std::string& name, const kit::Color& stroke) {
  auto layer = std::make_shared<KSWaveLineLayer>();
  layer->setName(name);
  layer->setLineCap(kit::LineCap::Butt);
  layer->setLineJoin(kit::LineJoin::Miter);
  layer->setFillColor(kit::Color::clearColor());
  layer->setBackgroundColor(kit::Color::clearColor());
  layer->setStrokeColor(stroke);
  layer->setLineWidth(1);
  return layer;
}

// --- Board ----------------------------------------------------------------------

KSWaveBoardView::KSWaveBoardView() {
  bindOutlet("collectionView", collectionView_);
  bindOutlet("loadMoreButton", loadMoreButton_);
  bindOutlet("loadMoreYearLabel", loadMoreYearLabel_);
  bindOutlet("leftArrowButton", leftArrowButton_);
  bindOutlet("rightArrowButton", rightArrowButton_);
  bindOutlet("label1", label1_);
  bindOutlet("label2", label2_);
  bindOutlet("label3", label3_);
  bindOutlet("label4", label4_);
  bindOutlet("label5", label5_);
  bindAction("loadMoreButtonAction:", [this](kit::Object* sender) { loadMoreButtonAction(sender); });
}

std::weak_ptr<KSWaveBoardView> KSWaveBoardView::weakSelf() {
  return std::static_pointer_cast<KSWaveBoardView>(std::static_pointer_cast<kit::Object>(shared_from_this()));
}

// One unit of width per point, matching the line layer's spacing, but a short record still gets a
// page of kShortestPage.
double KSWaveBoardView::pageWidth(size_t count) { return std::max(double(count), kShortestPage); }

std::shared_ptr<kit::Label> KSWaveBoardView::scaleLabel(size_t index) const {
  const std::weak_ptr<kit::Label>* labels[] = {&label1_, &label2_, &label3_, &label4_, &label5_};
  return index < 5 ? labels[index]->lock() : nullptr;
}

bool KSWaveBoardView::isFourInchScreen() {
  // Doubles near 568 lie further apart than this tolerance, so only a height of exactly 568
  // passes.
  return std::abs(kit::Screen::mainScreen()->bounds().height() - 568) < 2.220446049250313e-16;
}

void KSWaveBoardView::awakeFromNib() {
  auto strip = collectionView();
  if (!strip) return;
  // Cells are registered before the data source is set, so the strip can't ask for a kind of cell
  // it does not know.
  registerCells(*strip);
  strip->setBackgroundColor(kit::Color::clearColor());
  auto self = std::static_pointer_cast<KSWaveBoardView>(std::static_pointer_cast<kit::Object>(shared_from_this()));
  strip->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
  strip->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
  currentSelectedRow_ = -1;
  updateArrowsForIndex(-1);
}

double KSWaveBoardView::stripHeight() const {
  auto strip = collectionView();
  return strip ? strip->frame().height() : 0;
}

// --- The owner's list ----------------------------------------------------------------

void KSWaveBoardView::didPrepareNewList() {
  // An old index past the new end is no current page until the set-up.
  if (currentSelectedRow_ >= recordCount()) currentSelectedRow_ = -1;
  if (auto strip = collectionView()) strip->reloadData();
  if (recordCount() == 0) {
    if (auto year = loadMoreYearLabel()) year->setText("");
    if (auto time = timeLabel()) time->setText("");
    return;
  }
  initCollectionViewState();
}

void KSWaveBoardView::initCollectionViewState() {
  auto weak = weakSelf();
  // The list may change or empty during the delay, so the count is read again when the block runs.
  // The weak reference lets the board go away meanwhile.
  kit::dispatchMainAfter(kSetUpDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const long count = self->recordCount();
    if (count == 0) return;
    const long index = count - 1;
    self->currentSelectedRow_ = index;
    // A page out of sight may have no cell to mark, so marking waits until the scroll has
    // finished.
    self->centrePage(index, [weak, index] {
      if (auto self = weak.lock()) self->markSelectedCellAtIndex(index, true);
    });
    self->updateArrowsForIndex(index);
    self->tellOwner(index);
    self->fillLabelsWithIndex(index);
  });
}

void KSWaveBoardView::centrePage(long index, std::function<void()> done) {
  auto strip = collectionView();
  if (!strip) return;
  std::weak_ptr<kit::CollectionView> weakStrip = strip;
  strip->performBatchUpdates(
      [weakStrip, index] {
        if (auto s = weakStrip.lock())
          s->scrollToItemAtIndexPath(kit::IndexPath::indexPathForItem(index, 0),
                                     kit::CollectionView::ScrollPositionCenteredHorizontally, false);
      },
      [done = std::move(done)](bool finished) {
        if (finished && done) done();
      });
}

void KSWaveBoardView::markSelectedCellAtIndex(long index, bool selected) {
  auto strip = collectionView();
  if (!strip || index < 0) return;
  if (auto cell = strip->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(index, 0)))
    cell->setSelected(selected);
}

// With no current page (-1), left is off and right is on as soon as there is one record. With 5
// records, right goes off at index 4.
void KSWaveBoardView::updateArrowsForIndex(long index) {
  const long count = recordCount();
  if (auto left = leftArrowButton()) left->setEnabled(index > 0);
  if (auto right = rightArrowButton()) right->setEnabled(index < count - 1);
}

void KSWaveBoardView::fillLabelsWithIndex(long index) {
  const auto time = measureTimeAtIndex(index);
  // A missing time, or one under 19 UTF-16 units, leaves both labels as they were.
  if (!time || kit::utf16Length(*time) < 19) return;
  if (auto label = timeLabel()) label->setText(kit::utf16Substring(*time, 5, 11));
  if (auto label = loadMoreYearLabel()) label->setText(kit::utf16Substring(*time, 0, 4));
}

void KSWaveBoardView::tellOwner(long index) {
  if (didSelectedCellAtIndex_) didSelectedCellAtIndex_(index);
}

// --- Arrows and load-more --------------------------------------------------------------

void KSWaveBoardView::loadMoreButtonAction(kit::Object*) {
  if (loadMoreButtonBlock_) loadMoreButtonBlock_();
}

void KSWaveBoardView::leftMoreButtonAction(kit::Object*) { step(-1); }

void KSWaveBoardView::rightMoreButtonAction(kit::Object*) { step(1); }

void KSWaveBoardView::step(long delta) {
  const long count = recordCount();
  if (count == 0) return;
  // From -1 a left step is refused, while a right step goes to page 0. Steps past either end
  // change nothing, and the owner isn't told.
  if (delta < 0 && currentSelectedRow_ <= 0) return;
  if (delta > 0 && currentSelectedRow_ >= count - 1) return;
  // The old cell is unmarked while currentSelectedRow_ still names it.
  markSelectedCellAtIndex(currentSelectedRow_, false);
  const long index = currentSelectedRow_ + delta;
  currentSelectedRow_ = index;
  auto weak = weakSelf();
  centrePage(index, [weak, index] {
    if (auto self = weak.lock()) self->markSelectedCellAtIndex(index, true);
  });
  updateArrowsForIndex(index);
  fillLabelsWithIndex(index);
  // The owner is told last, so a callback finds the row, arrows and labels already at the new
  // page.
  tellOwner(index);
}

// --- Collection view ---------------------------------------------------------------------

long KSWaveBoardView::numberOfItemsInSection(kit::CollectionView&, long) { return recordCount(); }

kit::Size KSWaveBoardView::sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&,
                                                  const kit::IndexPath& path) {
  const long i = path.item();
  // An index without a stored size gets an empty size instead of a read past the vector.
  return i >= 0 && i < static_cast<long>(itemSizes_.size()) ? itemSizes_[i] : kit::Size{};
}

// --- Grid and scale -----------------------------------------------------------------------

std::vector<KSWaveBoardView::GridLine> KSWaveBoardView::gridLines(kit::Size size) const {
  std::vector<GridLine> lines;
  const double w = size.width, h = size.height;
  // If h - kGridLeft is 250, the step is 10: horizontal lines fall at y 1, 11, 21 and so on, with
  // each fifth one (1, 51, 101) drawn at 0.3 instead of 0.1.
  const double step = (h - kGridLeft) / 25;
  if (drawsVerticalLines() && w > kGridLeft) {
    const double across = (w - kGridLeft) / 25;
    for (int k = 1;; ++k) {
      const double x = kGridLeft + k * across;
      if (!(x < w) || across <= 0) break;
      lines.push_back({{x, 1}, {x, h}, k % 5 == 0 ? 0.3 : 0.1});
    }
  }
  if (h >= 1) {
    for (int k = 0;; ++k) {
      const double y = 1 + k * step;
      // On a board no taller than kGridLeft the step isn't positive and y would never pass h, so
      // the loop ends after its first line.
      if (!(y <= h) || (k > 0 && step <= 0)) break;
      lines.push_back({{kGridLeft, y}, {w, y}, k % 5 == 0 ? 0.3 : 0.1});
    }
  }
  return lines;
}

void KSWaveBoardView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  const kit::Color colour = gridColor();
  for (const GridLine& line : gridLines(bounds().size)) {
    // Each line gets its own path because the width belongs to the path and differs between lines.
    kit::Path path;
    path.moveTo(line.from);
    path.lineTo(line.to);
    path.setLineWidth(line.width);
    canvas.strokePath(path, colour);
  }
}

void KSWaveBoardView::layoutSubviews() {
  kit::View::layoutSubviews();
  const std::vector<double> gaps = scaleGaps();
  double sum = 0;
  for (size_t i = 0; i < 5 && i < gaps.size(); ++i) {
    // The gap is added before the label is looked up, so a missing label still holds its place.
    // With offset 0, gaps 10 and 20 and labels 12 high, the tops are 10 and 42, which leaves 20
    // clear between the two. This spacing relies on the labels being equally high.
    sum += gaps[i];
    auto label = scaleLabel(i);
    if (!label) continue;
    kit::Rect f = label->frame();
    label->setFrame({f.x(), scaleOffset() + sum + double(i) * f.height(), f.width(), f.height()});
  }
}
