#pragma once
// A picker of spinning wheels: components of rows with titles or views from
// the delegate, one selected row per component. A drag on a wheel turns it
// by whole rows, a tap above or below the middle turns it to that row; the
// delegate hears of each selection the user makes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/views/view.h"

namespace kit {

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual long numberOfComponentsInPickerView(PickerView&) { return 0; }
  virtual long numberOfRowsInComponent(PickerView&, long) { return 0; }
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  // Below zero: the picker's own (an equal share of the width, a row of 32).
  virtual double widthForComponent(PickerView&, long) { return -1; }
  virtual double rowHeightForComponent(PickerView&, long) { return -1; }
  virtual std::optional<std::string> titleForRow(PickerView&, long, long) { return std::nullopt; }
  // A view for the row; `reusing` is the view shown before in that place, if any.
  virtual std::shared_ptr<View> viewForRow(PickerView&, long, long, std::shared_ptr<View> reusing) {
    (void)reusing;
    return nullptr;
  }
  virtual void didSelectRow(PickerView&, long row, long component) { (void)row, (void)component; }
};

class PickerView : public View {
 public:
  explicit PickerView(const Rect& frame = {});
  ~PickerView() override;

  void setDataSource(std::weak_ptr<PickerViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadAllComponents();
  }
  void setDelegate(std::weak_ptr<PickerViewDelegate> d) {
    delegate_ = std::move(d);
    reloadAllComponents();
  }
  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
  void setShowsSelectionIndicator(bool s) {
    showsSelectionIndicator_ = s;
    setNeedsDisplay();
  }

  long numberOfComponents() const;
  long numberOfRowsInComponent(long component) const;
  Size rowSizeForComponent(long component) const;
  void reloadAllComponents();
  // -1 when the component has no rows or does not exist.
  long selectedRowInComponent(long component) const;
  // By code: no delegate call. Rows out of range are refused (false).
  bool selectRow(long row, long component, bool animated = false);
  // The view shown for a row now (nullptr when it is out of sight).
  std::shared_ptr<View> viewForRow(long row, long component) const;
  // The user turns a wheel to a row: as a finished drag, with the delegate told.
  bool userSelectRow(long row, long component);
  // A mouse wheel over the picker turns the wheel under `p` (in the picker's
  // coordinates) by `rows` (positive: on to later rows), as the user would;
  // false when there is no wheel there or it is at its end already.
  bool turnWheelAt(Point p, long rows);

  Size sizeThatFits(Size) const override { return {320, 216}; }
  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;

 private:
  Rect componentRect(long component) const;
  long componentAt(Point p) const;
  void sync() const;

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  bool showsSelectionIndicator_ = true;
  mutable std::vector<long> rows_;                                // rows per component
  mutable std::vector<long> selected_;                            // selected row per component
  std::map<std::pair<long, long>, std::shared_ptr<View>> shown_;  // (component, row)
  long touchComponent_ = -1;
  Point touchStart_;
  bool dragged_ = false;
};

using PickerViewPtr = std::shared_ptr<PickerView>;

}  // namespace kit
