/*
 * Shows sections of rows in a scroll view, with cells attached only for the rows in sight. The
 * data source and delegate are asked for counts and heights, from which the position of every row
 * is computed and kept until something marks it stale. Layout then recycles cells that left the
 * bounds and fetches cells for rows that came in. Selection and the open delete button are stored
 * by index path, not in the cells, so changes to the rows must remap or clear them. Without a data
 * source or delegate, default answers come from the static sections.
 */
#include "kit/views/table_view.h"

#include <algorithm>
#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/views/gesture.h"

namespace kit {

// --- Default bodies: the static sections ---------------------------------------

long TableViewDataSource::numberOfSectionsInTableView(TableView& t) {
  // Without static sections this is one section, not none, so a data source that only overrides
  // the row and cell methods still gets its rows shown.
  return t.staticSections().empty() ? 1 : static_cast<long>(t.staticSections().size());
}

long TableViewDataSource::numberOfRowsInSection(TableView& t, long section) {
  auto& s = t.staticSections();
  if (section < 0 || section >= static_cast<long>(s.size())) return 0;
  return static_cast<long>(s[section].cells.size());
}

std::shared_ptr<TableViewCell> TableViewDataSource::cellForRowAtIndexPath(TableView& t, const IndexPath& p) {
  auto& s = t.staticSections();
  if (p.section < 0 || p.section >= static_cast<long>(s.size())) return nullptr;
  auto& cells = s[p.section].cells;
  if (p.row < 0 || p.row >= static_cast<long>(cells.size())) return nullptr;
  return cells[p.row];
}

std::optional<std::string> TableViewDataSource::titleForHeaderInSection(TableView& t, long section) {
  auto& s = t.staticSections();
  if (section < 0 || section >= static_cast<long>(s.size())) return std::nullopt;
  return s[section].headerTitle;
}

std::optional<std::string> TableViewDataSource::titleForFooterInSection(TableView& t, long section) {
  auto& s = t.staticSections();
  if (section < 0 || section >= static_cast<long>(s.size())) return std::nullopt;
  return s[section].footerTitle;
}

// A negative result means no height of its own, and computeGeometry then uses the table's
// rowHeight_. rowHeights may be shorter than the list of cells; the rows beyond it get -1.
double TableViewDelegate::heightForRowAtIndexPath(TableView& t, const IndexPath& p) {
  auto& s = t.staticSections();
  if (p.section < 0 || p.section >= static_cast<long>(s.size())) return -1;
  auto& h = s[p.section].rowHeights;
  return p.row >= 0 && p.row < static_cast<long>(h.size()) ? h[p.row] : -1;
}

namespace {
// Answers for a table without a data source or delegate.
TableViewDataSource& staticSource() {
  // One instance can serve every table, because the default bodies read everything from the table
  // passed to them.
  static TableViewDataSource source;
  return source;
}
TableViewDelegate& staticDelegate() {
  static TableViewDelegate delegate;
  return delegate;
}
}  // namespace

// --- Table -------------------------------------------------------------------

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? 22 : 28),
      footerHeight_(style == TableViewStyle::Plain ? 22 : 28) {
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgba(0.937, 0.937, 0.957) : Color::whiteColor());
  setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

namespace {
// A pan that starts only when the finger moves more sideways than up or down.
class Sideways final : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;

 protected:
  bool beginsWith(double dx, double dy) const override {
    return std::abs(dx) >= kHysteresis && std::abs(dx) > std::abs(dy);
  }
};
}  // namespace

void TableView::didMoveToSuperview() {
  ScrollView::didMoveToSuperview();
  // A table may change its superview many times, but the recognizer is added only the first time.
  if (swipe_) return;
  swipe_ = std::make_shared<Sideways>([](GestureRecognizer& gr) {
    // The table is reached through the recognizer's view rather than captured, so the recognizer
    // it owns does not own it in return.
    if (auto self = std::dynamic_pointer_cast<TableView>(gr.view())) self->handleSwipe(gr);
  });
  addGestureRecognizer(swipe_);
}

bool TableView::canSwipeToDelete(const IndexPath& p) {
  auto ds = dataSource();
  // Swiping needs a real data source, since that is what carries out the deletion. A missing
  // delegate counts as allowing the delete style.
  if (!ds || !isValidIndexPath(p) || !ds->canEditRowAtIndexPath(*this, p)) return false;
  auto d = delegate();
  auto style = d ? d->editingStyleForRowAtIndexPath(*this, p) : TableViewCellEditingStyle::Delete;
  return style == TableViewCellEditingStyle::Delete;
}

std::optional<IndexPath> TableView::swipeStartRow(GestureRecognizer& gr) const {
  auto& pan = static_cast<PanGestureRecognizer&>(gr);
  // Location minus translation is where the finger came down: at x = 60 after moving by -80 it
  // started at 140. The row under that point is the one meant, even if the finger has since
  // drifted over another. The cast requires a pan recognizer.
  Point at = pan.locationInView(this), moved = pan.translationInView(this);
  return indexPathForRowAtPoint({at.x - moved.x, at.y - moved.y});
}

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer& gr) {
  // Only the swipe and the scroll view's own pan compete here; any other recognizer gets the base
  // class's answer.
  if (&gr != swipe_.get() && &gr != panGestureRecognizer().get()) return ScrollView::gestureRecognizerShouldBegin(gr);
  auto& pan = static_cast<PanGestureRecognizer&>(gr);
  Point t = pan.translationInView(this);
  bool sideways = std::abs(t.x) > std::abs(t.y);
  // Sideways over an editable row (or with a delete button open) belongs to the swipe.
  bool swipes = sideways && (deleteRow_ || (t.x < 0 && [&] {
                               auto row = swipeStartRow(gr);
                               return row && canSwipeToDelete(*row);
                             }()));
  // Both recognizers go through the same test and get opposite answers, so a given movement either
  // swipes or scrolls.
  return &gr == swipe_.get() ? swipes : !swipes;
}

void TableView::handleSwipe(GestureRecognizer& gr) {
  // Nothing happens while the finger moves; the whole distance is judged once, when it lifts.
  if (gr.state() != GestureState::Ended) return;
  auto& pan = static_cast<PanGestureRecognizer&>(gr);
  double dx = pan.translationInView(this).x;
  auto row = swipeStartRow(gr);
  // A long enough move to the left opens the button, unless it is already open on that row. Any
  // move to the right closes it, however short.
  if (dx <= -kSwipeToDeleteDistance && row && row != deleteRow_) {
    hideDeleteConfirmation();
    showDeleteConfirmationForRowAtIndexPath(*row);
  } else if (dx > 0) {
    hideDeleteConfirmation();
  }
}

bool TableView::showDeleteConfirmationForRowAtIndexPath(const IndexPath& p) {
  if (!canSwipeToDelete(p)) return false;
  if (deleteRow_ == p) return true;
  hideDeleteConfirmation();
  deleteRow_ = p;
  // Pending layout runs first, so that a row in sight has its cell before it is looked up.
  layoutIfNeeded();
  if (auto cell = cellForRowAtIndexPath(p)) {
    // The table holds the cell and the cell holds this closure, so strong pointers would form a
    // cycle and keep both alive.
    std::weak_ptr<TableView> weakTable = std::static_pointer_cast<TableView>(shared_from_this());
    std::weak_ptr<TableViewCell> weakCell = cell;
    cell->showDeleteConfirmation([weakTable, weakCell] {
      auto table = weakTable.lock();
      auto c = weakCell.lock();
      if (!table || !c) return;
      // The row is looked up when the button is pressed, not captured, because the cell may stand
      // at another index path by then.
      auto at = table->indexPathForCell(*c);
      if (auto ds = table->dataSource(); ds && at)
        ds->commitEditingStyle(*table, TableViewCellEditingStyle::Delete, *at);
    });
    cell->layoutIfNeeded();
  }
  return true;
}

void TableView::hideDeleteConfirmation() {
  if (!deleteRow_) return;
  if (auto cell = cellForRowAtIndexPath(*deleteRow_)) cell->hideDeleteConfirmation();
  // Cleared even when the row has no visible cell, so deleteRow_ does not outlast the call.
  deleteRow_.reset();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  delegate_ = d;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  // Row, header and footer heights come from the delegate, so a new one makes the stored geometry
  // stale.
  invalidate();
}

void TableView::setStaticSections(std::vector<StaticTableSection> sections) {
  static_ = std::move(sections);
  reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(v);
  if (tableHeader_) addSubview(tableHeader_);
  // The view's height shifts everything below it, so all offsets have to be computed again.
  invalidate();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(v);
  if (tableFooter_) addSubview(tableFooter_);
  invalidate();
}

void TableView::invalidate() {
  // Only marked stale here. The next call of geometry() does the work, so several changes in a row
  // cost one computation.
  geometryValid_ = false;
  setNeedsLayout();
  setNeedsDisplay();
}

// The delegate's height wins if it is not negative, and 0 is a valid answer. Otherwise a section
// with a header view or title gets headerHeight_, and one without gets a gap in the grouped style
// (35 above the first section, 10 above later ones) or nothing in the plain style. Finding out may
// create the header view, which then stays in the cache.
double TableView::headerHeightFor(long section) const {
  // The callbacks take a table that is not const, though measuring is offered to const callers.
  auto* self = const_cast<TableView*>(this);
  auto d = delegate();
  double h = (d ? *d : staticDelegate()).heightForHeaderInSection(*self, section);
  if (h >= 0) return h;
  if (self->supplementaryView(section, true)) return headerHeight_;
  return style_ == TableViewStyle::Grouped ? (section == 0 ? 35 : 10) : 0;
}

double TableView::footerHeightFor(long section) const {
  auto* self = const_cast<TableView*>(this);
  auto d = delegate();
  double h = (d ? *d : staticDelegate()).heightForFooterInSection(*self, section);
  if (h >= 0) return h;
  if (self->supplementaryView(section, false)) return footerHeight_;
  return style_ == TableViewStyle::Grouped ? 10 : 0;
}

void TableView::computeGeometry() const {
  auto* self = const_cast<TableView*>(this);
  auto ds = dataSource();
  auto d = delegate();
  TableViewDataSource& source = ds ? *ds : staticSource();
  TableViewDelegate& del = d ? *d : staticDelegate();
  // Negative counts from a data source are treated as zero, here and for the rows below.
  long sections = std::max(0L, source.numberOfSectionsInTableView(*self));
  counts_.assign(sections, 0);
  geometry_.assign(sections, {});
  double y = tableHeader_ ? tableHeader_->frame().height() : 0;
  for (long s = 0; s < sections; ++s) {
    auto& g = geometry_[s];
    counts_[s] = std::max(0L, source.numberOfRowsInSection(*self, s));
    // Everything is stacked from y downwards. A first grouped section with a header of 35, two
    // rows of 44 and a footer of 10 has its rows at 35 and 79 and its bottom at 133, where the
    // next section begins.
    g.top = y;
    // Header views are asked for once per layout pass of the section.
    g.headerHeight = headerHeightFor(s);
    y += g.headerHeight;
    for (long r = 0; r < counts_[s]; ++r) {
      double h = del.heightForRowAtIndexPath(*self, {s, r});
      if (h < 0) h = rowHeight_;
      g.rowTops.push_back(y);
      g.rowHeights.push_back(h);
      y += h;
    }
    g.footerHeight = footerHeightFor(s);
    y += g.footerHeight;
    g.bottom = y;
  }
  if (tableFooter_) y += tableFooter_->frame().height();
  // Marked valid before the content size is set, so that a geometry() call made from there would
  // not start the computation again.
  geometryValid_ = true;
  self->setContentSize({self->bounds().width(), y});
}

const std::vector<TableView::SectionGeometry>& TableView::geometry() const {
  if (!geometryValid_) computeGeometry();
  return geometry_;
}

long TableView::numberOfSections() const { return static_cast<long>(geometry().size()); }

long TableView::numberOfRowsInSection(long section) const {
  // Called for its effect: it refreshes counts_ when the geometry is stale.
  geometry();
  return section >= 0 && section < static_cast<long>(counts_.size()) ? counts_[section] : 0;
}

bool TableView::isValidIndexPath(const IndexPath& p) const {
  // A bad section needs no test of its own, as its row count is 0 and no row is below that.
  return p.row >= 0 && p.row < numberOfRowsInSection(p.section);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const {
  if (!isValidIndexPath(p)) return {};
  auto& g = geometry()[p.section];
  return {0, g.rowTops[p.row], bounds().width(), g.rowHeights[p.row]};
}

Rect TableView::rectForSection(long s) const {
  if (s < 0 || s >= numberOfSections()) return {};
  auto& g = geometry()[s];
  return {0, g.top, bounds().width(), g.bottom - g.top};
}

Rect TableView::rectForHeaderInSection(long s) const {
  if (s < 0 || s >= numberOfSections()) return {};
  auto& g = geometry()[s];
  return {0, g.top, bounds().width(), g.headerHeight};
}

Rect TableView::rectForFooterInSection(long s) const {
  if (s < 0 || s >= numberOfSections()) return {};
  auto& g = geometry()[s];
  // Measured up from the section's bottom, because the footer is the last thing stacked in it.
  return {0, g.bottom - g.footerHeight, bounds().width(), g.footerHeight};
}

// Only y is looked at. Points on headers, footers and the table's own header or footer view give
// nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  auto& geo = geometry();
  for (long s = 0; s < static_cast<long>(geo.size()); ++s) {
    auto& g = geo[s];
    if (p.y < g.top || p.y >= g.bottom) continue;
    // A row owns its top edge but not its bottom one: with rows at 0 and 44, each 44 high, y = 44
    // belongs to the second only.
    for (long r = 0; r < static_cast<long>(g.rowTops.size()); ++r)
      if (p.y >= g.rowTops[r] && p.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{s, r};
  }
  return std::nullopt;
}

// --- Cells -------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  auto cell = pool_.dequeue(id);
  // A pooled cell still carries its last row's state, so it is reset before the caller fills it.
  if (cell) cell->prepareForReuse();
  return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id, const IndexPath&) {
  if (auto cell = dequeueReusableCellWithIdentifier(id)) return cell;
  auto cell = pool_.dequeueOrMake(id);
  // recycleCell files cells under their identifier; without this one the cell would go to the pool
  // under an empty name and not be found under id again.
  if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(id);
  return cell;
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& p) {
  auto ds = dataSource();
  auto cell = (ds ? *ds : staticSource()).cellForRowAtIndexPath(*this, p);
  // A data source without a cell for the row: an empty one, not a hole.
  if (!cell) cell = std::make_shared<TableViewCell>();
  return cell;
}

void TableView::recycleCell(const IndexPath& p) {
  auto it = visible_.find(p);
  if (it == visible_.end()) return;
  // This copy keeps the cell alive once its map entry is erased.
  auto cell = it->second;
  visible_.erase(it);
  cell->hideDeleteConfirmation();
  // An open delete button does not survive its row leaving the sight.
  if (deleteRow_ == p) deleteRow_.reset();
  cell->removeFromSuperview();
  // A static cell belongs to its row for good: never handed to another row.
  for (auto& section : static_)
    if (std::find(section.cells.begin(), section.cells.end(), cell) != section.cells.end()) return;
  pool_.enqueue(cell->reuseIdentifier(), cell);
}

void TableView::recycleAll() {
  // Iterates over a copy, because recycleCell erases from visible_.
  auto keys = visible_;
  for (auto& [p, cell] : keys) recycleCell(p);
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  // Emptying the caches makes the next pass ask for header and footer views and titles again.
  headers_.clear();
  footers_.clear();
}

// The delegate's view comes first, then a label made from the data source's title. The result is
// cached per section until recycleAll, but a missing view is not, so such a section is asked about
// again on each call.
std::shared_ptr<View> TableView::supplementaryView(long section, bool header) {
  auto& cache = header ? headers_ : footers_;
  if (auto it = cache.find(section); it != cache.end()) return it->second;
  auto d = delegate();
  std::shared_ptr<View> v;
  if (d) v = header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section);
  if (!v) {
    auto ds = dataSource();
    auto& source = ds ? *ds : staticSource();
    auto title =
        header ? source.titleForHeaderInSection(*this, section) : source.titleForFooterInSection(*this, section);
    if (!title) return nullptr;
    auto box = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    label->setText(*title);
    bool plain = style_ == TableViewStyle::Plain;
    label->setFont(plain && header ? Font::boldSystemFontOfSize(14) : Font::systemFontOfSize(13));
    label->setTextColor(plain ? Color::blackColor() : Color::white(0.43));
    label->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    box->setBackgroundColor(plain ? Color::rgba(0.97, 0.97, 0.97) : Color::clearColor());
    box->addSubview(label);
    // The tag is how layoutSubviews finds this label to set its frame.
    label->setTag(1);
    v = box;
  }
  cache[section] = v;
  return v;
}

std::shared_ptr<View> TableView::headerViewForSection(long s) const {
  auto it = headers_.find(s);
  return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(long s) const {
  auto it = footers_.find(s);
  return it == footers_.end() ? nullptr : it->second;
}

void TableView::layoutSubviews() {
  // Delegate and data source code runs during the layout, and this reference keeps the table alive
  // even if that code lets go of it.
  auto self = shared_from_this();
  auto& geo = geometry();
  Rect visible = bounds();
  double width = visible.width();
  if (tableHeader_) tableHeader_->setFrame({0, 0, width, tableHeader_->frame().height()});
  if (tableFooter_)
    tableFooter_->setFrame({0, geo.empty() ? (tableHeader_ ? tableHeader_->frame().height() : 0) : geo.back().bottom,
                            width, tableFooter_->frame().height()});
  // Rows that left the sight go to the pool first, so new rows can reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The path is copied and the iterator moved on first, as recycleCell erases the entry it
    // pointed to.
    auto p = it++->first;
    if (!isValidIndexPath(p) || !rectForRowAtIndexPath(p).intersects(visible)) recycleCell(p);
  }
  auto d = delegate();
  for (long s = 0; s < static_cast<long>(geo.size()); ++s) {
    auto& g = geo[s];
    for (int which = 0; which < 2; ++which) {
      bool header = which == 0;
      Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
      auto& cache = header ? headers_ : footers_;
      if (r.height() <= 0 || !r.intersects(visible)) {
        // Taken off the table but left in the cache, so scrolling back shows the same view without
        // asking for it again.
        if (auto it = cache.find(s); it != cache.end()) it->second->removeFromSuperview();
        continue;
      }
      if (auto v = supplementaryView(s, header)) {
        // Meant for the boxes built by supplementaryView, with the tagged label as their only
        // subview. The label gets 15 points of margin on each side.
        if (auto label = std::dynamic_pointer_cast<Label>(v->viewWithTag(1)); label && v->subviews().size() == 1)
          label->setFrame({15, 0, width - 30, r.height()});
        v->setFrame(r);
        if (v->superview().get() != this) addSubview(v);
      }
    }
    // Sections wholly out of sight are passed over without walking through their rows.
    if (g.bottom < visible.minY() || g.top > visible.maxY()) continue;
    for (long r = 0; r < static_cast<long>(g.rowTops.size()); ++r) {
      Rect rr{0, g.rowTops[r], width, g.rowHeights[r]};
      if (!rr.intersects(visible)) continue;
      IndexPath p{s, r};
      auto it = visible_.find(p);
      std::shared_ptr<TableViewCell> cell;
      if (it == visible_.end()) {
        cell = makeCell(p);
        // Stored before the delegate is told, so cellForRowAtIndexPath already finds the cell
        // inside willDisplayCell.
        visible_[p] = cell;
        // The state comes from selected_, because a cell may be new or last have shown another
        // row.
        cell->setSelected(selected_.count(p) > 0);
        if (d) d->willDisplayCell(*this, *cell, p);
      } else {
        cell = it->second;
      }
      cell->setFrame(rr);
      // A separator under every row but a grouped section's last.
      bool last = r + 1 == static_cast<long>(g.rowTops.size());
      if (separatorStyle_ == TableViewCellSeparatorStyle::None) cell->separatorColor_.reset();
      else cell->separatorColor_ = separatorColor_;
      // The last row of a grouped section gets its line across the full width, while other rows
      // keep the insets.
      const bool full = last && style_ == TableViewStyle::Grouped;
      cell->separatorInset_ = full ? 0 : separatorInset_.left;
      cell->separatorInsetRight_ = full ? 0 : separatorInset_.right;
      cell->setNeedsDisplay();
      // Put at the very back, so a new cell does not cover headers, footers or the index.
      if (cell->superview().get() != this) insertSubview(cell, 0);
    }
  }
  // Headers and footers float above the cells.
  for (auto& [s, v] : headers_)
    if (v->superview().get() == this) bringSubviewToFront(v);
  for (auto& [s, v] : footers_)
    if (v->superview().get() == this) bringSubviewToFront(v);
  // The index stays on the right edge of what is seen, above everything.
  if (indexView_) {
    // The bounds move with the scroll offset, so the frame is set again on every layout for the
    // index to stay in place on screen.
    const Rect seen = insetRect(bounds(), contentInset());
    indexView_->setFrame(
        {seen.maxX() - TableSectionIndexView::kWidth, seen.y(), TableSectionIndexView::kWidth, seen.height()});
    if (indexView_->superview().get() != this) addSubview(indexView_);
    bringSubviewToFront(indexView_);
  }
}

void TableView::drawRect(Canvas&, const Rect&) {}

// Finds cells in visible_ only: a valid row out of sight gives nullptr, and the data source is not
// asked.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& p) const {
  auto it = visible_.find(p);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  // Compares addresses, so only a cell now attached to a row of this table is found.
  for (auto& [p, c] : visible_)
    if (c.get() == &cell) return p;
  return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (auto& [p, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [p, c] : visible_) out.push_back(p);
  return out;
}

// --- Reloads -----------------------------------------------------------------

// --- Section index ---------------------------------------------------------------

TableSectionIndexView::TableSectionIndexView(std::function<void(long)> picked) : picked_(std::move(picked)) {
  setBackgroundColor(Color::clearColor());
}

void TableSectionIndexView::setTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  setNeedsDisplay();
}

double TableSectionIndexView::rowHeight() const {
  // Titles shrink to fit but do not grow past 16: 26 titles on a height of 520 get 16 each, on 260
  // they get 10.
  return titles_.empty() ? 0 : std::min(16.0, bounds().height() / static_cast<double>(titles_.size()));
}

std::optional<long> TableSectionIndexView::indexAtPoint(Point p) const {
  const double h = rowHeight();
  if (h <= 0) return std::nullopt;
  // The titles are centred as a block: 26 of 16 points on a height of 500 take 416 and start at
  // 42, so y = 60 falls on index 1.
  const double top = (bounds().height() - h * static_cast<double>(titles_.size())) / 2;
  // floor matters just above the block, where a plain cast would round -0.5 to 0 and pick the
  // first title.
  const long index = static_cast<long>(std::floor((p.y - top) / h));
  if (index < 0 || index >= static_cast<long>(titles_.size())) return std::nullopt;
  return index;
}

void TableSectionIndexView::drawRect(Canvas& canvas, const Rect&) {
  const double h = rowHeight();
  const double top = (bounds().height() - h * static_cast<double>(titles_.size())) / 2;
  TextStyle style;
  style.font = Font::boldSystemFontOfSize(11);
  style.color = Color::rgba(0, 122 / 255.0, 1);
  style.alignment = TextAlignment::Center;
  style.numberOfLines = 1;
  for (size_t i = 0; i < titles_.size(); ++i)
    canvas.drawText(titles_[i], {0, top + h * static_cast<double>(i) + (h - 13) / 2, kWidth, 14}, style);
}

void TableSectionIndexView::pick(const Touches& touches) {
  if (touches.empty()) return;
  auto index = indexAtPoint(touches.front()->locationInView(this));
  // Moving within one title reports it once. last_ also survives a move off the titles, so coming
  // back to the same one stays silent.
  if (!index || index == last_) return;
  last_ = index;
  if (picked_) picked_(*index);
}

void TableSectionIndexView::touchesBegan(const Touches& touches) {
  // A new touch starts afresh, so touching the title picked last reports it again.
  last_.reset();
  pick(touches);
}

void TableSectionIndexView::touchesMoved(const Touches& touches) { pick(touches); }

void TableView::updateSectionIndex() {
  auto d = dataSource();
  std::vector<std::string> titles = d ? d->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  if (titles.empty()) {
    if (indexView_) indexView_->removeFromSuperview();
    indexView_.reset();
    return;
  }
  if (!indexView_) {
    // The table owns the index view and the view owns this closure, so a strong pointer would keep
    // the table alive.
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    indexView_ = std::make_shared<TableSectionIndexView>([weak](long index) {
      if (auto self = weak.lock()) self->scrollToIndexTitle(index);
    });
  }
  indexView_->setTitles(std::move(titles));
  // layoutSubviews gives the view its frame and adds it to the table.
  setNeedsLayout();
}

void TableView::scrollToIndexTitle(long index) {
  auto d = dataSource();
  if (!d || !indexView_ || index < 0 || index >= static_cast<long>(indexView_->titles().size())) return;
  // The data source maps titles to sections, as there may be fewer titles than sections. Its
  // answer is checked before use.
  const long section = d->sectionForSectionIndexTitle(*this, indexView_->titles()[index], index);
  if (section < 0 || section >= numberOfSections()) return;
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // The section's top goes just below the inset: a section at 1000 under an inset of 64 needs the
  // offset 936. The clamp stops short for sections too near the end to reach the top.
  setContentOffset({contentOffset().x, std::clamp(rectForSection(section).y() - contentInset().top, lo.y, hi.y)},
                   false);
}

void TableView::reloadData() {
  // Both steps need the old cells and paths, so they come before the new counts are read.
  hideDeleteConfirmation();
  recycleAll();
  geometryValid_ = false;
  // Computed at once rather than at the next layout, because the selection check and the largest
  // offset below depend on the new rows.
  geometry();
  // Selected rows that no longer exist are forgotten.
  std::erase_if(selected_, [&](const IndexPath& p) { return !isValidIndexPath(p); });
  Point off = contentOffset(), hi = maximumContentOffset();
  // A shorter table could leave the view scrolled past its end; an offset still within reach is
  // kept.
  if (off.y > hi.y) setContentOffset({off.x, hi.y});
  updateSectionIndex();
  setNeedsLayout();
  setNeedsDisplay();
}

bool TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  // All paths are checked before anything changes, so a bad one leaves the table as it was.
  for (auto& p : paths)
    if (!isValidIndexPath(p)) return false;
  std::vector<long> before = counts_;
  geometryValid_ = false;
  geometry();
  // Reloading rows must not change how many there are. If the data source now gives other counts,
  // the old paths mean nothing, so everything is reloaded and the caller gets false.
  if (counts_ != before) {
    reloadData();
    return false;
  }
  // Dropping the cells is enough: the next layout finds these rows without one and asks the data
  // source again.
  for (auto& p : paths) recycleCell(p);
  setNeedsLayout();
  return true;
}

bool TableView::reloadSections(const std::vector<long>& sections, TableViewRowAnimation) {
  for (long s : sections)
    if (s < 0 || s >= numberOfSections()) return false;
  // The sections are only checked for range; the whole table is reloaded, not just the ones named.
  reloadData();
  return true;
}

// Reads the new counts from the data source and compares them with what the caller's change should
// give. Whatever the result, all cells are recycled and the new geometry stays, so cells are
// assigned to rows again at the next layout.
bool TableView::checkCounts(const std::vector<long>& expected) {
  hideDeleteConfirmation();
  geometryValid_ = false;
  geometry();
  bool ok = counts_ == expected;
  recycleAll();
  setNeedsLayout();
  return ok;
}

bool TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  geometry();
  // The counts from before the change. The data source must already hold the new rows when this is
  // called, since checkCounts asks it next.
  std::vector<long> expected = counts_;
  for (auto& p : paths) {
    if (p.section < 0 || p.section >= static_cast<long>(expected.size())) return false;
    ++expected[p.section];
  }
  // A second loop, because rows are numbered as they stand after the whole insert: adding rows 3
  // and 4 to a section of 3 is valid only against the final count of 5.
  for (auto& p : paths)
    if (p.row < 0 || p.row >= expected[p.section]) return false;
  // When the data source disagrees, the table follows it with a full reload and does not remap the
  // selection.
  if (!checkCounts(expected)) {
    reloadData();
    return false;
  }
  // Selected rows move down past the inserted ones.
  selected_ = pathsAfterInsertion(selected_, paths);
  return true;
}

bool TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  geometry();
  std::vector<long> expected = counts_;
  for (auto& p : paths)
    if (!isValidIndexPath(p)) return false;
  // Paths here use the numbering from before the deletion. A path given twice is subtracted twice,
  // so the counts do not match and the table is reloaded.
  for (auto& p : paths) --expected[p.section];
  if (!checkCounts(expected)) {
    reloadData();
    return false;
  }
  std::set<IndexPath> gone(paths.begin(), paths.end());
  selected_ = pathsAfterDeletion(selected_, gone);
  return true;
}

// --- Selection and scrolling ---------------------------------------------------

bool TableView::selectRowAtIndexPath(const IndexPath& p, bool animated, TableViewScrollPosition position) {
  if (!isValidIndexPath(p)) return false;
  if (!allowsMultiple_) {
    // A copy is walked, since deselecting erases from selected_. The delegate hears nothing of a
    // selection made from code; userSelectRowAtIndexPath is the way that tells it.
    for (auto q : std::set<IndexPath>(selected_))
      if (q != p) deselectRowAtIndexPath(q, false);
  }
  selected_.insert(p);
  if (auto cell = cellForRowAtIndexPath(p)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(p, position, animated);
  return true;
}

void TableView::deselectRowAtIndexPath(const IndexPath& p, bool animated) {
  if (!selected_.erase(p)) return;
  if (auto cell = cellForRowAtIndexPath(p)) cell->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // With several rows selected this is the first in index path order, not the one picked last.
  return *selected_.begin();
}

bool TableView::userSelectRowAtIndexPath(const IndexPath& tapped) {
  if (!allowsSelection_ || !isValidIndexPath(tapped)) return false;
  // Keeps the table alive through the delegate calls below, which may drop its last owner.
  auto self = shared_from_this();
  auto d = delegate();
  std::optional<IndexPath> p = tapped;
  // The delegate may refuse the tap with nullopt or send it to another row, so its answer is
  // validated again.
  if (d) p = d->willSelectRowAtIndexPath(*this, tapped);
  if (!p || !isValidIndexPath(*p)) return false;
  // With multiple selection, a tap on a selected row takes it out again, if the delegate agrees.
  if (allowsMultiple_ && selected_.count(*p)) {
    std::optional<IndexPath> q = *p;
    if (d) q = d->willDeselectRowAtIndexPath(*this, *p);
    if (!q || !selected_.count(*q)) return false;
    deselectRowAtIndexPath(*q, false);
    if (d) d->didDeselectRowAtIndexPath(*this, *q);
    return true;
  }
  if (!allowsMultiple_) {
    for (auto old : std::set<IndexPath>(selected_)) {
      if (old == *p) continue;
      std::optional<IndexPath> q = old;
      if (d) q = d->willDeselectRowAtIndexPath(*this, old);
      // A nullopt from the delegate leaves the old row selected. If it names another row, that one
      // is deselected instead, provided it is selected.
      if (!q || !selected_.count(*q)) continue;
      deselectRowAtIndexPath(*q, false);
      if (d) d->didDeselectRowAtIndexPath(*this, *q);
    }
  }
  // The old rows are gone by now, so the delegate hears of deselections before the new selection.
  // A tap on a row already selected gets here too and is reported again.
  selected_.insert(*p);
  if (auto cell = cellForRowAtIndexPath(*p)) cell->setSelected(true);
  if (d) d->didSelectRowAtIndexPath(*this, *p);
  return true;
}

bool TableView::scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated) {
  if (!isValidIndexPath(p)) return false;
  Rect r = rectForRowAtIndexPath(p);
  Rect visible = insetRect(bounds(), contentInset());
  double y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top: y = r.y() - contentInset().top; break;
    // Puts the row's middle at the middle of the area inside the insets: a middle of 1000, a
    // visible height of 400 and a top inset of 64 give the offset 1000 - 200 - 64 = 736.
    case TableViewScrollPosition::Middle: y = r.midY() - visible.height() / 2 - contentInset().top; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - visible.height() - contentInset().top; break;
    case TableViewScrollPosition::None:
      // Moves only as far as needed to uncover a cut-off row; a row fully in sight keeps the
      // offset.
      if (r.y() < visible.y()) y = r.y() - contentInset().top;
      else if (r.maxY() > visible.maxY()) y = r.maxY() - visible.height() - contentInset().top;
      break;
  }
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // The first and last rows may not reach the wanted place, as the offset stays within the scroll
  // limits.
  setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
  return true;
}

// --- Touches -------------------------------------------------------------------

void TableView::touchesBegan(const Touches& touches) {
  touched_.reset();
  // A tap anywhere else closes an open delete button and does nothing more.
  if (deleteRow_) {
    hideDeleteConfirmation();
    // touched_ stays empty, so lifting this finger selects nothing.
    return;
  }
  if (!allowsSelection_ || touches.empty()) return;
  auto p = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!p) return;
  touched_ = p;
  if (auto cell = cellForRowAtIndexPath(*p)) cell->setHighlighted(true);
}

void TableView::touchesMoved(const Touches&) {}

void TableView::touchesEnded(const Touches& touches) {
  if (!touched_) return;
  IndexPath p = *touched_;
  // Cleared before the selection runs, so delegate code called from there finds no touch pending.
  touched_.reset();
  if (auto cell = cellForRowAtIndexPath(p)) cell->setHighlighted(false);
  if (touches.empty()) return;
  auto now = indexPathForRowAtPoint(touches.front()->locationInView(this));
  // Lifting over another row, or over none, drops the tap. touchesMoved does nothing, so only the
  // places of touch and release count.
  if (now == p) userSelectRowAtIndexPath(p);
}

// A cancelled touch removes the highlight and selects nothing.
void TableView::touchesCancelled(const Touches&) {
  if (!touched_) return;
  if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
  touched_.reset();
}

}  // namespace kit
