/*
 * Draws the blood-pressure chart in two steps: setUp places the axis numbers once as labels, and
 * drawRect then paints the grade areas with those labels' centres as their edges. The labels and
 * the reading's dot go through convertToTrulyDrawPointWithBloodValue, so numbers, areas and dot
 * share one scale. Names, colours and limits come from the grades tables, put in order by
 * kChartOrder and paired by index while drawing, so a change of order or count in one place has to
 * be followed in the others.
 */
#include "measurement/BloodPressureIndicateView.h"

#include <algorithm>
#include <cfloat>
#include <iterator>

#include "kit/graphics/path.h"
#include "kit/views/animation.h"
#include "measurement/KSCheckScreenSupport.h"

namespace {

constexpr double kPressureBoardInset = 25;
constexpr double kBoardShift = 5;
constexpr double kLabelGap = 3;
constexpr double kTickLength = 5;
constexpr double kDotSide = 10;

using KSCheckScreen::rgb;

// The grades as the chart lists them: the areas from the whole board in,
// then the isolated systolic one painted over them.
constexpr size_t kChartOrder[] = {grades::kGrade3, grades::kGrade2, grades::kGrade1,          grades::kHighNormal,
                                  grades::kIdeal,  grades::kLow,    grades::kIsolatedSystolic};

}  // namespace

std::shared_ptr<BloodPressureIndicateView> BloodPressureIndicateView::initWithFrame(const kit::Rect& frame) {
  auto view = std::make_shared<BloodPressureIndicateView>(frame);
  view->setUp();
  return view;
}

BloodPressureIndicateView::BloodPressureIndicateView(const kit::Rect& frame) : kit::View(frame) {}

// The axis labels must exist before unitIndicatorLayer is first asked for: it reads their centres
// once and keeps the path, so an earlier call would leave it without ticks.
void BloodPressureIndicateView::setUp() {
  addSubview(mainBoardView());
  setClipsToBounds(true);
  setBackgroundColor(kit::Color::whiteColor());
  drawYCoordinates();
  drawXCoordinates();
  layer()->addSublayer(unitIndicatorLayer());
}

const std::vector<std::string>& BloodPressureIndicateView::levelTexts() const {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> list;
    for (size_t grade : kChartOrder) list.emplace_back(grades::kBloodPressure[grade].name);
    return list;
  }();
  return texts;
}

// Stops one short of kChartOrder: indexes 0 to 5 match levelTexts, and drawRect takes the isolated
// systolic colour straight from the table.
const std::vector<kit::Color>& BloodPressureIndicateView::fillColors() const {
  static const std::vector<kit::Color> colors = [] {
    std::vector<kit::Color> list;
    for (size_t i = 0; i + 1 < std::size(kChartOrder); ++i)
      list.push_back(rgb(grades::kBloodPressure[kChartOrder[i]].colour));
    return list;
  }();
  return colors;
}

const std::vector<int>& BloodPressureIndicateView::yDirectionCoordinates() const {
  static const std::vector<int> marks(grades::kDiastolicLimits.begin(), grades::kDiastolicLimits.end());
  return marks;
}

const std::vector<int>& BloodPressureIndicateView::xDirectionCoordinates() const {
  static const std::vector<int> marks(grades::kSystolicLimits.begin(), grades::kSystolicLimits.end());
  return marks;
}

// Worked out once from the bounds and kept; the rest of the chart is measured from this frame. In
// a view 320 pt wide the board starts at 25 + 5 = 30 and is 270 wide, which leaves 30 pt on the
// left for the numbers and 20 pt on the right.
const std::shared_ptr<kit::View>& BloodPressureIndicateView::mainBoardView() {
  if (!mainBoardView_) {
    const kit::Rect board = bounds().insetBy(kPressureBoardInset, kPressureBoardInset).offsetBy(kBoardShift, 0);
    mainBoardView_ = std::make_shared<kit::View>(board);
  }
  return mainBoardView_;
}

const std::shared_ptr<kit::Label>& BloodPressureIndicateView::valueLabel() {
  if (!valueLabel_) {
    valueLabel_ = std::make_shared<kit::Label>(kit::Rect{0, 0, kDotSide, kDotSide});
    valueLabel_->setClipsToBounds(true);
    valueLabel_->layer()->setCornerRadius(kDotSide / 2);
    valueLabel_->setBackgroundColor(rgb(221, 68, 228));
  }
  return valueLabel_;
}

const std::shared_ptr<kit::ShapeLayer>& BloodPressureIndicateView::unitIndicatorLayer() {
  if (!unitIndicatorLayer_) {
    auto layer = std::make_shared<kit::ShapeLayer>();
    layer->setFrame(bounds());
    const double bottom = mainBoardView()->frame().maxY();
    kit::Path path;
    // Ticks stand at the marks of index 3 and 4, right of the isolated systolic area's left edge
    // (index 2), where that area covers the lower ends of the grade edges.
    for (size_t i = 3; i < 5 && i < xCoordinatelabels_.size(); ++i) {
      const double x = xCoordinatelabels_[i]->center().x;
      path.moveTo({x, bottom});
      path.lineTo({x, bottom - kTickLength});
    }
    layer->setPath(path);
    layer->setFillColor(std::nullopt);
    layer->setStrokeColor(kit::Color::blackColor());
    layer->setStrokeEnd(1);
    layer->setLineWidth(1);
    layer->setLineCap(kit::LineCap::Round);
    layer->setLineJoin(kit::LineJoin::Round);
    unitIndicatorLayer_ = layer;
  }
  return unitIndicatorLayer_;
}

// Linear on both axes, with y turned round because view coordinates grow downwards. On a board at
// x 30 and 270 wide, systolic 125 gives 30 + 65 * 270 / 130 = 165; diastolic 80 falls at half the
// height, 120 at the top edge.
kit::Point BloodPressureIndicateView::convertToTrulyDrawPointWithBloodValue(kit::Point value) {
  const kit::Rect board = mainBoardView()->frame();
  return {board.minX() + (value.x - kSystolicLow) * board.width() / (kSystolicHigh - kSystolicLow),
          board.minY() + (kDiastolicHigh - value.y) * board.height() / (kDiastolicHigh - kDiastolicLow)};
}

std::shared_ptr<kit::Label> BloodPressureIndicateView::coordinateLabelWithText(const std::string& text) {
  auto label = std::make_shared<kit::Label>();
  label->setFont(kit::Font::systemFontOfSize(15));
  label->setTextColor(kit::Color::blackColor());
  label->setBackgroundColor(kit::Color::clearColor());
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setNumberOfLines(0);
  label->setText(text);
  // Comes after the font and text, because the callers place the label by the size this gives it.
  label->sizeToFit();
  return label;
}

void BloodPressureIndicateView::drawYCoordinates() {
  const double left = mainBoardView()->frame().minX();
  for (int mark : yDirectionCoordinates()) {
    auto label = coordinateLabelWithText(std::to_string(mark));
    const kit::Size size = label->frame().size;
    // The systolic value is a filler, as y alone is used. The label is centred on that y, and
    // drawRect later reads the centre as the top of an area.
    const double y = convertToTrulyDrawPointWithBloodValue({kSystolicLow, double(mark)}).y;
    label->setFrame({left - kLabelGap - size.width, y - size.height / 2, size.width, size.height});
    addSubview(label);
    yCoordinatelabels_.push_back(label);
  }
}

void BloodPressureIndicateView::drawXCoordinates() {
  const double bottom = mainBoardView()->frame().maxY();
  for (int mark : xDirectionCoordinates()) {
    auto label = coordinateLabelWithText(std::to_string(mark));
    const kit::Size size = label->frame().size;
    // The label's centre lands on this x, which drawRect takes as an area's right edge and
    // unitIndicatorLayer as a tick's place.
    const double x = convertToTrulyDrawPointWithBloodValue({double(mark), kDiastolicLow}).x;
    label->setFrame({x - size.width / 2, bottom + kLabelGap, size.width, size.height});
    addSubview(label);
    xCoordinatelabels_.push_back(label);
  }
}

void BloodPressureIndicateView::drawRectangleWithFrame(kit::Canvas& canvas, const kit::Rect& frame,
                                                       const kit::Color& color) {
  // Corners lower-left, upper-left, upper-right, lower-right; filled only
  // (the line width is 0 while painting).
  canvas.fillPath(kit::Path::polygon({{frame.minX(), frame.maxY()},
                                      {frame.minX(), frame.minY()},
                                      {frame.maxX(), frame.minY()},
                                      {frame.maxX(), frame.maxY()}}),
                  color);
}

void BloodPressureIndicateView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  // The labels are made in setUp; a view constructed without it has no edges to draw by.
  if (xCoordinatelabels_.empty() || yCoordinatelabels_.empty()) return;
  namespace text = KSCheckScreen;
  const kit::Rect board = mainBoardView()->frame();
  const auto& colors = fillColors();
  const auto& names = levelTexts();

  drawRectangleWithFrame(canvas, board, colors[0]);
  text::drawTextCentredAt(canvas, names[0], 15, board.midX(), board.minY() + kLabelGap, false);

  const size_t count = std::min(xCoordinatelabels_.size(), yCoordinatelabels_.size());
  // Runs from the largest area to the smallest, because they share the lower-left corner and each
  // later one covers part of the one before. With five marks, n = 4 takes colour and name 1 and n
  // = 0 takes 5. The index 5 - n is unsigned, so a seventh mark would wrap it.
  for (size_t n = count; n-- > 0;) {
    const double right = xCoordinatelabels_[n]->center().x;
    const double top = yCoordinatelabels_[n]->center().y;
    const kit::Rect area{board.minX(), top, right - board.minX(), board.maxY() - top};
    drawRectangleWithFrame(canvas, area, colors[5 - n]);
    text::drawTextCentredAt(canvas, names[5 - n], 15, (board.minX() + right) / 2, top + kLabelGap, false);
  }

  // The isolated systolic area: systolic 140 and up, diastolic below 90.
  const double left = xCoordinatelabels_[2]->center().x;
  const double top = yCoordinatelabels_[2]->center().y;
  // Painted after the loop, so that it covers the lower right of the board and of the areas
  // reaching past mark 2; painted earlier it would be hidden by them.
  const kit::Rect isolated{left, top, board.maxX() - left, board.maxY() - top};
  drawRectangleWithFrame(canvas, isolated, rgb(grades::kBloodPressure[grades::kIsolatedSystolic].colour));
  const kit::Size reference = text::textSize(names[0], 15);
  const double boxWidth = reference.width + 40;
  text::drawText(canvas, names[6], 12,
                 {isolated.midX() - boxWidth / 2, isolated.minY() + 30, boxWidth, reference.height});

  // Axis titles.
  text::drawTextCentredAt(canvas, "舒张压", 14, board.minX(), board.minY(), true);
  // Beside the board's lower corner, ending inside the view: the view's edge
  // would cut the title's last character.
  const double titleHeight = std::max(55.0, text::textSize("收缩压", 14, 20).height);
  // The 20 pt width is just the margin right of the board (25 - 5). In a view 300 high the board
  // ends at 275: the first term gives 247.5, the second at most 245, so the title moves up to end
  // at the view's edge.
  text::drawText(canvas, "收缩压", 14,
                 {board.maxX(), std::min(board.maxY() - 55.0 / 2, bounds().maxY() - titleHeight), 20, titleHeight});
}

void BloodPressureIndicateView::setBloodPressureValue(kit::Point value) {
  // Compared before clamping, against the clamped value in store: 200/130 is kept as 190/120, so
  // sending 200/130 again places the dot anew and restarts the pulse.
  if (value.x == bloodPressureValue_.x && value.y == bloodPressureValue_.y) return;
  const auto& dot = valueLabel();
  dot->removeFromSuperview();
  value.x = std::clamp(value.x, kSystolicLow, kSystolicHigh);
  value.y = std::clamp(value.y, kDiastolicLow, kDiastolicHigh);
  bloodPressureValue_ = value;
  dot->setCenter(convertToTrulyDrawPointWithBloodValue(value));
  addSubview(dot);
  performPulseAnimation();
}

// The old animation is removed first so that the pulse begins afresh. The 10 pt dot swells from 3
// to 16 pt in half a second and shrinks back in another, practically without end.
void BloodPressureIndicateView::performPulseAnimation() {
  const auto& dotLayer = valueLabel()->layer();
  dotLayer->removeAnimationForKey(kPulseScaleKey);
  auto pulse = kit::BasicAnimation::make(kit::AnimatableProperty::Scale, 0.5);
  pulse->setFromValue(0.3);
  pulse->setToValue(1.6);
  pulse->setCurve(kit::AnimationCurve::EaseOut);
  pulse->setAutoreverses(true);
  pulse->setRepeatCount(FLT_MAX);
  dotLayer->addAnimation(pulse, kPulseScaleKey);
}
