/*
 * Rebuilds the whole strip from the data source's answers at each layout: title, arrows, then
 * column labels over their background. The arrows are plain shapes; one tap recogniser on the
 * header compares the tap's position with their frames and passes a hit to the delegate. Whether
 * an arrow is disabled is asked of the source at layout, for its look, and again at the tap, for
 * its effect. The source and the frame should therefore be set before the layout runs.
 */
#include "ui/KSCalendarHeaderView.h"

#include "ui/color/NSString+Color.h"

KSCalendarHeaderView::KSCalendarHeaderView(Made, const kit::Rect& frame) : kit::View(frame) {
  monthTitle_ = std::make_shared<kit::Label>();
  monthTitle_->setTextColor(NSStringColor::toColor("#FFFFFF"));
  monthTitle_->setShadowOffset({0, 1});
  monthTitle_->setBackgroundColor(kit::Color::clearColor());
  monthTitle_->setTextAlignment(kit::TextAlignment::Center);
  monthTitle_->setFont(kit::Font::boldSystemFontOfSize(17));
  tapGesture_ = std::make_shared<kit::TapGestureRecognizer>();
}

std::shared_ptr<KSCalendarHeaderView> KSCalendarHeaderView::initWithFrame(const kit::Rect& frame) {
  auto header = std::make_shared<KSCalendarHeaderView>(Made{}, frame);
  // The header owns the recogniser, which keeps this block; a strong pointer here would form a
  // cycle and the header would never be freed. The target is added here and not in the
  // constructor, where no shared pointer to the header exists yet.
  std::weak_ptr<KSCalendarHeaderView> weak = header;
  header->tapGesture_->addTarget(weak, [weak](kit::GestureRecognizer& recognizer) {
    if (auto self = weak.lock()) self->tapHandler(recognizer);
  });
  header->addGestureRecognizer(header->tapGesture_);
  return header;
}

std::shared_ptr<KSCalendarHeaderView> KSCalendarHeaderView::initWithSwitchButtonXOffset(double offset) {
  auto header = initWithFrame({});
  header->switchButtonXoffset_ = offset;
  return header;
}

std::shared_ptr<kit::View> KSCalendarHeaderView::bgView() {
  if (!bgView_) {
    // The frame is read only at the first call, so the header must have its size by then.
    kit::Rect f = frame();
    bgView_ = std::make_shared<kit::View>(kit::Rect(0, f.height() - columnTitleHeight_, f.width(), columnTitleHeight_));
    bgView_->setBackgroundColor(NSStringColor::toColor("#83C472"));
  }
  return bgView_;
}

bool KSCalendarHeaderView::shouldHighlightTitle() {
  auto source = dataSource();
  return source && source->headerShouldHighlightTitle(*this);
}

bool KSCalendarHeaderView::shouldDisableForwardButton() {
  auto source = dataSource();
  return source && source->headerShouldDisableForwardButton(*this);
}

bool KSCalendarHeaderView::shouldDisableBackwardButton() {
  auto source = dataSource();
  return source && source->headerShouldDisableBackwardButton(*this);
}

void KSCalendarHeaderView::willMoveToSuperview(kit::View* newSuperview) {
  layoutSubviews();
  kit::View::willMoveToSuperview(newSuperview);
  setBackgroundColor(NSStringColor::toColor("#525F6F"));
}

void KSCalendarHeaderView::layoutSubviews() {
  // The list is copied because each removal changes the header's own list of subviews.
  auto subs = subviews();
  for (auto& sub : subs) sub->removeFromSuperview();

  double W = bounds().width(), H = bounds().height(), T = columnTitleHeight_;
  auto source = dataSource();
  // The title and arrows are 27 high, centred in the space above the column titles: with H 60 and
  // T 20 the area is 40 and y is 6.5. With no columns there is no title row to spare, so they take
  // the full height and y is 0.
  double h = 27, area = H - T;
  if (source && source->numberOfColumnsForHeader(*this) == 0) h = area = H;
  double y = area / 2 - h / 2;

  monthTitle_->setFrame({70, y, W - 140, h});
  addSubview(monthTitle_);
  monthTitle_->setText(source ? source->titleForHeader(*this) : std::string());
  monthTitle_->setTextColor(NSStringColor::toColor(shouldHighlightTitle() ? "#1980e5" : "#FFFFFF"));

  double d = switchButtonXoffset_;
  if (forwardButton_) forwardButton_->removeFromSuperview();
  if (backwardButton_) backwardButton_->removeFromSuperview();
  // The gap to the side equals the gap above, plus the offset: with W 320, h 27, y 6.5 and an
  // offset of 10, the forward arrow starts at 276.5 and ends 16.5 short of the right edge, and the
  // backward arrow starts at 16.5.
  forwardButton_ = std::make_shared<KSPolygonView>(kit::Rect(W - h - y - d, y, h, h), 3, 90, 10);
  backwardButton_ = std::make_shared<KSPolygonView>(kit::Rect(y + d, y, h, h), 3, 30, 10);
  // Dimming is for the eye only; tapHandler is what refuses the tap.
  if (shouldDisableForwardButton()) forwardButton_->setAlpha(0.5);
  if (shouldDisableBackwardButton()) backwardButton_->setAlpha(0.5);
  addSubview(backwardButton_);
  addSubview(forwardButton_);

  if (!source) return;
  columnCount_ = source->numberOfColumnsForHeader(*this);
  for (auto& label : columnLabels_) label->removeFromSuperview();
  columnLabels_.clear();
  columnTitles_.clear();
  for (unsigned long i = 0; i < columnCount_; ++i) columnTitles_.push_back(source->header(*this, static_cast<long>(i)));
  // Added before the labels so that it lies behind them.
  addSubview(bgView());
  if (columnCount_ == 0) return;
  // Columns share the width equally: 350 over 7 columns gives 50 each, and column 3 starts at 150.
  double width = W / static_cast<double>(columnCount_);
  for (unsigned long i = 0; i < columnCount_; ++i) {
    auto label = columnLabelWithTitle(columnTitles_[i]);
    label->setFrame({static_cast<double>(i) * width, H - T, width, T});
    columnLabels_.push_back(label);
    addSubview(label);
  }
}

std::shared_ptr<kit::Label> KSCalendarHeaderView::columnLabelWithTitle(const std::string& title) const {
  auto label = std::make_shared<kit::Label>();
  label->setBackgroundColor(kit::Color::clearColor());
  label->setTextColor(NSStringColor::toColor("#F2FFF6"));
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setFont(kit::Font::boldSystemFontOfSize(13));
  label->setText(title);
  return label;
}

void KSCalendarHeaderView::tapHandler(kit::GestureRecognizer& recognizer) {
  // Acts once per tap, when the gesture has ended. The point is taken in the header's coordinates,
  // the same ones the arrow frames use.
  if (recognizer.state() != kit::GestureState::Ended) return;
  kit::Point p = recognizer.locationInView(this);
  if (forwardButton_ && forwardButton_->frame().contains(p) && !shouldDisableForwardButton()) {
    forwardButtonTapped();
  } else if (backwardButton_ && backwardButton_->frame().contains(p) && !shouldDisableBackwardButton()) {
    backwardButtonTapped();
  }
}

void KSCalendarHeaderView::forwardButtonTapped() {
  if (auto d = delegate()) d->forwardTapped();
}

void KSCalendarHeaderView::backwardButtonTapped() {
  if (auto d = delegate()) d->backwardTapped();
}
