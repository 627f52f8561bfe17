/*
 * Draws one day from a single state number: each change of state runs a colour pass that lays down
 * the plain look and then overrides what that state needs. Selecting and deselecting only move
 * between paired states, so the kind of day survives a touch. The pass merely records the border,
 * which reaches the layer when it is shown. Joining a parent view sizes the cell, lays out its
 * label and dot and paints it, and a recycled cell must be reset before it is given a new day.
 */
#include "ui/KSCalendarCell.h"

#include <string>

#include "ui/color/NSString+Color.h"

namespace {
kit::Color green() { return kit::Color::rgba(125 / 255.0, 195 / 255.0, 115 / 255.0, 1); }
}  // namespace

KSCalendarCell::KSCalendarCell()
    : normalBackgroundColor_(NSStringColor::toColor("#e2e2e4")),
      selectedBackgroundColor_(green()),
      inactiveSelectedBackgroundColor_(NSStringColor::toColor("#cccbd0")),
      todayBackgroundColor_(NSStringColor::toColor("#7389a5")),
      todaySelectedBackgroundColor_(green()),
      todayTextColor_(kit::Color::whiteColor()),
      todayTextShadowColor_(NSStringColor::toColor("#394452")),
      textColor_(NSStringColor::toColor("#2b3540")),
      textShadowColor_(kit::Color::whiteColor()),
      textSelectedColor_(kit::Color::whiteColor()),
      textSelectedShadowColor_(NSStringColor::toColor("#294f75")),
      dotColor_(NSStringColor::toColor("#2b3540")),
      cellBorderColor_(kit::Color::clearColor()),
      selectedCellBorderColor_(kit::Color::greenColor().withAlphaComponent(0.5)),
      label_(std::make_shared<kit::Label>()),
      dot_(std::make_shared<kit::View>()) {
  dot_->setHidden(true);
}

// The size is only stored here; the frame takes it in willMoveToSuperview.
KSCalendarCell::KSCalendarCell(kit::Size size) : KSCalendarCell() { size_ = size; }

void KSCalendarCell::setState(long state) {
  if (state < KSCalendarCellStateTodaySelected || state > KSCalendarCellStateOutOfRange) return;
  state_ = state;
  applyColorsForState(state);
}

// Each plain state has one selected partner. A selected or out-of-range cell stays as it is, so
// repeated calls do no harm and a day outside the limits can't be marked.
void KSCalendarCell::setSelected() {
  switch (state_) {
    case KSCalendarCellStateToday: return setState(KSCalendarCellStateTodaySelected);
    case KSCalendarCellStateNormal: return setState(KSCalendarCellStateSelected);
    case KSCalendarCellStateInactive: return setState(KSCalendarCellStateInactiveSelected);
    default: return;
  }
}

void KSCalendarCell::setDeselected() {
  switch (state_) {
    case KSCalendarCellStateTodaySelected: return setState(KSCalendarCellStateToday);
    case KSCalendarCellStateSelected: return setState(KSCalendarCellStateNormal);
    case KSCalendarCellStateInactiveSelected: return setState(KSCalendarCellStateInactive);
    default: return;
  }
}

void KSCalendarCell::setOutOfRange() { setState(KSCalendarCellStateOutOfRange); }

void KSCalendarCell::setNumber(std::optional<long> number) {
  number_ = number;
  label_->setText(number ? std::to_string(*number) : std::string());
}

void KSCalendarCell::setShowDot(bool show) {
  showDot_ = show;
  dot_->setHidden(!show);
}

// The colour is stored only and reaches the dot in configureDot at the next layout.
void KSCalendarCell::setShowDot(bool show, std::optional<kit::Color> color) {
  setShowDot(show);
  dotColor_ = color;
}

void KSCalendarCell::prepareForReuse() {
  // The colour pass lowers this alpha for inactive and out-of-range days but never raises it, so
  // without this line a recycled cell would stay faint.
  label_->setAlpha(1);
  setState(KSCalendarCellStateNormal);
  applyColors();
}

void KSCalendarCell::applyColors() {
  applyColorsForState(state_);
  showBorder();
}

void KSCalendarCell::applyColorsForState(long state) {
  // The plain look comes first, so the shadow, border and background of the previous state don't
  // linger in a state that leaves them alone.
  label_->setTextColor(textColor_);
  label_->setShadowColor(textShadowColor_);
  label_->setShadowOffset({0, 0.5});
  keptBorderColor_ = cellBorderColor_;
  keptBorderWidth_ = 0.5;
  setBackgroundColor(normalBackgroundColor_);

  switch (state) {
    case KSCalendarCellStateTodaySelected:
      setBackgroundColor(todaySelectedBackgroundColor_);
      label_->setShadowColor(todayTextShadowColor_);
      label_->setTextColor(todayTextColor_);
      // Read after the background is set, so the border takes the same colour as the fill.
      keptBorderColor_ = backgroundColor();
      break;
    case KSCalendarCellStateToday:
      setBackgroundColor(todayBackgroundColor_);
      label_->setShadowColor(todayTextShadowColor_);
      label_->setTextColor(todayTextColor_);
      keptBorderColor_ = backgroundColor();
      showBorder();
      break;
    case KSCalendarCellStateSelected:
      setBackgroundColor(selectedBackgroundColor_);
      keptBorderColor_ = selectedCellBorderColor_;
      label_->setTextColor(textSelectedColor_);
      label_->setShadowColor(textSelectedShadowColor_);
      label_->setShadowOffset({0, -0.5});
      break;
    case KSCalendarCellStateInactive:
      label_->setAlpha(0.5);
      label_->setShadowOffset({0, 0});
      break;
    case KSCalendarCellStateInactiveSelected:
      label_->setAlpha(0.5);
      label_->setShadowOffset({0, 0});
      setBackgroundColor(inactiveSelectedBackgroundColor_);
      break;
    case KSCalendarCellStateOutOfRange:
      label_->setAlpha(0.01);
      label_->setShadowOffset({0, 0});
      break;
    default: break;
  }
  // Done after the switch so that the dot follows the final text colour and alpha: on an
  // out-of-range day it fades to 0.01 with the number. This replaces the dot colour until the next
  // layout.
  dot_->setBackgroundColor(label_->textColor());
  dot_->setAlpha(label_->alpha());
}

void KSCalendarCell::showBorder() {
  if (!keptBorderColor_) keptBorderColor_ = kit::Color::redColor();
  if (keptBorderWidth_ == 0) keptBorderWidth_ = 1.0;
  layer()->setBorderColor(*keptBorderColor_);
  layer()->setBorderWidth(keptBorderWidth_);
}

void KSCalendarCell::configureLabel() {
  label_->setFont(kit::Font::boldSystemFontOfSize(13));
  label_->setTextAlignment(kit::TextAlignment::Center);
  label_->setBackgroundColor(kit::Color::clearColor());
  label_->setFrame({0, 0, bounds().width(), bounds().height()});
}

void KSCalendarCell::configureDot() {
  double w = bounds().width(), h = bounds().height();
  // A circle 10 across, centred sideways, with its centre a fifth of the height above the bottom:
  // in a cell of 40 by 40 it starts at (15, 27) and its centre is at (20, 32).
  dot_->setFrame({w * 0.5 - 5, h - h / 5 - 5, 10, 10});
  dot_->layer()->setCornerRadius(5);
  dot_->setBackgroundColor(dotColor_.value_or(kit::Color::clearColor()));
}

void KSCalendarCell::willMoveToSuperview(kit::View* newSuperview) {
  // Keeps the origin the caller chose but forces the stored size. The layout needs that size for
  // the label and dot, and the colours come last because they also show the border.
  setFrame({frame().origin, size_});
  layoutSubviews();
  applyColors();
  kit::View::willMoveToSuperview(newSuperview);
}

void KSCalendarCell::didMoveToSuperview() {
  kit::View::didMoveToSuperview();
  // After a removal there is no superview, and no layout is asked for.
  if (superview()) setNeedsLayout();
}

void KSCalendarCell::layoutSubviews() {
  configureLabel();
  configureDot();
  addSubview(label_);
  addSubview(dot_);
}
