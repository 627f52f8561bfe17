#pragma once
// The history chart: one or more series of values drawn as animated lines
// with white dots over a row of dated x labels, under fixed y ticks with
// dashed grid lines. The plot scrolls sideways and shows five x labels per
// visible width; every point is a tap target (all of them in one view), and
// tapping one marks it with a dashed vertical indicator and reports the
// values of all series there.
// A square at the bottom left shows the year and "加载更多" and calls a block
// when tapped. After each drawing the newest point selects itself when the
// line animation ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/control.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/layer.h"
#include "kit/views/scroll_view.h"
#include "kit/views/view.h"

// One series (a line dictionary of the callers).
struct BrokenLineAttribute {
  kit::Color color;                // kBrokenLineColorKey: line and dot outline
  double width = 1;                // kBrokenLineWidthKey: its integer part is used
  std::vector<kit::Value> points;  // kBrokenLinePointsKey: numbers or numeric texts, oldest first
  double dotSize = 8;              // kBrokenLineDotSizeKey: dot diameter
};

// The tap target of one point: a square of 40 centred on it, tagged with
// its x position counted from the newest.
struct BrokenLineCalloutButton {
  kit::Rect frame;
  long tag = 0;
  kit::Point center() const { return frame.center(); }
};

// Every point's tap target in one view over the plot, instead of a button
// each: a year of daily values made hundreds of buttons to build and draw.
// It takes a touch only on a target; where targets overlap, the one added
// last is hit, as the topmost of stacked buttons would be. Touch up inside
// that target (with the usual slop) reports it.
class BrokenLineCalloutView : public kit::Control {
 public:
  using TapBlock = std::function<void(const BrokenLineCalloutButton& button)>;
  explicit BrokenLineCalloutView(const kit::Rect& frame);

  const std::vector<BrokenLineCalloutButton>& buttons() const { return buttons_; }
  void addButton(BrokenLineCalloutButton button) { buttons_.push_back(button); }
  void removeAllButtons() { buttons_.clear(); }
  void setTapBlock(TapBlock block) { tapBlock_ = std::move(block); }

  bool pointInside(kit::Point p) const override;
  void touchesBegan(const kit::Touches& touches) override;
  void touchesEnded(const kit::Touches& touches) override;

 private:
  const BrokenLineCalloutButton* buttonAt(kit::Point p) const;
  std::vector<BrokenLineCalloutButton> buttons_;
  std::optional<BrokenLineCalloutButton> touched_;
  TapBlock tapBlock_;
};

inline constexpr const char* kBrokenLineLayerName = "kBrokenLineLayerName";
inline constexpr const char* kDotLineLayerName = "kDotLineLayerName";
inline constexpr const char* kIndicatorLayerName = "kIndicatorLayerName";

class BrokenLineChart : public kit::View {
  struct Made {};

 public:
  // The selected values of every series (in series order) and their x
  // position counted from the oldest.
  using DidTappedOnPoint = std::function<void(const std::vector<kit::Value>& values, long index)>;
  using LoadMoreBlock = std::function<void()>;

  // The chart with its bottom bar.
  static std::shared_ptr<BrokenLineChart> initWithFrame(const kit::Rect& frame);
  BrokenLineChart(Made, const kit::Rect& frame);

  // Y tick texts from the top down, decreasing numbers ("300" ... "0").
  const std::vector<std::string>& coordinateYAxis() const { return coordinateYAxis_; }
  void setCoordinateYAxis(const std::vector<std::string>& texts);
  // One text per x position, oldest first, each beginning "yyyy-MM-dd".
  const std::vector<std::string>& coordinateXAxis() const { return coordinateXAxis_; }
  void setCoordinateXAxis(const std::vector<std::string>& texts);
  // Stored only; drawn at the next drawing.
  const std::vector<BrokenLineAttribute>& linesAttribute() const { return linesAttribute_; }
  void setLinesAttribute(std::vector<BrokenLineAttribute> lines) { linesAttribute_ = std::move(lines); }
  void setDidTappedOnPoint(DidTappedOnPoint block) { didTappedOnPoint_ = std::move(block); }
  void setLoadMoreBlock(LoadMoreBlock block) { loadMoreBlock_ = std::move(block); }

  // Clears the plot and draws every line, when there is something valid to
  // draw; optionally scrolled to the newest end.
  void startDrawShouldScrollToLastest(bool scrollToNewest);
  void setLoadMoreButtonTitleWithYear(const std::optional<std::string>& year);
  void cleanUpPaintBoard();

  // Parts, made on first use.
  std::shared_ptr<kit::View> yCoordinateAxisView();
  std::shared_ptr<kit::View> xCoordinateAxisView();
  std::shared_ptr<kit::ScrollView> contentScrollView();
  std::shared_ptr<kit::ShapeLayer> indicatorLineLayer();
  std::shared_ptr<kit::View> loadMoreView();
  const std::shared_ptr<kit::View>& graphicDrawView() const { return graphicDrawView_; }
  const std::shared_ptr<kit::View>& bottomBar() const { return bottomBar_; }
  // The tap targets, made at each drawing.
  std::shared_ptr<BrokenLineCalloutView> calloutView();
  const std::optional<BrokenLineCalloutButton>& newestButton() const { return newestButton_; }
  // Centre y of each y tick label, top to bottom.
  const std::vector<double>& yAxisValues() const { return yAxisValues_; }
  // The x labels from the newest position to the oldest.
  const std::vector<std::shared_ptr<kit::Label>>& xAxisLabels() const { return xAxisLabels_; }
  long lastButtonIndex() const { return lastButtonIndex_; }
  // The load-more text in the rich-text markup.
  const std::string& loadMoreText() const { return loadMoreText_; }

  // Where a value of x position `index` is drawn, in the plot view.
  kit::Point fetchCoordinateInGrapicViewWithOrignalPointsArray(const std::vector<kit::Value>& points, long index);

 private:
  bool canDraw() const;
  void drawBrokenLinesShouldScrollToLastest(bool scrollToNewest);
  void addCalloutButtonToPoint(kit::Point point, long tag);
  void callOutButtonDidAction(const BrokenLineCalloutButton& button);
  void addIndicatorLineForPoint(kit::Point point, bool animated);
  std::shared_ptr<kit::ImageView> drawDashLineFromPoint(kit::Point from, kit::Point to);
  void loadMoreButtonDidTouchUpInsideAction();
  void animationDidStop(bool finished);
  void buildPlotView();

  std::vector<std::string> coordinateYAxis_;
  std::vector<std::string> coordinateXAxis_;
  std::vector<BrokenLineAttribute> linesAttribute_;
  DidTappedOnPoint didTappedOnPoint_;
  LoadMoreBlock loadMoreBlock_;
  std::shared_ptr<kit::View> bottomBar_;
  std::shared_ptr<kit::View> yCoordinateAxisView_;
  std::shared_ptr<kit::View> xCoordinateAxisView_;
  std::shared_ptr<kit::ScrollView> contentScrollView_;
  std::shared_ptr<kit::View> graphicDrawView_;
  std::shared_ptr<kit::ShapeLayer> indicatorLineLayer_;
  std::shared_ptr<kit::View> loadMoreView_;
  std::shared_ptr<kit::Label> loadMoreYear_, loadMoreTitle_;
  std::shared_ptr<BrokenLineCalloutView> calloutView_;
  std::optional<BrokenLineCalloutButton> newestButton_;
  std::vector<std::shared_ptr<kit::ImageView>> gridLines_;
  std::vector<double> yAxisValues_;
  std::vector<std::shared_ptr<kit::Label>> xAxisLabels_;
  long lastButtonIndex_ = -1;
  std::string loadMoreText_;
};
