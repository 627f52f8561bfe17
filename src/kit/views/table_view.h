#pragma once
// A table: sections of rows in a scroll view, plain or grouped, filled by a
// data source and steered by a delegate (heights, header and footer views,
// selection). Only the rows in sight have cells; a cell scrolled away goes
// to the pool of its reuse identifier. Index paths that do not exist are
// refused (false, nothing changes) rather than trusted.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/views/index_path.h"
#include "kit/views/scroll_view.h"
#include "kit/views/table_view_cell.h"

namespace kit {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// Default bodies answer from the table's static sections (none for a table
// filled in code), so a subclass overrides only what it changes.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long numberOfSectionsInTableView(TableView& table);
  virtual long numberOfRowsInSection(TableView& table, long section);
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath);
  virtual std::optional<std::string> titleForHeaderInSection(TableView& table, long section);
  virtual std::optional<std::string> titleForFooterInSection(TableView& table, long section);
  // Rows that may be edited offer their editing style (delete: by a swipe
  // to the left, which shows a delete button; its tap commits).
  virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
  virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
  // Titles of the index along the right edge (none: no index); a tap on one
  // scrolls to the section it names.
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  virtual long sectionForSectionIndexTitle(TableView&, const std::string&, long index) { return index; }
};

// The section index a table shows along its right edge.
class TableSectionIndexView : public View {
 public:
  static constexpr double kWidth = 20;
  explicit TableSectionIndexView(std::function<void(long index)> picked);
  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles);
  // The title under a point of this view, if any.
  std::optional<long> indexAtPoint(Point p) const;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;

 private:
  double rowHeight() const;
  void pick(const Touches& touches);
  std::vector<std::string> titles_;
  std::function<void(long)> picked_;
  std::optional<long> last_;
};

// A height below zero means "the table's own".
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual double heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath);
  virtual double heightForHeaderInSection(TableView&, long) { return -1; }
  virtual double heightForFooterInSection(TableView&, long) { return -1; }
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, long) { return nullptr; }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView&, long) { return nullptr; }
  virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
  // May redirect the selection, or refuse it with nullopt.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::Delete;
  }
};

// Cells of a table made from data (a storyboard's static table): every cell
// is kept for the table's life and handed out again as it is.
struct StaticTableSection {
  std::optional<std::string> headerTitle, footerTitle;
  std::vector<std::shared_ptr<TableViewCell>> cells;
  std::vector<double> rowHeights;  // per row; missing or below zero: the table's row height
};

class TableView : public ScrollView {
 public:
  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
  }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) {
    rowHeight_ = h;
    invalidate();
  }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) {
    headerHeight_ = h;
    invalidate();
  }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) {
    footerHeight_ = h;
    invalidate();
  }
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
  void setTableFooterView(std::shared_ptr<View> v);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    setNeedsDisplay();
  }
  // Where the separator lines start and end (only left and right are read);
  // a grouped section's last row has a full-width line.
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets e) {
    separatorInset_ = e;
    setNeedsLayout();
  }
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    setNeedsDisplay();
  }
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }

  // Static sections: the table's content when no data source says otherwise.
  void setStaticSections(std::vector<StaticTableSection> sections);
  const std::vector<StaticTableSection>& staticSections() const { return static_; }

  // Cell reuse. A maker registered for an identifier makes new cells.
  using CellMaker = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
  void registerCellMaker(const std::string& identifier, CellMaker maker) {
    pool_.registerMaker(identifier, std::move(maker));
  }
  template <class Cell>
  void registerClass(const std::string& identifier) {
    registerCellMaker(identifier, [](const std::string& id) {
      auto c = std::make_shared<Cell>(TableViewCellStyle::Default, id);
      return c;
    });
  }
  // A pooled cell, else nullptr.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // A pooled cell, else a new one from the registered maker (nullptr without one).
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                   const IndexPath& indexPath);

  long numberOfSections() const;
  long numberOfRowsInSection(long section) const;
  bool isValidIndexPath(const IndexPath& p) const;

  void reloadData();
  // False (and nothing reloaded) when a path does not exist.
  bool reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              TableViewRowAnimation animation = TableViewRowAnimation::None);
  bool reloadSections(const std::vector<long>& sections, TableViewRowAnimation animation = TableViewRowAnimation::None);
  // The data source must already count the rows after the change; when the
  // counts do not agree the table reloads everything and answers false.
  bool insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              TableViewRowAnimation animation = TableViewRowAnimation::None);
  bool deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                              TableViewRowAnimation animation = TableViewRowAnimation::None);

  // The cell shown for a row (nullptr when the row is out of sight).
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& p) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::shared_ptr<View> headerViewForSection(long section) const;
  std::shared_ptr<View> footerViewForSection(long section) const;

  Rect rectForRowAtIndexPath(const IndexPath& p) const;
  Rect rectForSection(long section) const;
  Rect rectForHeaderInSection(long section) const;
  Rect rectForFooterInSection(long section) const;

  // Selection by code: no delegate calls, as on the platform.
  bool selectRowAtIndexPath(const IndexPath& p, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& p, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  // A tap on a row as the user makes it: will-select, deselection of the
  // previous row, selection, did-select.
  bool userSelectRowAtIndexPath(const IndexPath& p);

  // Swipe to delete: the row whose delete button shows, if any. Showing it
  // is refused for a row that cannot be edited with the delete style; a
  // tap elsewhere in the table, a swipe back, a reload of the row or of the
  // table closes it.
  std::optional<IndexPath> deleteConfirmationRow() const { return deleteRow_; }
  bool showDeleteConfirmationForRowAtIndexPath(const IndexPath& p);
  void hideDeleteConfirmation();
  // Points a finger must travel to the left to open the delete button.
  static constexpr double kSwipeToDeleteDistance = 30;

  // False, and no scrolling, for a path that does not exist.
  bool scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated);
  // The index along the right edge; nullptr while the data source names no titles.
  const std::shared_ptr<TableSectionIndexView>& sectionIndexView() const { return indexView_; }

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;
  void didMoveToSuperview() override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  void contentOffsetDidChange() override { setNeedsLayout(); }

 private:
  struct SectionGeometry {
    double top = 0, headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops, rowHeights;
    double bottom = 0;
  };
  void invalidate();
  void computeGeometry() const;
  const std::vector<SectionGeometry>& geometry() const;
  void recycleCell(const IndexPath& p);
  void recycleAll();
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& p);
  std::shared_ptr<View> supplementaryView(long section, bool header);
  double headerHeightFor(long section) const;
  double footerHeightFor(long section) const;
  bool checkCounts(const std::vector<long>& before);
  bool canSwipeToDelete(const IndexPath& p);
  std::optional<IndexPath> swipeStartRow(GestureRecognizer& recognizer) const;
  void handleSwipe(GestureRecognizer& recognizer);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44, headerHeight_, footerHeight_;
  std::shared_ptr<View> tableHeader_, tableFooter_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::white(0.78);
  EdgeInsets separatorInset_{0, 15, 0, 0};
  std::shared_ptr<PanGestureRecognizer> swipe_;
  std::shared_ptr<TableSectionIndexView> indexView_;
  void updateSectionIndex();
  void scrollToIndexTitle(long index);
  std::optional<IndexPath> deleteRow_;
  bool allowsSelection_ = true, allowsMultiple_ = false;
  std::vector<StaticTableSection> static_;
  ReusePool<TableViewCell> pool_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<long, std::shared_ptr<View>> headers_, footers_;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> touched_;
  mutable std::vector<SectionGeometry> geometry_;
  mutable bool geometryValid_ = false;
  mutable std::vector<long> counts_;
};

using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace kit
