/*
 * Pages child screens sideways and keeps the scroll view, the tab strip and the delegate in step.
 * loadView lays the children out and builds the scroll view and strip through their accessors,
 * which keep what they make. From then on a swipe that has come to rest becomes a page index,
 * which goes to the strip and then the delegate, while a tap on the strip goes the other way,
 * scrolling to the page and telling the delegate.
 */
#include "shell/ContainerViewController.h"

#include "kit/graphics/image.h"

std::shared_ptr<ContainerViewController> ContainerViewController::initWithTabBarButtons(
    std::vector<kit::ButtonPtr> tabButtons, std::vector<kit::ViewControllerPtr> viewControllers,
    std::string sliderCoverImageName) {
  auto container = std::make_shared<ContainerViewController>();
  container->tabButtons_ = std::move(tabButtons);
  container->containerViewControlls_ = std::move(viewControllers);
  container->coverImageName_ = std::move(sliderCoverImageName);
  return container;
}

void ContainerViewController::loadView() {
  kit::ViewController::loadView();
  auto scroll = contentScrollView();
  scroll->setContentSize({containerViewControlls_.size() * scroll->frame().width(), scroll->frame().height()});
  for (size_t i = 0; i < containerViewControlls_.size(); ++i) {
    const auto& child = containerViewControlls_[i];
    auto childView = child->view();
    kit::Rect frame = childView->frame();
    // Children are placed by their own width but paged by the scroll view's, so the two must be
    // equal for page i to line up.
    frame.origin = {i * frame.width(), 0};
    childView->setFrame(frame);
    scroll->addSubview(childView);
    addChildViewController(child);
    child->didMoveToParentViewController(this);
  }
  view()->addSubview(scroll);
  view()->addSubview(sliderController());
}

const kit::ScrollViewPtr& ContainerViewController::contentScrollView() {
  if (contentScrollView_) return contentScrollView_;
  const kit::Rect bounds = view()->bounds();
  contentScrollView_ = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, bounds.width(), bounds.height() - 49});
  contentScrollView_->setBackgroundColor(kit::Color::clearColor());
  contentScrollView_->setPagingEnabled(true);
  contentScrollView_->setDelegate(weakAs<kit::ScrollViewDelegate>());
  contentScrollView_->setBounces(false);
  contentScrollView_->setShowsHorizontalScrollIndicator(false);
  std::weak_ptr<ContainerViewController> weak = weakAs<ContainerViewController>();
  contentScrollView_->panGestureRecognizer()->addTarget(weak, [weak](kit::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->scrollViewPanGesture(static_cast<kit::PanGestureRecognizer&>(g));
  });
  return contentScrollView_;
}

const std::shared_ptr<SliderControllerView>& ContainerViewController::sliderController() {
  if (sliderController_) return sliderController_;
  const kit::Rect bounds = view()->bounds();
  // In a view 568 high the strip spans 455 to 504 and the pages reach 519, so loadView adds the
  // strip last to keep it on top.
  sliderController_ = SliderControllerView::initWithFrame({0, bounds.height() - 49 - 44 - 20, bounds.width(), 49},
                                                          tabButtons_, kit::Image::imageNamed(coverImageName_));
  sliderController_->setDelegate(weakAs<SliderControllerViewDelegate>());
  return sliderController_;
}

void ContainerViewController::scrollViewPanGesture(kit::PanGestureRecognizer& pan) {
  if (contentScrollView()->contentOffset().x > 0) return;
  if (auto d = delegate()) d->containerPanLeftEdge(*this, pan);
}

void ContainerViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
  const double width = scrollView.frame().width();
  // An offset of 640 at width 320 is page 2; a width of 0 gives page 0 instead of a division by
  // zero.
  const long index = width > 0 ? static_cast<long>(scrollView.contentOffset().x / width) : 0;
  sliderController()->selectTabAtIndex(index);
  auto d = delegate();
  // The buttons change only when the delegate answers true; its default body answers false and
  // leaves them as they are.
  if (!d || !d->containerDidSelectAtIndex(*this, index)) return;
  for (const auto& button : tabButtons_) button->setSelected(false);
  if (index >= 0 && static_cast<size_t>(index) < tabButtons_.size()) tabButtons_[index]->setSelected(true);
}

void ContainerViewController::sliderControllerView(SliderControllerView&, long index) {
  contentScrollView()->setContentOffset({index * contentScrollView()->frame().width(), 0}, true);
  if (auto d = delegate()) d->containerDidSelectAtIndex(*this, index);
}
