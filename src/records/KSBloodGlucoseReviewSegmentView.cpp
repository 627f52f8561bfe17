/*
 * Builds a row of three buttons from one table and keeps one of them selected. A touch, real or
 * sent by code, goes through segmentButtonDidAction, which moves the selection, stores the period
 * text and then tells the block. The factory sends the first touch itself, so the buttons must
 * exist before it does.
 */
#include "records/KSBloodGlucoseReviewSegmentView.h"

#include "kit/graphics/text.h"
#include "records/KSReviewColors.h"

namespace {

struct Segment {
  int tag;
  const char* title;
  kit::Rect frame;
  double fontSize;
  double leftInset;
  const char* period;
  const char* image;
};

// The widths 90, 76 and 90 add up to the 256 points of init's frame. The period texts must equal
// those of KSBloodGlucoseDataModel, which picks its cache by them. The tags only tell the buttons
// apart: fasting is second here but has post number 2.
const Segment kSegments[] = {
    {100, "随机", {0, 0, 90, 27}, 14, 7, "random", "review_bloodGlucose_left"},
    {101, "空腹", {90, 0, 76, 27}, 14, 10, "fasting", "review_bloodGlucose_mid"},
    {102, "餐后两小时", {166, 0, 90, 27}, 13, 15, "hour2", "review_bloodGlucose_right"},
};

}  // namespace

std::shared_ptr<KSBloodGlucoseReviewSegmentView> KSBloodGlucoseReviewSegmentView::init() {
  return initWithFrame({0, 0, 256, 27});
}

std::shared_ptr<KSBloodGlucoseReviewSegmentView> KSBloodGlucoseReviewSegmentView::initWithFrame(
    const kit::Rect& frame) {
  auto segment = std::make_shared<KSBloodGlucoseReviewSegmentView>(frame);
  segment->setUserInteractionEnabled(true);
  // Needs the shared pointer made above, since the buttons' actions take a weak reference to the
  // view.
  segment->addSubViews();
  // Starts on the first period; no block is set yet, so nobody hears of it.
  segment->buttonArray_.front()->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  return segment;
}

KSBloodGlucoseReviewSegmentView::KSBloodGlucoseReviewSegmentView(const kit::Rect& frame) : kit::View(frame) {}

void KSBloodGlucoseReviewSegmentView::addSubViews() {
  std::vector<kit::ButtonPtr> buttons;
  std::weak_ptr<KSBloodGlucoseReviewSegmentView> weak = sharedAs<KSBloodGlucoseReviewSegmentView>();
  for (const Segment& s : kSegments) {
    auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
    button->setFrame(s.frame);
    button->setTag(s.tag);
    button->setTitle(s.title);
    button->setTitleColor(KSReviewColors::legendText());
    button->titleLabel()->setFont(kit::Font::systemFontOfSize(s.fontSize));
    button->setTitleEdgeInsets({0, s.leftInset, 0, 0});
    // A title inset moves the title by all of it: the content begins that
    // much before a centred title would, so the title sits in the middle of
    // its segment.
    const double titleWidth = kit::sizeWithFont(s.title, button->titleLabel()->font()).width;
    // For a 90-point segment with inset 7 and a title 28 wide, the content starts at 31 - 7 = 24;
    // the inset brings the title to 31, leaving 31 points on its right.
    button->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({0, (s.frame.width() - titleWidth) / 2 - s.leftInset, 0, 0});
    button->setBackgroundImage(kit::Image::imageNamed(std::string(s.image) + "_n"), kit::ControlStateNormal);
    button->setBackgroundImage(kit::Image::imageNamed(std::string(s.image) + "_s"), kit::ControlStateSelected);
    // The view owns its buttons, so a strong capture here would keep both alive for good.
    button->addTarget(
        weak,
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->segmentButtonDidAction(sender);
        },
        kit::ControlEventTouchUpInside);
    addSubview(button);
    buttons.push_back(button);
  }
  buttonArray_ = std::move(buttons);
}

void KSBloodGlucoseReviewSegmentView::segmentButtonDidAction(kit::Control& button) {
  // No button is selected at first, so the factory's touch gets past this check.
  if (button.isSelected()) return;
  for (const auto& b : buttonArray_) b->setSelected(b->tag() == button.tag());
  for (const Segment& s : kSegments)
    if (s.tag == button.tag()) type_ = s.period;
  if (segmentButtonDidAction_) {
    // Called through a copy, so the block may replace itself on this view while it is running.
    auto block = segmentButtonDidAction_;
    block(type_);
  }
}
