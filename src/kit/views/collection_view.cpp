/*
 * Shows a collection through views that exist only for the elements in sight. The data source's
 * counts feed the layout, the layout yields frames, and layoutSubviews() compares those in the
 * visible rect with visible_, recycling views that left and fetching views for newcomers.
 * layoutChanged() merely clears prepared_, and the next prepare() takes the counts and runs the
 * layout again. Selection is a set of index paths that outlives the cells showing it, so recycled
 * cells get it back and inserts and deletes shift it. Touches and selection calls work on those
 * same index paths.
 */
#include "kit/views/collection_view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "kit/runtime/run_loop.h"

namespace kit {

// --- Reusable views and cells --------------------------------------------------------

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
  // A recycled view may still carry the transform of its last use. It is cleared first so that the
  // frame is set on an untransformed view, and the new transform goes on afterwards.
  setTransform({});
  setFrame(a.frame);
  setTransform(a.transform);
  setAlpha(a.alpha);
  setHidden(a.hidden);
}

// The content view is only created here. No shared_ptr owns the cell while its constructor runs,
// so attach() adds the view later.
CollectionViewCell::CollectionViewCell(const Rect& frame)
    : CollectionReusableView(frame), contentView_(std::make_shared<View>(Rect{{}, frame.size})) {
  contentView_->setBackgroundColor(Color::clearColor());
  contentView_->setOpaque(false);
}

void CollectionViewCell::attach() {
  // Does nothing until a shared_ptr owns the cell. A content view asked for in a subclass
  // constructor is returned unattached, and a later contentView() or layoutSubviews() attaches it.
  if (contentView_->superview().get() == this || weak_from_this().expired()) return;
  addSubview(contentView_);
  // Index 0 puts the background beneath the content view, which was added just before.
  if (backgroundView_ && !backgroundView_->superview()) insertSubview(backgroundView_, 0);
}

const std::shared_ptr<View>& CollectionViewCell::contentView() {
  attach();
  return contentView_;
}

// A view set before the cell is owned is only remembered; attach() inserts it later.
void CollectionViewCell::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_ && !weak_from_this().expired()) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  showSelection();
}

void CollectionViewCell::setSelected(bool s) {
  selected_ = s;
  showSelection();
}

void CollectionViewCell::setHighlighted(bool h) {
  highlighted_ = h;
  showSelection();
}

// Clears the look of the previous item. layoutSubviews() sets the selected state for the new index
// path after the data source has returned the cell.
void CollectionViewCell::prepareForReuse() {
  setSelected(false);
  setHighlighted(false);
}

void CollectionViewCell::showSelection() {
  if (!selectedBackgroundView_ || weak_from_this().expired()) return;
  if (selected_ || highlighted_) {
    // The content view has to be a subview already, since the selection background is placed
    // relative to it: above the plain background and below the content.
    attach();
    insertSubviewBelow(selectedBackgroundView_, contentView_);
    selectedBackgroundView_->setFrame(bounds());
  } else {
    selectedBackgroundView_->removeFromSuperview();
  }
}

void CollectionViewCell::layoutSubviews() {
  attach();
  contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// --- Layouts -------------------------------------------------------------------

std::vector<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForElementsInRect(const Rect&) const {
  return {};
}

// The back pointer is null while the layout is not installed in a view, and the call then does
// nothing.
void CollectionViewLayout::invalidateLayout() {
  if (collectionView_) collectionView_->layoutChanged();
}

// An unknown kind gives null, for which viewFor() substitutes a plain view.
std::shared_ptr<CollectionReusableView> CollectionViewLayout::makeDecorationView(const std::string& kind) const {
  auto it = decorations_.find(kind);
  return it == decorations_.end() ? nullptr : it->second();
}

// Places sections one after another along the scrolling axis, with pos as the running edge. Items
// are first set down line by line at minimum spacing, then spread across the line, then centred on
// its thickness. Without a collection view the results stay empty.
void CollectionViewFlowLayout::prepareLayout() {
  items_.clear();
  supplementary_.clear();
  contentSize_ = {};
  CollectionView* cv = collectionView();
  if (!cv) return;
  // The flow methods are optional: a delegate of another type leaves this null and the layout's
  // own values apply.
  auto flow = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(cv->delegate());
  bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
  Size bounds = cv->bounds().size;
  EdgeInsets ci = cv->contentInset();
  // Along: the scrolling axis; across: the other one.
  double across = vertical ? bounds.width - ci.left - ci.right : bounds.height - ci.top - ci.bottom;
  auto along = [&](Size s) { return vertical ? s.height : s.width; };
  auto acrossOf = [&](Size s) { return vertical ? s.width : s.height; };
  // Turns an along and an across coordinate into a rect. Along 50 and across 10 become x 10, y 50
  // when vertical, and x 50, y 10 when horizontal.
  auto rect = [&](double a, double c, Size s) {
    return vertical ? Rect{c, a, s.width, s.height} : Rect{a, c, s.width, s.height};
  };

  double pos = 0;
  long sections = cv->numberOfSections();
  for (long s = 0; s < sections; ++s) {
    EdgeInsets inset = sectionInset_;
    double line = lineSpacing_, inter = interitemSpacing_;
    Size header = headerSize_, footer = footerSize_;
    if (flow) {
      // An absent inset, a negative spacing or a negative width keeps the layout's own value, so a
      // delegate can decline for single sections.
      if (auto e = flow->insetForSectionAtIndex(*cv, *this, s)) inset = *e;
      if (double v = flow->minimumLineSpacingForSectionAtIndex(*cv, *this, s); v >= 0) line = v;
      if (double v = flow->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s); v >= 0) inter = v;
      if (Size v = flow->referenceSizeForHeaderInSection(*cv, *this, s); v.width >= 0) header = v;
      if (Size v = flow->referenceSizeForFooterInSection(*cv, *this, s); v.width >= 0) footer = v;
    }
    double beforeA = vertical ? inset.top : inset.left, afterA = vertical ? inset.bottom : inset.right;
    double beforeC = vertical ? inset.left : inset.top, afterC = vertical ? inset.right : inset.bottom;
    // A header with no length along the scrolling axis is left out. Its frame spans the whole
    // cross extent, outside the section inset.
    if (along(header) > 0) {
      auto a = CollectionViewLayoutAttributes::forSupplementaryView(CollectionElementKindSectionHeader, {s, 0});
      a.frame = vertical ? Rect{0, pos, across, header.height} : Rect{pos, 0, header.width, across};
      a.zIndex = 10;
      supplementary_.push_back(a);
      pos += along(header);
    }
    pos += beforeA;
    std::vector<CollectionViewLayoutAttributes> section;
    double lineStart = pos, lineThickness = 0, c = beforeC;
    double room = across - beforeC - afterC;
    long n = cv->numberOfItemsInSection(s);
    // Each line's items are spread over the room as the platform does: the
    // leftover is shared between the items, a lone item is centred. A short
    // line of equal items keeps the columns of a full line, from the start,
    // so a grid's last row stands under the row above.
    size_t lineFirst = 0;
    // Spreads the items from lineFirst up to end. In a room of 320, items 75 wide with spacing 10
    // fit three to a line, so the leftover is 95 and the gap 47.5. A last line of two also reckons
    // with three, gets the same gap and keeps the columns.
    auto spreadLine = [&](size_t end) {
      // An empty section has no item to read the first size from.
      if (end <= lineFirst) return;
      double used = 0;
      bool equal = true;
      const double first = acrossOf(section[lineFirst].frame.size);
      for (size_t k = lineFirst; k < end; ++k) {
        used += acrossOf(section[k].frame.size);
        equal = equal && acrossOf(section[k].frame.size) == first;
      }
      const size_t count = end - lineFirst;
      size_t fits = count;
      // A line of n equal items takes n sizes and n - 1 spacings, hence the spacing added to both
      // room and size. The tiny term keeps an exact fit from being rounded down by one.
      if (equal && first > 0)
        fits = std::max(count, static_cast<size_t>(std::floor((room + inter) / (first + inter) + 1e-9)));
      if (fits > count && count > 1) used = first * static_cast<double>(fits);
      const double leftover = std::max(0.0, room - used);
      // A lone item is centred even where more would fit: one 100 wide in a room of 320 starts 110
      // in, unless the flag keeps it at the start.
      double at = beforeC + (count == 1 && !loneItemAtLineStart_ ? leftover / 2 : 0);
      // The lone item is handled apart because its divisor could be zero; otherwise the divisor is
      // at least 1.
      const double gap = count == 1 ? 0 : leftover / static_cast<double>((fits > count ? fits : count) - 1);
      for (size_t k = lineFirst; k < end; ++k) {
        Rect& f = section[k].frame;
        f = vertical ? Rect{at, f.y(), f.width(), f.height()} : Rect{f.x(), at, f.width(), f.height()};
        at += acrossOf(f.size) + gap;
      }
      lineFirst = end;
    };
    for (long i = 0; i < n; ++i) {
      Size size = itemSize_;
      if (flow) {
        Size v = flow->sizeForItemAtIndexPath(*cv, *this, {s, i});
        if (v.width >= 0 && v.height >= 0) size = v;
      }
      double need = acrossOf(size);
      // In a room of 320 with spacing 10, a third item 100 wide ends exactly at 320 and stays,
      // while a fourth wraps. The first test lets an item larger than the room stand at the start
      // of a line instead of leaving an empty line before it.
      if (c > beforeC && c + need > beforeC + room + 1e-9) {
        spreadLine(section.size());
        lineStart += lineThickness + line;
        lineThickness = 0;
        c = beforeC;
      }
      auto a = CollectionViewLayoutAttributes::forCell({s, i});
      // The cross position is provisional and spreadLine() replaces it; the line start is kept
      // until the centring below.
      a.frame = rect(lineStart, c, size);
      section.push_back(a);
      c += need + inter;
      lineThickness = std::max(lineThickness, along(size));
    }
    // The last line has no following item to close it.
    spreadLine(section.size());
    // Items of a line sit centred on the line's thickness (one pass for the
    // thicknesses: a library's grid holds thousands of items).
    const auto startOf = [&](const Rect& f) { return vertical ? f.y() : f.x(); };
    std::map<double, double> thickness;  // by line start
    for (auto& a : section) {
      // Using a double as key works because the items of a line were given the identical
      // lineStart, and no frame has been shifted yet.
      double& thick = thickness[startOf(a.frame)];
      thick = std::max(thick, along(a.frame.size));
    }
    for (auto& a : section) {
      double shift = (thickness[startOf(a.frame)] - along(a.frame.size)) / 2;
      a.frame = vertical ? a.frame.offsetBy(0, shift) : a.frame.offsetBy(shift, 0);
    }
    // Line spacing goes only between lines, not after the last. An empty section still takes up
    // its insets.
    pos = (n > 0 ? lineStart + lineThickness : pos) + afterA;
    // Empty sections are stored too, so the index into items_ stays the section number that
    // lookups by index path rely on.
    items_.push_back(std::move(section));
    if (along(footer) > 0) {
      auto a = CollectionViewLayoutAttributes::forSupplementaryView(CollectionElementKindSectionFooter, {s, 0});
      a.frame = vertical ? Rect{0, pos, across, footer.height} : Rect{pos, 0, footer.width, across};
      a.zIndex = 10;
      supplementary_.push_back(a);
      pos += along(footer);
    }
  }
  contentSize_ = vertical ? Size{across, pos} : Size{pos, across};
}

// Tests every item of every section, so the cost grows with the whole collection and not with what
// is in sight.
std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const Rect& r) const {
  std::vector<CollectionViewLayoutAttributes> out;
  for (auto& section : items_)
    for (auto& a : section)
      if (a.frame.intersects(r)) out.push_back(a);
  for (auto& a : supplementary_)
    if (a.frame.intersects(r)) out.push_back(a);
  return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const IndexPath& p) const {
  if (p.section < 0 || p.section >= static_cast<long>(items_.size())) return std::nullopt;
  auto& s = items_[p.section];
  if (p.row < 0 || p.row >= static_cast<long>(s.size())) return std::nullopt;
  return s[p.row];
}

// Only the section is compared, as there is at most one header and one footer per section.
std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const IndexPath& p) const {
  for (auto& a : supplementary_)
    if (a.kind == kind && a.indexPath.section == p.section) return a;
  return std::nullopt;
}

// --- Collection view -------------------------------------------------------------

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
  setBackgroundColor(Color::blackColor());
  setCollectionViewLayout(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>());
}

CollectionView::~CollectionView() {
  // A layout can outlive this view or have been given to another one, so its raw pointer is
  // cleared only if it still points here.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  if (!layout) return;
  // Detaching comes before attaching. If the same layout is passed again, the reverse order would
  // leave its back pointer null.
  if (layout_) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  layoutChanged();
}

// The delegate is also handed to the scroll view base, and the layout is redone because a flow
// delegate supplies sizes and spacings.
void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
  delegate_ = d;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  layoutChanged();
}

void CollectionView::registerCellMaker(const std::string& id, CellMaker maker) {
  cells_.registerMaker(id, std::move(maker));
}

void CollectionView::registerSupplementaryMaker(const std::string& kind, const std::string& id, CellMaker maker) {
  supplementary_[kind].registerMaker(id, std::move(maker));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& id,
                                                                                           const IndexPath&) {
  // Only a view taken from the pool is prepared for reuse; a newly made one is not. A maker that
  // returns something other than a cell leads to null.
  auto v = cells_.dequeue(id);
  if (v) v->prepareForReuse();
  else v = cells_.dequeueOrMake(id);
  auto cell = std::dynamic_pointer_cast<CollectionViewCell>(v);
  if (cell) cell->setReuseIdentifier(id);
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                               const std::string& id,
                                                                                               const IndexPath&) {
  auto& pool = supplementary_[kind];
  auto v = pool.dequeue(id);
  if (v) v->prepareForReuse();
  else v = pool.dequeueOrMake(id);
  // recycle() reads this identifier to put the view back into the pool it came from.
  if (v) v->setReuseIdentifier(id);
  return v;
}

void CollectionView::layoutChanged() {
  prepared_ = false;
  setNeedsLayout();
}

void CollectionView::prepare() const {
  if (prepared_) return;
  auto* self = const_cast<CollectionView*>(this);
  auto ds = dataSource();
  // Without a data source there are no sections, and negative counts are taken as 0.
  long sections = ds ? std::max(0L, ds->numberOfSectionsInCollectionView(*self)) : 0;
  counts_.assign(sections, 0);
  for (long s = 0; s < sections; ++s) counts_[s] = std::max(0L, ds->numberOfItemsInSection(*self, s));
  // Set before the layout runs, because prepareLayout() asks for the counts and would otherwise
  // come back into prepare() without end.
  prepared_ = true;
  layout_->prepareLayout();
  self->setContentSize(layout_->collectionViewContentSize());
}

long CollectionView::numberOfSections() const {
  if (!prepared_) {
    auto ds = dataSource();
    if (!ds) return 0;
    // Layouts ask while being prepared: answer from the counts taken first.
    prepare();
  }
  return static_cast<long>(counts_.size());
}

long CollectionView::numberOfItemsInSection(long section) const {
  // Called for its side effect of preparing the counts when there is a data source.
  numberOfSections();
  return section >= 0 && section < static_cast<long>(counts_.size()) ? counts_[section] : 0;
}

bool CollectionView::isValidIndexPath(const IndexPath& p) const {
  return p.row >= 0 && p.row < numberOfItemsInSection(p.section);
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(
    const IndexPath& p) const {
  prepare();
  if (!isValidIndexPath(p)) return std::nullopt;
  return layout_->layoutAttributesForItemAtIndexPath(p);
}

void CollectionView::recycle(const Key& key) {
  auto it = visible_.find(key);
  if (it == visible_.end()) return;
  // This reference keeps the view alive between leaving the map and entering a pool.
  auto v = it->second;
  visible_.erase(it);
  v->removeFromSuperview();
  auto category = static_cast<CollectionElementCategory>(std::get<0>(key));
  if (category == CollectionElementCategory::Cell) cells_.enqueue(v->reuseIdentifier(), v);
  else if (category == CollectionElementCategory::SupplementaryView)
    supplementary_[std::get<1>(key)].enqueue(v->reuseIdentifier(), v);
  else decorationPool_[std::get<1>(key)].push_back(v);
}

void CollectionView::recycleAll() {
  // A copy is walked because recycle() erases from visible_.
  auto keys = visible_;
  for (auto& [k, v] : keys) recycle(k);
}

// Cells and supplementary views come from the data source, decorations from the pool or the
// layout. A null result is replaced by an empty view, so layoutSubviews() can use what it gets
// without a check.
std::shared_ptr<CollectionReusableView> CollectionView::viewFor(const CollectionViewLayoutAttributes& a) {
  auto ds = dataSource();
  switch (a.category) {
    case CollectionElementCategory::Cell: {
      std::shared_ptr<CollectionReusableView> cell;
      if (ds) cell = ds->cellForItemAtIndexPath(*this, a.indexPath);
      return cell ? cell : std::make_shared<CollectionViewCell>();
    }
    case CollectionElementCategory::SupplementaryView: {
      std::shared_ptr<CollectionReusableView> v;
      if (ds) v = ds->viewForSupplementaryElementOfKind(*this, a.kind, a.indexPath);
      return v ? v : std::make_shared<CollectionReusableView>();
    }
    case CollectionElementCategory::DecorationView: {
      auto& pool = decorationPool_[a.kind];
      if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        v->prepareForReuse();
        return v;
      }
      auto v = layout_->makeDecorationView(a.kind);
      return v ? v : std::make_shared<CollectionReusableView>();
    }
  }
  return nullptr;
}

void CollectionView::layoutSubviews() {
  // Holds the view alive while data source and delegate callbacks run.
  auto self = shared_from_this();
  prepare();
  setContentSize(layout_->collectionViewContentSize());
  Rect visible = bounds();
  auto attrs = layout_->layoutAttributesForElementsInRect(visible);
  // Only elements that exist and are in sight stay.
  std::map<Key, CollectionViewLayoutAttributes> wanted;
  for (auto& a : attrs) {
    // A layout may still report an item the data source no longer has, and no cell must be
    // requested for it.
    if (a.category == CollectionElementCategory::Cell && !isValidIndexPath(a.indexPath)) continue;
    if (!a.frame.intersects(visible)) continue;
    wanted.emplace(Key{static_cast<int>(a.category), a.kind, a.indexPath}, a);
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The key is copied and the iterator moved on before recycle() erases the entry, since erasing
    // from a map invalidates only the erased iterator.
    auto k = it++->first;
    if (!wanted.count(k)) recycle(k);
  }
  auto d = delegate();
  std::vector<std::pair<long, std::shared_ptr<CollectionReusableView>>> stack;
  for (auto& [k, a] : wanted) {
    auto it = visible_.find(k);
    std::shared_ptr<CollectionReusableView> v;
    if (it == visible_.end()) {
      v = viewFor(a);
      // Stored before the delegate is told, so cellForItemAtIndexPath() already finds the cell
      // during that call.
      visible_[k] = v;
      if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(v)) {
        cell->setSelected(selected_.count(a.indexPath) > 0);
        if (d) d->willDisplayCell(*this, *cell, a.indexPath);
      }
    } else {
      v = it->second;
    }
    // Applied to kept views as well, because a new layout can move an element that stays in sight.
    v->applyLayoutAttributes(a);
    stack.emplace_back(a.zIndex, v);
  }
  // Stacked by z index (stable, so equal indexes keep the layout's order).
  std::stable_sort(stack.begin(), stack.end(), [](auto& x, auto& y) { return x.first < y.first; });
  // Going from the lowest index up and bringing each view to the front leaves the highest one on
  // top.
  for (auto& [z, v] : stack) {
    if (v->superview().get() == this) bringSubviewToFront(v);
    else addSubview(v);
  }
}

// Finds only items that have a live view; one scrolled out of sight gives null even if it is
// selected.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& p) const {
  auto it = visible_.find(Key{static_cast<int>(CollectionElementCategory::Cell), "", p});
  return it == visible_.end() ? nullptr : std::dynamic_pointer_cast<CollectionViewCell>(it->second);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (auto& [k, v] : visible_)
    if (v.get() == &cell) return std::get<2>(k);
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
  prepare();
  // The one-point square around the point only narrows the candidates; contains() decides, so a
  // neighbour that merely touches the square is not hit.
  for (auto& a : layout_->layoutAttributesForElementsInRect({p.x - 0.5, p.y - 0.5, 1, 1}))
    if (a.category == CollectionElementCategory::Cell && a.frame.contains(p) && isValidIndexPath(a.indexPath))
      return a.indexPath;
  return std::nullopt;
}

// The category is checked as well as the type, so a cell object used as a supplementary view is
// not counted.
std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
  std::vector<std::shared_ptr<CollectionViewCell>> out;
  for (auto& [k, v] : visible_)
    if (auto c = std::dynamic_pointer_cast<CollectionViewCell>(v);
        c && std::get<0>(k) == static_cast<int>(CollectionElementCategory::Cell))
      out.push_back(c);
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (auto& [k, v] : visible_)
    if (std::get<0>(k) == static_cast<int>(CollectionElementCategory::Cell)) out.push_back(std::get<2>(k));
  return out;
}

std::vector<std::shared_ptr<CollectionReusableView>> CollectionView::visibleSupplementaryViewsOfKind(
    const std::string& kind) const {
  std::vector<std::shared_ptr<CollectionReusableView>> out;
  for (auto& [k, v] : visible_)
    if (std::get<0>(k) == static_cast<int>(CollectionElementCategory::SupplementaryView) && std::get<1>(k) == kind)
      out.push_back(v);
  return out;
}

std::vector<std::shared_ptr<CollectionReusableView>> CollectionView::visibleDecorationViewsOfKind(
    const std::string& kind) const {
  std::vector<std::shared_ptr<CollectionReusableView>> out;
  for (auto& [k, v] : visible_)
    if (std::get<0>(k) == static_cast<int>(CollectionElementCategory::DecorationView) && std::get<1>(k) == kind)
      out.push_back(v);
  return out;
}

void CollectionView::reloadData() {
  recycleAll();
  layoutChanged();
  prepare();
  // Selected paths that still exist stay selected, whatever item now stands there; those beyond
  // the new counts are dropped.
  std::erase_if(selected_, [&](const IndexPath& p) { return !isValidIndexPath(p); });
}

// The updates are laid out before this returns, but the completion runs later on the main run
// loop. It receives false if the view is gone by then.
void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool finished)> completion) {
  if (updates) updates();
  layoutIfNeeded();
  if (!completion) return;
  std::weak_ptr<Object> weak = shared_from_this();
  dispatchMain([weak, completion = std::move(completion)] { completion(!weak.expired()); });
}

// All paths are checked before the first cell is recycled, so a false result leaves everything as
// it was. The next layout pass asks the data source for these cells again.
bool CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  for (auto& p : paths)
    if (!isValidIndexPath(p)) return false;
  for (auto& p : paths) recycle(Key{static_cast<int>(CollectionElementCategory::Cell), "", p});
  setNeedsLayout();
  return true;
}

// Reads the counts anew and compares them, so the data source must already reflect the change. A
// mismatch ends in a full reload and false.
bool CollectionView::checkCounts(const std::vector<long>& expected) {
  recycleAll();
  layoutChanged();
  prepare();
  if (counts_ == expected) return true;
  reloadData();
  return false;
}

bool CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  // If the view is already prepared, counts_ still holds the numbers from before the change, which
  // is where the expected counts start.
  prepare();
  std::vector<long> expected = counts_;
  for (auto& p : paths) {
    if (p.section < 0 || p.section >= static_cast<long>(expected.size())) return false;
    ++expected[p.section];
  }
  // Rows are checked against the enlarged counts. Adding rows 3 and 4 to a section of 3 gives 5,
  // so row 4 is valid though it did not exist before.
  for (auto& p : paths)
    if (p.row < 0 || p.row >= expected[p.section]) return false;
  if (!checkCounts(expected)) return false;
  // The selection is shifted only once the counts agree, so it follows its items to their new
  // rows.
  selected_ = pathsAfterInsertion(selected_, paths);
  return true;
}

bool CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  prepare();
  for (auto& p : paths)
    if (!isValidIndexPath(p)) return false;
  std::vector<long> expected = counts_;
  // The set folds duplicates: a path named twice lowers its section's count once.
  std::set<IndexPath> gone(paths.begin(), paths.end());
  for (auto& p : gone) --expected[p.section];
  if (!checkCounts(expected)) return false;
  selected_ = pathsAfterDeletion(selected_, gone);
  return true;
}

// Selecting from code sends no delegate messages, unlike userSelectItemAtIndexPath(). In single
// selection the others are cleared through a copy, because deselecting erases from selected_.
bool CollectionView::selectItemAtIndexPath(const IndexPath& p, bool animated, unsigned position) {
  if (!isValidIndexPath(p)) return false;
  if (!allowsMultiple_)
    for (auto q : std::set<IndexPath>(selected_))
      if (q != p) deselectItemAtIndexPath(q, false);
  selected_.insert(p);
  if (auto cell = cellForItemAtIndexPath(p)) cell->setSelected(true);
  if (position != ScrollPositionNone) scrollToItemAtIndexPath(p, position, animated);
  return true;
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& p, bool) {
  if (!selected_.erase(p)) return;
  if (auto cell = cellForItemAtIndexPath(p)) cell->setSelected(false);
}

// The path for a tap, with the delegate able to refuse. With multiple selection a tap on a
// selected item deselects it; with single selection it reports the selection again.
bool CollectionView::userSelectItemAtIndexPath(const IndexPath& p) {
  if (!allowsSelection_ || !isValidIndexPath(p)) return false;
  auto self = shared_from_this();
  auto d = delegate();
  if (allowsMultiple_ && selected_.count(p)) {
    if (d && !d->shouldDeselectItemAtIndexPath(*this, p)) return false;
    deselectItemAtIndexPath(p, false);
    if (d) d->didDeselectItemAtIndexPath(*this, p);
    return true;
  }
  if (d && !d->shouldSelectItemAtIndexPath(*this, p)) return false;
  if (!allowsMultiple_)
    for (auto q : std::set<IndexPath>(selected_)) {
      if (q == p) continue;
      deselectItemAtIndexPath(q, false);
      if (d) d->didDeselectItemAtIndexPath(*this, q);
    }
  selected_.insert(p);
  if (auto cell = cellForItemAtIndexPath(p)) cell->setSelected(true);
  if (d) d->didSelectItemAtIndexPath(*this, p);
  return true;
}

bool CollectionView::scrollToItemAtIndexPath(const IndexPath& p, unsigned position, bool animated) {
  auto a = layoutAttributesForItemAtIndexPath(p);
  if (!a) return false;
  Rect r = a->frame;
  Rect visible = insetRect(bounds(), contentInset());
  Point off = contentOffset();
  EdgeInsets ci = contentInset();
  // With a height of 400, a top inset of 20 and an item from 1000 to 1100, the offset becomes 980
  // for top, 840 for centred and 700 for bottom. If several flags of one axis are set, the first
  // tested wins.
  if (position & ScrollPositionTop) off.y = r.y() - ci.top;
  else if (position & ScrollPositionCenteredVertically) off.y = r.midY() - visible.height() / 2 - ci.top;
  else if (position & ScrollPositionBottom) off.y = r.maxY() - visible.height() - ci.top;
  if (position & ScrollPositionLeft) off.x = r.x() - ci.left;
  else if (position & ScrollPositionCenteredHorizontally) off.x = r.midX() - visible.width() / 2 - ci.left;
  else if (position & ScrollPositionRight) off.x = r.maxX() - visible.width() - ci.left;
  if (position == ScrollPositionNone) {
    scrollRectToVisible(r, animated);
    return true;
  }
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Clamping keeps items near either end from scrolling past the content; they then stop short of
  // the requested position.
  setContentOffset({std::clamp(off.x, lo.x, hi.x), std::clamp(off.y, lo.y, hi.y)}, animated);
  return true;
}

// Remembers the item under the first touch and highlights it; selection waits for touchesEnded().
void CollectionView::touchesBegan(const Touches& touches) {
  touched_.reset();
  if (!allowsSelection_ || touches.empty()) return;
  touched_ = indexPathForItemAtPoint(touches.front()->locationInView(this));
  if (touched_)
    if (auto cell = cellForItemAtIndexPath(*touched_)) cell->setHighlighted(true);
}

// Movement changes nothing, as the item under the finger is looked up again at the end.
void CollectionView::touchesMoved(const Touches&) {}

void CollectionView::touchesEnded(const Touches& touches) {
  if (!touched_) return;
  IndexPath p = *touched_;
  // Cleared before the delegate is called, so a touch started or ended from there meets no
  // leftover item.
  touched_.reset();
  if (auto cell = cellForItemAtIndexPath(p)) cell->setHighlighted(false);
  // Selects only if the finger lifts over the item it went down on; a point over no item compares
  // unequal.
  if (!touches.empty() && indexPathForItemAtPoint(touches.front()->locationInView(this)) == p)
    userSelectItemAtIndexPath(p);
}

// Takes the highlight away without selecting.
void CollectionView::touchesCancelled(const Touches&) {
  if (touched_)
    if (auto cell = cellForItemAtIndexPath(*touched_)) cell->setHighlighted(false);
  touched_.reset();
}

}  // namespace kit
