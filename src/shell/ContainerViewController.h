#pragma once
// Several child screens side by side in a horizontally paging scroll view,
// with a strip of tab buttons whose sliding cover marks the current page:
// swiping pages moves the strip, tapping a tab pages the scroll view.
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/view_controller.h"
#include "kit/views/button.h"
#include "kit/views/scroll_view.h"
#include "ui/SliderControllerView.h"

class ContainerViewController;

// Both operations are optional: each answers whether the delegate takes
// it (the default bodies do not).
class ContainerViewDelegate {
 public:
  virtual ~ContainerViewDelegate() = default;
  // The current page changed.
  virtual bool containerDidSelectAtIndex(ContainerViewController& container, long index) {
    (void)container, (void)index;
    return false;
  }
  // The member drags while the first page is shown.
  virtual bool containerPanLeftEdge(ContainerViewController& container, kit::PanGestureRecognizer& pan) {
    (void)container, (void)pan;
    return false;
  }
};

class ContainerViewController : public kit::ViewController,
                                public SliderControllerViewDelegate,
                                public kit::ScrollViewDelegate {
 public:
  static std::shared_ptr<ContainerViewController> initWithTabBarButtons(
      std::vector<kit::ButtonPtr> tabButtons, std::vector<kit::ViewControllerPtr> viewControllers,
      std::string sliderCoverImageName);

  std::shared_ptr<ContainerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ContainerViewDelegate> d) { delegate_ = std::move(d); }
  const std::vector<kit::ButtonPtr>& tabButtons() const { return tabButtons_; }
  const std::vector<kit::ViewControllerPtr>& containerViewControlls() const { return containerViewControlls_; }
  const std::string& coverImageName() const { return coverImageName_; }
  // Built on first use.
  const kit::ScrollViewPtr& contentScrollView();
  const std::shared_ptr<SliderControllerView>& sliderController();

  void loadView() override;
  void scrollViewPanGesture(kit::PanGestureRecognizer& pan);
  void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
  void sliderControllerView(SliderControllerView& view, long didSelectedAtIndex) override;

 private:
  std::weak_ptr<ContainerViewDelegate> delegate_;
  std::vector<kit::ButtonPtr> tabButtons_;
  std::vector<kit::ViewControllerPtr> containerViewControlls_;
  std::string coverImageName_;
  kit::ScrollViewPtr contentScrollView_;
  std::shared_ptr<SliderControllerView> sliderController_;
};
