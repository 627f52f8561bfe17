/*
 * Lays tab buttons side by side in a scroll view and slides a cover image between their slots. A
 * tap and selectTabAtIndex both end in animationCoverImageToIndex, but the tap path alone changes
 * button selection and tells the delegate. Both compare with currentSeletedIndex_ first, which is
 * written when a slide ends, not when it starts.
 */
#include "ui/SliderControllerView.h"

#include <algorithm>

std::shared_ptr<SliderControllerView> SliderControllerView::initWithFrame(const kit::Rect& frame,
                                                                          std::vector<kit::ButtonPtr> tabButtons,
                                                                          kit::ImagePtr slideCoverImage) {
  // Creation takes two steps because setUp passes out references to this view through sharedAs,
  // and no shared_ptr owns the object yet while its constructor runs.
  auto view = std::make_shared<SliderControllerView>(frame);
  view->setUp(std::move(tabButtons), std::move(slideCoverImage));
  return view;
}

SliderControllerView::SliderControllerView(const kit::Rect& frame) : View(frame) {}

void SliderControllerView::setUp(std::vector<kit::ButtonPtr> buttons, kit::ImagePtr image) {
  setAutoresizesSubviews(true);
  mainScrollView_ = std::make_shared<kit::ScrollView>(bounds());
  mainScrollView_->setAutoresizingMask(kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleWidth |
                                       kit::ViewAutoresizingFlexibleRightMargin |
                                       kit::ViewAutoresizingFlexibleTopMargin | kit::ViewAutoresizingFlexibleHeight |
                                       kit::ViewAutoresizingFlexibleBottomMargin);
  mainScrollView_->setBackgroundColor(kit::Color::clearColor());
  mainScrollView_->setContentMode(kit::ContentMode::Center);
  mainScrollView_->setShowsHorizontalScrollIndicator(false);
  mainScrollView_->setShowsVerticalScrollIndicator(false);
  mainScrollView_->setDelegate(sharedAs<SliderControllerView>());

  // Null buttons are not tabs.
  std::erase(buttons, nullptr);
  tabButtons_ = std::move(buttons);
  currentSeletedIndex_ = 0;

  // With no tabs the cover gets a zero size. It is added before the buttons, so they lie in front
  // of it.
  kit::Size last = tabButtons_.empty() ? kit::Size{} : tabButtons_.back()->frame().size;
  coverImageView_ = std::make_shared<kit::ImageView>(kit::Rect({0, 0}, last));
  coverImageView_->setImage(std::move(image));
  coverImageView_->setContentMode(kit::ContentMode::ScaleToFill);
  mainScrollView_->addSubview(coverImageView_);

  addSubview(mainScrollView_);
  setUserInteractionEnabled(true);

  auto self = sharedAs<SliderControllerView>();
  for (size_t i = 0; i < tabButtons_.size(); ++i) {
    auto& button = tabButtons_[i];
    kit::Rect f = button->frame();
    // Three buttons 80 wide land at x 0, 80 and 160. The slots meet without gaps when the widths
    // are equal, and the cover's target position relies on that too.
    button->setFrame({static_cast<double>(i) * f.width(), 0, f.width(), f.height()});
    button->addTarget(self, &SliderControllerView::tabBarButtonTouchUpInsideAction, kit::ControlEventTouchUpInside);
    // The tag carries the tab index to the tap handler.
    button->setTag(static_cast<int>(i));
    mainScrollView_->addSubview(button);
  }
  if (!tabButtons_.empty()) tabButtons_[0]->setSelected(true);

  double right = tabButtons_.empty() ? 0 : tabButtons_.back()->frame().maxX();
  kit::Rect sb = mainScrollView_->bounds();
  // The content is at least as wide as the scroll view: buttons ending at 240 in a 320 wide view
  // give 320.
  mainScrollView_->setContentSize({std::max(right, sb.width()), sb.height()});
  mainScrollView_->setContentInset({});
}

void SliderControllerView::selectTabAtIndex(long index) {
  if (index == currentSeletedIndex_) return;
  animationCoverImageToIndex(index);
}

void SliderControllerView::animationCoverImageToIndex(long index) {
  if (tabButtons_.empty()) return;
  kit::Size s = tabButtons_[0]->frame().size;
  kit::Rect target{static_cast<double>(index) * s.width, 0, s.width, s.height};
  // The completion holds the view weakly, so a running slide does not keep it alive.
  std::weak_ptr<SliderControllerView> weak = sharedAs<SliderControllerView>();
  auto cover = coverImageView_;
  kit::View::animateWithDuration(
      kCoverAnimationDuration, 0, kit::AnimationOptions{}, [cover, target] { cover->setFrame(target); },
      [weak, index](bool) {
        if (auto self = weak.lock()) self->currentSeletedIndex_ = index;
      });
}

void SliderControllerView::tabBarButtonTouchUpInsideAction(kit::Control& button) {
  // Selection is reset before the index check, so a tap on the current tab leaves it selected.
  for (auto& b : tabButtons_) b->setSelected(false);
  button.setSelected(true);
  long tag = button.tag();
  if (tag == currentSeletedIndex_) return;
  if (auto d = delegate()) d->sliderControllerView(*this, tag);
  animationCoverImageToIndex(tag);
}

void SliderControllerView::scrollViewDidScroll(kit::ScrollView& scrollView) {
  kit::Point offset = scrollView.contentOffset();
  // The test for a non-zero offset ends the exchange if resetting the offset reports another
  // scroll.
  if (offset.x != 0 || offset.y != 0) scrollView.setContentOffset({0, 0});
}
