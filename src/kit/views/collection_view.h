/*
 * Splits a scrolling grid between three parts: a data source counts items and hands out their
 * views, a layout answers where each element goes as plain attribute values, and the collection
 * view holds the views and places them. Decoration views bypass the data source, because the
 * layout makes them from its own makers. Scrolling only marks the view as needing layout, so the
 * work of a new offset falls to the layout pass. The view owns its layout but holds the data
 * source and delegate weakly, so their owner must keep them alive.
 */
#pragma once
// A collection view: items in sections placed by a layout object (a flow
// layout, or a custom layout answering layout attributes), with reusable
// cells, supplementary views (headers, footers) and decoration views, all
// stacked by their z index. Index paths that do not exist are refused.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kit/views/index_path.h"
#include "kit/views/scroll_view.h"

namespace kit {

class CollectionView;
class CollectionViewLayout;

// Part of the key under which a placed view is kept, so a cell and a header with the same index
// path do not collide.
enum class CollectionElementCategory { Cell, SupplementaryView, DecorationView };
// Kinds travel as std::string and match by text, not by pointer, so a layout may also use strings
// of its own.
inline constexpr const char* CollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* CollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// A plain value with no link to a view: changing a copy moves nothing on screen until the
// attributes are applied to a view.
struct CollectionViewLayoutAttributes {
  IndexPath indexPath;
  CollectionElementCategory category = CollectionElementCategory::Cell;
  std::string kind;  // supplementary and decoration views
  Rect frame;
  double alpha = 1;
  long zIndex = 0;
  bool hidden = false;
  AffineTransform transform;

  static CollectionViewLayoutAttributes forCell(const IndexPath& p) {
    return make(p, CollectionElementCategory::Cell, "");
  }
  static CollectionViewLayoutAttributes forSupplementaryView(const std::string& kind, const IndexPath& p) {
    return make(p, CollectionElementCategory::SupplementaryView, kind);
  }
  static CollectionViewLayoutAttributes forDecorationView(const std::string& kind, const IndexPath& p) {
    return make(p, CollectionElementCategory::DecorationView, kind);
  }
  // The one place where the three factories meet. Only path, category and kind are set, so the
  // layout must still fill in the frame.
  static CollectionViewLayoutAttributes make(const IndexPath& p, CollectionElementCategory c, std::string kind) {
    CollectionViewLayoutAttributes a;
    a.indexPath = p;
    a.category = c;
    a.kind = std::move(kind);
    return a;
  }
  // Worked out from the frame on each call, so center and size cannot drift from it; to move an
  // element, change the frame.
  Point center() const { return frame.center(); }
  Size size() const { return frame.size; }
};

// Any view a collection view places: cells, headers, footers, decorations.
class CollectionReusableView : public View {
 public:
  explicit CollectionReusableView(const Rect& frame = {}) : View(frame) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
  // Does nothing here; a subclass that keeps state belonging to one item overrides it to drop that
  // state before the view serves another item.
  virtual void prepareForReuse() {}
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

 private:
  std::string reuseIdentifier_;
};

// Adds a content view, two optional backgrounds and the selected and highlighted flags to a
// reusable view.
class CollectionViewCell : public CollectionReusableView {
 public:
  explicit CollectionViewCell(const Rect& frame = {});
  // Holds the cell's own views (in the cell once the cell is owned).
  const std::shared_ptr<View>& contentView();
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> v);
  bool isSelected() const { return selected_; }
  // The flag is private, so an override has to call this version too, or isSelected() will not
  // follow. The same goes for setHighlighted.
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  // Kept apart from the constructor because weak_from_this() yields nothing until a shared_ptr
  // owns the cell, so a parent link that needs such a pointer cannot be made while the cell is
  // being constructed.
  void attach();
  void showSelection();
  std::shared_ptr<View> contentView_, backgroundView_, selectedBackgroundView_;
  bool selected_ = false, highlighted_ = false;
};

// Every method has a default, so a source that overrides nothing describes one section with no
// items. A source that reports items must also override cellForItemAtIndexPath, whose default has
// no cell to give.
class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual long numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  virtual long numberOfItemsInSection(CollectionView&, long) { return 0; }
  // An override normally gets its cell from dequeueReusableCellWithReuseIdentifier, which needs
  // the identifier registered first, since it answers nullptr otherwise.
  virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, const IndexPath&) {
    return nullptr;
  }
  virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView&, const std::string&,
                                                                                    const IndexPath&) {
    return nullptr;
  }
};

// Extends the scroll delegate, so one object can follow both scrolling and selection. The
// should-methods agree by default, so override them only to refuse.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
  virtual void didSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual bool shouldDeselectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
  virtual void didDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

// The base of layouts: told to prepare, answers the content size and the
// attributes of every element. Decoration views are registered on it.
class CollectionViewLayout : public Object {
 public:
  // Null until a collection view takes the layout, so a layout that may be asked earlier has to
  // check it.
  CollectionView* collectionView() const { return collectionView_; }
  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const { return {}; }
  virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const;
  // An empty optional means the layout has no such element. This base knows no elements, so a
  // custom layout overrides the queries for the categories it uses.
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath&) const {
    return std::nullopt;
  }
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string&, const IndexPath&) const {
    return std::nullopt;
  }
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string&, const IndexPath&) const {
    return std::nullopt;
  }
  // The flow layout's setters call this after each change; a custom layout should do the same when
  // one of its own settings changes.
  void invalidateLayout();

  using DecorationMaker = std::function<std::shared_ptr<CollectionReusableView>()>;
  void registerDecorationMaker(const std::string& kind, DecorationMaker maker) {
    // Registering a kind a second time replaces its earlier maker.
    decorations_[kind] = std::move(maker);
  }
  template <class V>
  void registerDecorationClass(const std::string& kind) {
    // V must derive from CollectionReusableView and have a constructor taking a Rect, or this does
    // not compile. The view starts with an empty frame because its place is known only from the
    // attributes.
    registerDecorationMaker(kind, [] { return std::make_shared<V>(Rect{}); });
  }
  std::shared_ptr<CollectionReusableView> makeDecorationView(const std::string& kind) const;

 private:
  friend class CollectionView;
  // Not owning: the view holds the layout by shared_ptr, and a shared_ptr back would keep both
  // alive for ever. It is valid only while the view lives.
  CollectionView* collectionView_ = nullptr;
  std::map<std::string, DecorationMaker> decorations_;
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

// Answers of a flow layout's delegate; a size below zero means "the layout's own".
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
 public:
  virtual Size sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, const IndexPath&) { return {-1, -1}; }
  // Insets may rightly be negative, so no number is free to mean "not given" and an empty optional
  // says it instead.
  virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, CollectionViewLayout&, long) {
    return std::nullopt;
  }
  // Zero is a real answer here: 0 asks for lines that touch, while -1 leaves the layout's own
  // spacing, which is 10 unless it was changed.
  virtual double minimumLineSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&, long) { return -1; }
  virtual double minimumInteritemSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&, long) { return -1; }
  virtual Size referenceSizeForHeaderInSection(CollectionView&, CollectionViewLayout&, long) { return {-1, -1}; }
  virtual Size referenceSizeForFooterInSection(CollectionView&, CollectionViewLayout&, long) { return {-1, -1}; }
};

// Items in lines: rows that fill across when scrolling vertically, columns
// when scrolling horizontally; a header before and a footer after each
// section; spacing between lines and items; section insets.
class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  CollectionViewScrollDirection scrollDirection() const { return direction_; }
  // Stores first and invalidates second, so whatever the invalidation sets off already reads the
  // new value. Neither this setter nor those below compare with the old value, so setting the same
  // value again invalidates too.
  void setScrollDirection(CollectionViewScrollDirection d) {
    direction_ = d;
    invalidateLayout();
  }
  Size itemSize() const { return itemSize_; }
  void setItemSize(Size s) {
    itemSize_ = s;
    invalidateLayout();
  }
  double minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(double s) {
    lineSpacing_ = s;
    invalidateLayout();
  }
  double minimumInteritemSpacing() const { return interitemSpacing_; }
  void setMinimumInteritemSpacing(double s) {
    interitemSpacing_ = s;
    invalidateLayout();
  }
  EdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(EdgeInsets e) {
    sectionInset_ = e;
    invalidateLayout();
  }
  Size headerReferenceSize() const { return headerSize_; }
  void setHeaderReferenceSize(Size s) {
    headerSize_ = s;
    invalidateLayout();
  }
  // A grid of tiles wants a lone last tile in the first column, not centred.
  bool loneItemAtLineStart() const { return loneItemAtLineStart_; }
  void setLoneItemAtLineStart(bool on) {
    loneItemAtLineStart_ = on;
    invalidateLayout();
  }
  Size footerReferenceSize() const { return footerSize_; }
  void setFooterReferenceSize(Size s) {
    footerSize_ = s;
    invalidateLayout();
  }

  // The pass that fills contentSize_, items_ and supplementary_. The queries below are const and
  // these fields are not mutable, so a query made before this has run finds both lists empty.
  void prepareLayout() override;
  Size collectionViewContentSize() const override { return contentSize_; }
  std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& p) const override;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, const IndexPath& p) const override;

 private:
  CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
  // With these defaults five items and the four gaps between them take 5 * 50 + 4 * 10 = 290, so
  // they fit across a width of 320; a sixth would need 350.
  Size itemSize_{50, 50};
  double lineSpacing_ = 10, interitemSpacing_ = 10;
  EdgeInsets sectionInset_;
  Size headerSize_, footerSize_;
  bool loneItemAtLineStart_ = false;
  Size contentSize_;
  // Nested by section and then item, as an index path is, whereas supplementary_ is one flat list
  // in which kind and path tell the entries apart.
  std::vector<std::vector<CollectionViewLayoutAttributes>> items_;
  std::vector<CollectionViewLayoutAttributes> supplementary_;
};

class CollectionView : public ScrollView {
 public:
  CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;

  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
  // The pointer is weak, so a source created in the call itself is gone as soon as the call ends.
  // The reload is needed because the counts held so far came from the previous source.
  void setDataSource(std::weak_ptr<CollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
  }
  // Null once the source is gone, so check the result; holding it keeps the source alive during
  // the calls made on it.
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  // A flow layout's delegate is passed here as well, since CollectionViewDelegateFlowLayout
  // derives from this type.
  void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
  bool allowsSelection() const { return allowsSelection_; }
  // Affects later selection only: items already in selected_ stay there.
  // setAllowsMultipleSelection likewise leaves a larger selection as it is.
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }

  using CellMaker = std::function<std::shared_ptr<CollectionReusableView>(const std::string& identifier)>;
  // The maker is given the identifier, so one maker can serve several identifiers.
  void registerCellMaker(const std::string& identifier, CellMaker maker);
  template <class Cell>
  void registerClass(const std::string& identifier) {
    // The maker type promises only a CollectionReusableView, but dequeuing a cell hands out a
    // CollectionViewCell, so Cell must derive from the latter.
    registerCellMaker(identifier, [](const std::string&) { return std::make_shared<Cell>(Rect{}); });
  }
  // Pools are kept per kind, so a header and a footer may share an identifier without getting each
  // other's views.
  void registerSupplementaryMaker(const std::string& kind, const std::string& identifier, CellMaker maker);
  template <class V>
  void registerSupplementaryClass(const std::string& kind, const std::string& identifier) {
    registerSupplementaryMaker(kind, identifier, [](const std::string&) { return std::make_shared<V>(Rect{}); });
  }
  // A pooled or newly made view; nullptr when nothing is registered.
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                             const IndexPath& indexPath);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                 const std::string& identifier,
                                                                                 const IndexPath& indexPath);

  long numberOfSections() const;
  long numberOfItemsInSection(long section) const;
  // Items count from zero within their section: with counts of 3 and 0, items 0 to 2 of section 0
  // exist and section 1 has none.
  bool isValidIndexPath(const IndexPath& p) const;

  void reloadData();
  bool reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  // The data source must already count the items after the change; when the
  // counts do not agree the view reloads everything and answers false.
  bool insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  // Change the model first: with 5 items in a section and two of them deleted, the data source
  // must already answer 3 when this is called.
  bool deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  // Runs the changes (insertions, deletions, reloads, scrolling) as one and
  // lays the items out again; the completion runs on a later turn of the
  // main queue, with finished true unless the view went away before it.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion);

  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& p) const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  // Supplementary and decoration views on screen now, by kind.
  std::vector<std::shared_ptr<CollectionReusableView>> visibleSupplementaryViewsOfKind(const std::string& kind) const;
  std::vector<std::shared_ptr<CollectionReusableView>> visibleDecorationViewsOfKind(const std::string& kind) const;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& p) const;

  // Bit flags, so one vertical and one horizontal position can be joined: Top | Left is 1 + 8 = 9.
  // The result of | is no longer a ScrollPosition, which is why the methods take a plain unsigned.
  enum ScrollPosition : unsigned {
    ScrollPositionNone = 0,
    ScrollPositionTop = 1 << 0,
    ScrollPositionCenteredVertically = 1 << 1,
    ScrollPositionBottom = 1 << 2,
    ScrollPositionLeft = 1 << 3,
    ScrollPositionCenteredHorizontally = 1 << 4,
    ScrollPositionRight = 1 << 5,
  };
  // Selection by code: no delegate calls.
  bool selectItemAtIndexPath(const IndexPath& p, bool animated, unsigned position = ScrollPositionNone);
  void deselectItemAtIndexPath(const IndexPath& p, bool animated);
  // A copy in index path order, not in the order of selection, so the caller may deselect items
  // while looping over it.
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  // A tap on an item as the user makes it (should-select, did-select).
  bool userSelectItemAtIndexPath(const IndexPath& p);

  // False, and no scrolling, for a path that does not exist.
  bool scrollToItemAtIndexPath(const IndexPath& p, unsigned position, bool animated);

  void layoutSubviews() override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;

 protected:
  // Marks rather than lays out at once, so several offset changes before the next layout pass cost
  // one pass.
  void contentOffsetDidChange() override { setNeedsLayout(); }

 private:
  // The friendship runs both ways: the view sets the layout's private back pointer, and the layout
  // can reach private members here such as layoutChanged.
  friend class CollectionViewLayout;
  using Key = std::tuple<int, std::string, IndexPath>;  // category, kind, path
  void layoutChanged();
  // Const so that const queries can bring the layout and the counts up to date first; this is why
  // prepared_ and counts_ are mutable.
  void prepare() const;
  void recycle(const Key& key);
  void recycleAll();
  std::shared_ptr<CollectionReusableView> viewFor(const CollectionViewLayoutAttributes& a);
  bool checkCounts(const std::vector<long>& expected);

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  bool allowsSelection_ = true, allowsMultiple_ = false;
  ReusePool<CollectionReusableView> cells_;
  std::map<std::string, ReusePool<CollectionReusableView>> supplementary_;  // by kind
  // Plain lists by kind rather than a ReusePool, because decoration views are registered by kind
  // alone and have no reuse identifier to tell them apart.
  std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> decorationPool_;
  // Holds at most one view per element, and holds it strongly. Ordering by category, then kind,
  // then path keeps views of one kind next to each other.
  std::map<Key, std::shared_ptr<CollectionReusableView>> visible_;
  // Stores paths instead of cells, so a selection does not depend on the item having a cell. A
  // path names a position, not a piece of data: after an insertion at item 0, what was item 4 is
  // item 5.
  std::set<IndexPath> selected_;
  std::optional<IndexPath> touched_;
  // Says whether the prepared layout and counts_ can still be used; counts_ has one entry per
  // section.
  mutable bool prepared_ = false;
  mutable std::vector<long> counts_;
};

using CollectionViewPtr = std::shared_ptr<CollectionView>;

}  // namespace kit
