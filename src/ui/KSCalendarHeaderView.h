#pragma once
// The strip above the calendar grid: a title between two arrow buttons and a
// row of column titles. Everything it shows comes from its data source; arrow
// taps go to its delegate. Both are held weakly.
#include <memory>
#include <string>
#include <vector>

#include "kit/views/gesture.h"
#include "kit/views/label.h"
#include "kit/views/view.h"
#include "ui/KSPolygonView.h"

class KSCalendarHeaderView;

class KSCalendarHeaderViewDataSource {
 public:
  virtual ~KSCalendarHeaderViewDataSource() = default;
  virtual std::string titleForHeader(KSCalendarHeaderView& header) = 0;
  virtual unsigned long numberOfColumnsForHeader(KSCalendarHeaderView& header) = 0;
  // The title of one column.
  virtual std::string header(KSCalendarHeaderView& header, long titleForColumnAtIndex) = 0;
  virtual bool headerShouldHighlightTitle(KSCalendarHeaderView& header) = 0;
  virtual bool headerShouldDisableForwardButton(KSCalendarHeaderView& header) = 0;
  virtual bool headerShouldDisableBackwardButton(KSCalendarHeaderView& header) = 0;
};

class KSCalendarHeaderViewDelegate {
 public:
  virtual ~KSCalendarHeaderViewDelegate() = default;
  virtual void forwardTapped() = 0;
  virtual void backwardTapped() = 0;
};

class KSCalendarHeaderView : public kit::View {
  struct Made {};

 public:
  // The title label, empty column lists and the tap recogniser for the arrows.
  static std::shared_ptr<KSCalendarHeaderView> initWithFrame(const kit::Rect& frame);
  // An empty header whose arrows sit `offset` points in from its edges.
  static std::shared_ptr<KSCalendarHeaderView> initWithSwitchButtonXOffset(double offset);
  KSCalendarHeaderView(Made, const kit::Rect& frame);

  std::shared_ptr<KSCalendarHeaderViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<KSCalendarHeaderViewDataSource> d) { dataSource_ = std::move(d); }
  std::shared_ptr<KSCalendarHeaderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KSCalendarHeaderViewDelegate> d) { delegate_ = std::move(d); }

  const std::shared_ptr<kit::TapGestureRecognizer>& tapGesture() const { return tapGesture_; }
  const std::shared_ptr<kit::Label>& monthTitle() const { return monthTitle_; }
  const std::vector<std::string>& columnTitles() const { return columnTitles_; }
  const std::vector<std::shared_ptr<kit::Label>>& columnLabels() const { return columnLabels_; }
  // The strip behind the column titles, made on first use from the frame.
  std::shared_ptr<kit::View> bgView();
  double switchButtonXoffset() const { return switchButtonXoffset_; }
  void setSwitchButtonXoffset(double d) { switchButtonXoffset_ = d; }
  const std::shared_ptr<KSPolygonView>& forwardButton() const { return forwardButton_; }
  const std::shared_ptr<KSPolygonView>& backwardButton() const { return backwardButton_; }
  unsigned long columnCount() const { return columnCount_; }
  double columnTitleHeight() const { return columnTitleHeight_; }

  // The data source's answers, NO without one.
  bool shouldHighlightTitle();
  bool shouldDisableForwardButton();
  bool shouldDisableBackwardButton();

  void forwardButtonTapped();
  void backwardButtonTapped();

  void willMoveToSuperview(kit::View* newSuperview) override;
  void layoutSubviews() override;

 private:
  void tapHandler(kit::GestureRecognizer& recognizer);
  std::shared_ptr<kit::Label> columnLabelWithTitle(const std::string& title) const;

  std::weak_ptr<KSCalendarHeaderViewDataSource> dataSource_;
  std::weak_ptr<KSCalendarHeaderViewDelegate> delegate_;
  std::shared_ptr<kit::TapGestureRecognizer> tapGesture_;
  std::shared_ptr<kit::Label> monthTitle_;
  std::vector<std::string> columnTitles_;
  std::vector<std::shared_ptr<kit::Label>> columnLabels_;
  std::shared_ptr<kit::View> bgView_;
  double switchButtonXoffset_ = 0;
  std::shared_ptr<KSPolygonView> forwardButton_;
  std::shared_ptr<KSPolygonView> backwardButton_;
  unsigned long columnCount_ = 0;
  double columnTitleHeight_ = 20;
};
