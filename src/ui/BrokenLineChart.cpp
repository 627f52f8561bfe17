/*
 * Draws data series as broken lines with dots on a plot that scrolls sideways beside a fixed y
 * axis. The axis setters build the labels, and the label positions then serve as the scale that
 * turns values into points. Each drawing first clears the earlier one, checks that the data fit
 * the axes, then adds layers, tap targets and animations. When a line has finished growing, its
 * newest point is selected through the same path as a tap, which reports the values and moves the
 * indicator. Setting new y ticks blanks the year on the load-more square until new x texts are
 * set.
 */
#include "ui/BrokenLineChart.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "kit/graphics/canvas.h"
#include "kit/views/animation.h"
#include "kit/views/gesture.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/UIView+convenience.h"
#include "ui/base/NSString+Addition.h"
#include "ui/color/NSString+Color.h"

namespace {

constexpr double kBand = 50;  // bottom bar, x labels and y axis width
// The visible width is divided into this many label slots. Fewer labels are spread out over it,
// more make the plot wider than the viewport.
constexpr double kVisibleLabels = 5;
const char* const kStrokeEndKey = "strokeEnd";
const char* const kIndicatorAnimationKey = "layerStrokeAnimation";

kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

// A value of a series, numbers and numeric texts alike, in single precision.
float pointValue(const kit::Value& v) {
  if (v.is_number()) return static_cast<float>(v.get<double>());
  // Reads the leading number of the text; a text that does not start with one counts as 0, as does
  // any other kind of value below.
  if (v.is_string()) return std::strtof(v.get_ref<const std::string&>().c_str(), nullptr);
  return 0;
}

double tickValue(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Centred labels in the dark text colour, made by the common factory.
std::shared_ptr<kit::Label> makeLabel(const kit::Rect& frame, const std::string& text, const kit::Font& font) {
  return UIViewViewDraw::labelWithFrame(
      frame, text, font, kit::Color::blackColor(), false,
      [](const std::shared_ptr<kit::Label>& label) { label->setTextAlignment(kit::TextAlignment::Center); });
}

}  // namespace

// --- Tap targets -----------------------------------------------------------------

BrokenLineCalloutView::BrokenLineCalloutView(const kit::Rect& frame) : kit::Control(frame) {
  setBackgroundColor(kit::Color::clearColor());
}

const BrokenLineCalloutButton* BrokenLineCalloutView::buttonAt(kit::Point p) const {
  // Searches from the last button added, so where the squares of close points overlap, the one
  // added later wins.
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
    if (it->frame.contains(p)) return &*it;
  return nullptr;
}

// This view covers the whole plot, so it claims only points on a target and leaves other touches
// to the views beneath.
bool BrokenLineCalloutView::pointInside(kit::Point p) const { return buttonAt(p) != nullptr; }

void BrokenLineCalloutView::touchesBegan(const kit::Touches& touches) {
  touched_.reset();
  if (!touches.empty())
    if (auto* b = buttonAt(touches.front()->locationInView(this))) touched_ = *b;
  kit::Control::touchesBegan(touches);
}

void BrokenLineCalloutView::touchesEnded(const kit::Touches& touches) {
  // Read before the base class handles the end of the touch, since that may end the tracking.
  const bool wasTracking = isTracking();
  kit::Control::touchesEnded(touches);
  // Takes the button and clears the member in one step, so one press can fire at most once.
  auto button = std::exchange(touched_, std::nullopt);
  if (!wasTracking || !button || touches.empty()) return;
  const kit::Point p = touches.front()->locationInView(this);
  // The negative inset enlarges the square, so a finger that slid slightly off the target still
  // counts as a tap.
  if (button->frame.insetBy(-kTouchSlop, -kTouchSlop).contains(p) && tapBlock_) tapBlock_(*button);
}

// --- Creation ------------------------------------------------------------------

BrokenLineChart::BrokenLineChart(Made, const kit::Rect& frame) : kit::View(frame) {}

std::shared_ptr<BrokenLineChart> BrokenLineChart::initWithFrame(const kit::Rect& frame) {
  auto chart = std::make_shared<BrokenLineChart>(Made{}, frame);
  double W = frame.width(), H = frame.height();
  chart->bottomBar_ = std::make_shared<kit::View>(kit::Rect(0, H - kBand, W, kBand));
  chart->bottomBar_->setBackgroundColor(rgb(36, 173, 91));
  chart->addSubview(chart->bottomBar_);
  return chart;
}

// --- Axes ------------------------------------------------------------------------

void BrokenLineChart::setCoordinateYAxis(const std::vector<std::string>& texts) {
  // An unchanged list keeps the existing views and grid lines. Otherwise everything derived from
  // the ticks is dropped first, because the getter below builds only when the member is null.
  if (texts == coordinateYAxis_) return;
  coordinateYAxis_ = texts;
  if (yCoordinateAxisView_) yCoordinateAxisView_->removeFromSuperview();
  yCoordinateAxisView_.reset();
  // The grid lines of the earlier ticks go with them.
  for (auto& line : gridLines_) line->removeFromSuperview();
  gridLines_.clear();
  addSubview(yCoordinateAxisView());
  // The square lies over the left end of the bottom bar, so it has to be in front.
  auto square = loadMoreView();
  if (square->superview().get() == this) bringSubviewToFront(square);
  else addSubview(square);
  setLoadMoreButtonTitleWithYear(" ");
}

std::shared_ptr<kit::View> BrokenLineChart::yCoordinateAxisView() {
  if (yCoordinateAxisView_) return yCoordinateAxisView_;
  double W = bounds().width(), H = bounds().height();
  yCoordinateAxisView_ = std::make_shared<kit::View>(kit::Rect(0, 0, kBand, H - kBand));
  // Refilled together with the labels, so that there is one height per tick, in tick order.
  yAxisValues_.clear();
  if (coordinateYAxis_.empty()) return yCoordinateAxisView_;
  // With a height of 300 and 5 ticks, a step is (300 - 50 - 5) / 5 = 49. The first label starts at
  // 24.5 and the last ends at 245, which is 5 points above the bottom bar.
  double step = (H - kBand - 5) / static_cast<double>(coordinateYAxis_.size());
  for (size_t i = 0; i < coordinateYAxis_.size(); ++i) {
    double top = step * (static_cast<double>(i) + 0.5);
    auto label = makeLabel({0, top, kBand, step * 0.5}, coordinateYAxis_[i], kit::Font::systemFontOfSize(13));
    label->setNumberOfLines(1);
    // The axis view and the plot both start at the chart's top, so this height serves unchanged
    // for the grid line and for placing points.
    double centre = label->frame().midY();
    gridLines_.push_back(drawDashLineFromPoint({kBand, centre}, {W, centre}));
    yAxisValues_.push_back(centre);
    yCoordinateAxisView_->addSubview(label);
  }
  return yCoordinateAxisView_;
}

std::shared_ptr<kit::ImageView> BrokenLineChart::drawDashLineFromPoint(kit::Point from, kit::Point to) {
  // Meant for horizontal lines drawn left to right: the height is fixed at 2 and the end point's y
  // is not used.
  kit::Rect frame(from.x, from.y, to.x - from.x, 2);
  auto imageView = std::make_shared<kit::ImageView>(frame);
  imageView->setBackgroundColor(kit::Color::clearColor());
  addSubview(imageView);
  imageView->setImage(kit::Image::imageWithSize(frame.size, false, 0, [&](kit::Canvas& canvas) {
    kit::Path path;
    path.moveTo({0, 0});
    path.lineTo({frame.width(), 0});
    path.setLineCap(kit::LineCap::Round);
    path.setLineDash({5, 5}, 0);
    canvas.strokePath(path, rgb(185, 185, 185));
  }));
  return imageView;
}

void BrokenLineChart::setCoordinateXAxis(const std::vector<std::string>& texts) {
  if (texts == coordinateXAxis_) return;
  coordinateXAxis_ = texts;
  if (xCoordinateAxisView_) xCoordinateAxisView_->removeFromSuperview();
  xCoordinateAxisView_.reset();
  // With the plot already on screen, only the new axis is put in and the widths adjusted. The
  // first time, creating the scroll view builds the axis and the plot as well.
  if (contentScrollView_ && contentScrollView_->superview().get() == this) {
    graphicDrawView_->addSubview(xCoordinateAxisView());
    UIViewconvenience::setFrameWidth(*graphicDrawView_, std::max(UIViewconvenience::frameWidth(*contentScrollView_),
                                                                 UIViewconvenience::frameWidth(*xCoordinateAxisView_)));
    contentScrollView_->setContentSize(UIViewconvenience::frameSize(*graphicDrawView_));
    // A shorter list would leave the old offset past its end, over no points.
    kit::Point offset = contentScrollView_->contentOffset();
    double end = std::max(
        0.0, UIViewconvenience::frameWidth(*graphicDrawView_) - UIViewconvenience::frameWidth(*contentScrollView_));
    if (offset.x > end) contentScrollView_->setContentOffset({end, offset.y}, false);
  } else {
    addSubview(contentScrollView());
  }
  std::optional<std::string> year;
  // The texts are cut by position: "2016-08-12" gives the year "2016" here and the label "08-12"
  // on the axis. An empty list clears the year.
  if (!coordinateXAxis_.empty()) year = coordinateXAxis_.front().substr(0, 4);
  setLoadMoreButtonTitleWithYear(year);
}

std::shared_ptr<kit::View> BrokenLineChart::xCoordinateAxisView() {
  if (xCoordinateAxisView_) return xCoordinateAxisView_;
  double P = bounds().width() - kBand, H = bounds().height();
  xCoordinateAxisView_ = std::make_shared<kit::View>(kit::Rect(0, H - kBand, P, kBand));
  xCoordinateAxisView_->setBackgroundColor(kit::Color::clearColor());
  xAxisLabels_.clear();
  size_t n = coordinateXAxis_.size();
  double slot = P / kVisibleLabels, count = static_cast<double>(n);
  // Space left over when the labels do not fill the width. For a width of 300 a slot is 60, so 3
  // labels leave gaps of (300 - 180) / 4 = 30 and start at 30, 120 and 210.
  double gap = (P - slot * count) / (count + 1);
  // Runs from the last text to the first, so xAxisLabels_[0] belongs to the newest, rightmost
  // text. Looking up a point's label depends on this reversed order.
  for (size_t k = n; k-- > 0;) {
    double i = static_cast<double>(k);
    double x = n < kVisibleLabels ? gap * (i + 1) + slot * i : slot * i;
    const std::string& text = coordinateXAxis_[k];
    // Texts of five characters or fewer get an empty label but still take up their slot.
    auto label = makeLabel({x, 0, slot, kBand}, text.size() > 5 ? text.substr(5) : std::string(),
                           kit::Font::systemFontOfSize(15));
    xAxisLabels_.push_back(label);
    xCoordinateAxisView_->addSubview(label);
  }
  // From five labels on, the slots join without gaps and the view grows with them: 8 slots of 60
  // make 480, which is what makes the plot scroll.
  if (n >= kVisibleLabels) UIViewconvenience::setFrameWidth(*xCoordinateAxisView_, slot * count);
  return xCoordinateAxisView_;
}

std::shared_ptr<kit::ScrollView> BrokenLineChart::contentScrollView() {
  if (contentScrollView_) return contentScrollView_;
  double W = bounds().width(), H = bounds().height();
  contentScrollView_ = std::make_shared<kit::ScrollView>(kit::Rect(kBand, 0, W - kBand, H));
  contentScrollView_->setBackgroundColor(kit::Color::clearColor());
  contentScrollView_->setShowsHorizontalScrollIndicator(true);
  // Must come after the member is assigned, because buildPlotView reads the viewport's size from
  // it.
  buildPlotView();
  return contentScrollView_;
}

void BrokenLineChart::buildPlotView() {
  kit::Rect plot = contentScrollView_->bounds();
  plot.origin = {0, 0};
  auto xAxis = xCoordinateAxisView();
  // Never narrower than the viewport, so a few labels still fill the visible area.
  plot.size.width = std::max(plot.width(), xAxis->frame().width());
  graphicDrawView_ = std::make_shared<kit::View>(plot);
  graphicDrawView_->setBackgroundColor(kit::Color::clearColor());
  graphicDrawView_->addSubview(xAxis);
  contentScrollView_->addSubview(graphicDrawView_);
  contentScrollView_->setContentSize(plot.size);
}

// --- Load more -------------------------------------------------------------------

std::shared_ptr<kit::View> BrokenLineChart::loadMoreView() {
  if (loadMoreView_) return loadMoreView_;
  double H = bounds().height();
  loadMoreView_ = std::make_shared<kit::View>(kit::Rect(0, H - kBand, kBand, kBand));
  loadMoreView_->setBackgroundColor(rgb(55, 68, 83));
  // Two centred lines, 10 points apart: the year over "加载更多".
  kit::Font yearFont = kit::Font::systemFontOfSize(19), titleFont = kit::Font::systemFontOfSize(12);
  double total = yearFont.lineHeight() + 10 + titleFont.lineHeight();
  double top = (kBand - total) / 2;
  loadMoreYear_ = makeLabel({0, top, kBand, yearFont.lineHeight()}, "", yearFont);
  loadMoreYear_->setTextColor(NSStringColor::toColor("#F0AB4F"));
  loadMoreTitle_ =
      makeLabel({0, top + yearFont.lineHeight() + 10, kBand, titleFont.lineHeight()}, "加载更多", titleFont);
  loadMoreTitle_->setTextColor(NSStringColor::toColor("#FFFFFF"));
  loadMoreView_->addSubview(loadMoreYear_);
  loadMoreView_->addSubview(loadMoreTitle_);
  auto tap = std::make_shared<kit::TapGestureRecognizer>();
  // A weak reference, because the chart owns this view and through it the recognizer; a strong one
  // would keep the chart alive for good.
  std::weak_ptr<BrokenLineChart> weak = sharedAs<BrokenLineChart>();
  tap->addTarget(weak, [weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->loadMoreButtonDidTouchUpInsideAction();
  });
  loadMoreView_->addGestureRecognizer(tap);
  return loadMoreView_;
}

void BrokenLineChart::setLoadMoreButtonTitleWithYear(const std::optional<std::string>& year) {
  std::string text = year ? *year : std::string();
  loadMoreText_ = "<font size=19 color='#F0AB4F'>" + text + "</font>\n<font size=12 color='#FFFFFF'>加载更多</font>";
  // Makes sure the square and its labels exist before the year is written into one of them.
  loadMoreView();
  loadMoreYear_->setText(text);
}

void BrokenLineChart::loadMoreButtonDidTouchUpInsideAction() {
  if (loadMoreBlock_) loadMoreBlock_();
}

// --- Drawing ---------------------------------------------------------------------

kit::Point BrokenLineChart::fetchCoordinateInGrapicViewWithOrignalPointsArray(const std::vector<kit::Value>& points,
                                                                              long index) {
  size_t n = coordinateXAxis_.size();
  // Labels are stored newest first while points run oldest first, so the index is mirrored: of 8
  // points, index 0 uses label 7.
  const auto& label = xAxisLabels_[n - 1 - static_cast<size_t>(index)];
  // The label's centre is relative to the axis view and has to be converted into the plot, where
  // the lines are drawn.
  double x = label->superview()->convertPointToView(label->center(), graphicDrawView_.get()).x;
  double yTop = yAxisValues_.front(), yBottom = yAxisValues_.back();
  double vTop = tickValue(coordinateYAxis_.front()), vBottom = tickValue(coordinateYAxis_.back());
  // A straight scale through the first and last ticks; those between are not consulted. With ticks
  // 200 and 0 at heights 40 and 240, k is 200 / -200 = -1, so the value 150 lands at 40 + 50 = 90.
  // canDraw has to have passed, as it rules out empty ticks and a zero divisor.
  double k = (yBottom - yTop) / (vBottom - vTop);
  double v = pointValue(points[static_cast<size_t>(index)]);
  return {x, yTop + k * (v - vTop)};
}

bool BrokenLineChart::canDraw() const {
  if (coordinateXAxis_.empty() || coordinateYAxis_.empty() || linesAttribute_.empty()) return false;
  size_t n = coordinateXAxis_.size();
  // The first series must match the x texts exactly, since a tap's position is worked out from its
  // length. The other series may be longer; their surplus values are not drawn.
  if (linesAttribute_.front().points.size() != n) return false;
  // A series short of values would be read past its end, and equal end ticks
  // give no scale: neither can be drawn.
  for (auto& line : linesAttribute_)
    if (line.points.size() < n) return false;
  return tickValue(coordinateYAxis_.front()) != tickValue(coordinateYAxis_.back());
}

void BrokenLineChart::startDrawShouldScrollToLastest(bool scrollToNewest) {
  // Clears even when the new data cannot be drawn, so no lines of older data remain.
  cleanUpPaintBoard();
  if (canDraw()) drawBrokenLinesShouldScrollToLastest(scrollToNewest);
}

void BrokenLineChart::drawBrokenLinesShouldScrollToLastest(bool scrollToNewest) {
  // Also creates the plot view if it does not exist yet, so this comes before its first use.
  auto scroll = contentScrollView();
  double Pw = graphicDrawView_->frame().width(), Vw = scroll->frame().width();
  double start = 0;
  if (Pw - Vw > 0 && scrollToNewest) {
    scroll->setContentOffset({Pw - Vw, 0}, false);
    // Starts the growth near the left edge of what is visible. For a plot of 480 in a viewport of
    // 300 the offset is 180 and the start is 1 - 300 / 480 = 0.375, so no time is spent on the
    // part scrolled away.
    start = 1 - Vw / Pw;
  }
  // The targets stand over everything else in the plot.
  auto targets = calloutView();
  // Set on each drawing, because the plot's width changes with the number of x texts.
  targets->setFrame(graphicDrawView_->bounds());
  graphicDrawView_->addSubview(targets);
  auto plotLayer = graphicDrawView_->layer();
  auto indicator = indicatorLineLayer();
  // Added before the series' layers, so the lines and dots are drawn over the indicator.
  if (indicator->superlayer() != plotLayer) plotLayer->addSublayer(indicator);

  long n = static_cast<long>(coordinateXAxis_.size());
  std::weak_ptr<BrokenLineChart> weak = sharedAs<BrokenLineChart>();
  for (const auto& line : linesAttribute_) {
    // Drops the fraction: a width of 2.7 is drawn as 2.
    double width = std::trunc(line.width);
    auto lineLayer = std::make_shared<kit::ShapeLayer>();
    lineLayer->setName(kBrokenLineLayerName);
    lineLayer->setFrame(graphicDrawView_->bounds());
    lineLayer->setLineCap(kit::LineCap::Butt);
    lineLayer->setLineJoin(kit::LineJoin::Miter);
    lineLayer->setFillColor(std::nullopt);
    lineLayer->setBackgroundColor(kit::Color::clearColor());
    lineLayer->setStrokeColor(line.color);
    lineLayer->setLineWidth(width);

    auto dotLayer = std::make_shared<kit::ShapeLayer>();
    dotLayer->setName(kDotLineLayerName);
    dotLayer->setFrame(bounds());
    dotLayer->setLineCap(kit::LineCap::Round);
    dotLayer->setLineJoin(kit::LineJoin::Bevel);
    dotLayer->setBackgroundColor(kit::Color::clearColor());
    dotLayer->setFillColor(kit::Color::whiteColor());
    dotLayer->setStrokeColor(line.color);
    dotLayer->setLineWidth(width);

    kit::Path linePath, dotPath;
    double radius = line.dotSize / 2;
    for (long i = 0; i < n; ++i) {
      kit::Point p = fetchCoordinateInGrapicViewWithOrignalPointsArray(line.points, i);
      if (i == 0) linePath.moveTo(p);
      else linePath.lineTo(p);
      // Moves to where the arc begins, so that no stroke joins one dot to the next.
      dotPath.moveTo({p.x + radius, p.y});
      dotPath.addArc(p, radius, 0, 2 * std::numbers::pi, true);
      // Tags count back from the newest point, which has tag 0. Points of different series at the
      // same x share a tag.
      addCalloutButtonToPoint(p, n - 1 - i);
    }
    lineLayer->setPath(linePath);
    dotLayer->setPath(dotPath);

    auto grow = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, 0.5);
    grow->setFromValue(start);
    grow->setToValue(1.0);
    grow->setCurve(kit::AnimationCurve::EaseOut);
    // Each line reports its end, but only the first report selects the newest point; the others
    // find the same tag already selected and are ignored.
    grow->setCompletionBlock([weak](bool finished) {
      if (auto self = weak.lock()) self->animationDidStop(finished);
    });
    lineLayer->addAnimation(grow, kStrokeEndKey);
    plotLayer->addSublayer(lineLayer);

    auto dots = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, 0.5);
    dots->setFromValue(start);
    dots->setToValue(1.0);
    dots->setCurve(kit::AnimationCurve::Linear);
    dotLayer->addAnimation(dots, kStrokeEndKey);
    plotLayer->addSublayer(dotLayer);
  }
}

std::shared_ptr<BrokenLineCalloutView> BrokenLineChart::calloutView() {
  if (calloutView_) return calloutView_;
  calloutView_ = std::make_shared<BrokenLineCalloutView>(kit::Rect{});
  std::weak_ptr<BrokenLineChart> weak = sharedAs<BrokenLineChart>();
  calloutView_->setTapBlock([weak](const BrokenLineCalloutButton& button) {
    if (auto self = weak.lock()) self->callOutButtonDidAction(button);
  });
  return calloutView_;
}

void BrokenLineChart::addCalloutButtonToPoint(kit::Point point, long tag) {
  // The square is centred on the point, so the button's centre later gives back the x position for
  // the indicator.
  BrokenLineCalloutButton button{kit::Rect(point.x - 20, point.y - 20, 40, 40), tag};
  calloutView()->addButton(button);
  // With several series, the newest point of the one drawn last is kept.
  if (tag == 0) newestButton_ = button;
}

void BrokenLineChart::callOutButtonDidAction(const BrokenLineCalloutButton& button) {
  long tag = button.tag;
  // A repeated selection of the same position is ignored, whichever series was tapped, so the
  // handler is not told twice in a row.
  if (tag == lastButtonIndex_) return;
  lastButtonIndex_ = tag;
  // The series may have been replaced since the drawing: report only a
  // position every series still holds.
  long index = linesAttribute_.empty() ? -1 : static_cast<long>(linesAttribute_.front().points.size()) - 1 - tag;
  std::vector<kit::Value> values;
  for (auto& line : linesAttribute_)
    if (index >= 0 && static_cast<size_t>(index) < line.points.size())
      values.push_back(line.points[static_cast<size_t>(index)]);
  if (didTappedOnPoint_ && index >= 0 && values.size() == linesAttribute_.size()) didTappedOnPoint_(values, index);
  // The indicator moves even when no values could be reported.
  addIndicatorLineForPoint(button.center(), true);
}

std::shared_ptr<kit::ShapeLayer> BrokenLineChart::indicatorLineLayer() {
  if (indicatorLineLayer_) return indicatorLineLayer_;
  indicatorLineLayer_ = std::make_shared<kit::ShapeLayer>();
  indicatorLineLayer_->setName(kIndicatorLayerName);
  indicatorLineLayer_->setStrokeColor(rgb(36, 173, 91));
  indicatorLineLayer_->setFillColor(rgb(36, 173, 91));
  indicatorLineLayer_->setLineWidth(1);
  indicatorLineLayer_->setLineCap(kit::LineCap::Round);
  indicatorLineLayer_->setLineJoin(kit::LineJoin::Round);
  indicatorLineLayer_->setLineDashPattern({5, 5});
  return indicatorLineLayer_;
}

void BrokenLineChart::addIndicatorLineForPoint(kit::Point point, bool animated) {
  auto indicator = indicatorLineLayer();
  // The spring below stays on the layer after it ends, so the previous one is taken off before the
  // path changes.
  indicator->removeAnimationForKey(kIndicatorAnimationKey);
  kit::Path path;
  path.moveTo({point.x, 22});
  // Ends at the upper edge of the x labels.
  path.lineTo({point.x, graphicDrawView_->bounds().height() - kBand});
  indicator->setPath(path);
  if (!animated) return;
  auto spring = kit::SpringAnimation::make(kit::AnimatableProperty::StrokeEnd);
  spring->setFromValue(0.0);
  spring->setToValue(1.0);
  spring->setSpringBounciness(8);
  spring->setRemovedOnCompletion(false);
  indicator->addAnimation(spring, kIndicatorAnimationKey);
}

void BrokenLineChart::animationDidStop(bool finished) {
  // An animation that was cut short does not select anything.
  if (finished && newestButton_) callOutButtonDidAction(*newestButton_);
}

void BrokenLineChart::cleanUpPaintBoard() {
  if (calloutView_) calloutView_->removeAllButtons();
  // No tag is -1, so the first selection after a redraw goes through even at the position selected
  // before.
  lastButtonIndex_ = -1;
  if (indicatorLineLayer_) {
    indicatorLineLayer_->removeFromSuperlayer();
    indicatorLineLayer_->setPath(std::nullopt);
  }
  if (!graphicDrawView_) return;
  // Walks over a copy, because removing a layer changes the plot's own list during the loop.
  // Layers with other names are left in place.
  for (auto& layer : std::vector(graphicDrawView_->layer()->sublayers())) {
    if (layer->name() == kDotLineLayerName || layer->name() == kBrokenLineLayerName) {
      // A removed line stops growing; its stop does not select anything.
      layer->removeAllAnimations();
      layer->removeFromSuperlayer();
    }
  }
}
