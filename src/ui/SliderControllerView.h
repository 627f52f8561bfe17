#pragma once
// A row of tab buttons over a cover image that slides under the selected
// tab. A tap on another tab tells the delegate at once and slides the cover;
// the owner can slide the cover by program without telling the delegate.
// The strip never scrolls.
#include <memory>
#include <vector>

#include "kit/graphics/image.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/scroll_view.h"
#include "kit/views/view.h"

class SliderControllerView;

class SliderControllerViewDelegate {
 public:
  virtual ~SliderControllerViewDelegate() = default;
  // The tapped tab's index.
  virtual void sliderControllerView(SliderControllerView& view, long didSelectedAtIndex) {
    (void)view, (void)didSelectedAtIndex;
  }
};

class SliderControllerView : public kit::View, public kit::ScrollViewDelegate {
 public:
  static constexpr double kCoverAnimationDuration = 0.3;

  static std::shared_ptr<SliderControllerView> initWithFrame(const kit::Rect& frame,
                                                             std::vector<kit::ButtonPtr> tabButtons,
                                                             kit::ImagePtr slideCoverImage);
  explicit SliderControllerView(const kit::Rect& frame);

  std::shared_ptr<SliderControllerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SliderControllerViewDelegate> d) { delegate_ = std::move(d); }
  const kit::ScrollViewPtr& mainScrollView() const { return mainScrollView_; }
  const std::vector<kit::ButtonPtr>& tabButtons() const { return tabButtons_; }
  const std::shared_ptr<kit::ImageView>& coverImageView() const { return coverImageView_; }
  // The tab the cover stands under; changes when a cover movement ends.
  long currentSeletedIndex() const { return currentSeletedIndex_; }

  // Slides the cover there when it is not there already; buttons and
  // delegate are left alone.
  void selectTabAtIndex(long index);
  void animationCoverImageToIndex(long index);
  void tabBarButtonTouchUpInsideAction(kit::Control& button);
  void scrollViewDidScroll(kit::ScrollView& scrollView) override;

 private:
  void setUp(std::vector<kit::ButtonPtr> buttons, kit::ImagePtr image);

  std::weak_ptr<SliderControllerViewDelegate> delegate_;
  kit::ScrollViewPtr mainScrollView_;
  std::vector<kit::ButtonPtr> tabButtons_;
  std::shared_ptr<kit::ImageView> coverImageView_;
  long currentSeletedIndex_ = 0;
};
