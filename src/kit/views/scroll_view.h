#pragma once
// A scroll view: a window onto content larger than itself. The content
// offset is the bounds' origin; dragging moves it (a pan), paging settles on
// whole pages, and the delegate hears of every scroll.
#include <functional>
#include <memory>
#include <vector>

#include "kit/foundation/notification_center.h"
#include "kit/views/view.h"

namespace kit {

class PanGestureRecognizer;
class ScrollView;
class Timer;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

enum class ScrollViewKeyboardDismissMode { None, OnDrag };

// What a scroll view tells the components attached to it (pull-to-refresh),
// apart from its one delegate. DidEndDragging comes before the view settles,
// so a component may change the insets the view settles within.
enum class ScrollViewEvent { DidScroll, WillBeginDragging, DidEndDragging, ContentSizeDidChange };

class ScrollView : public View {
 public:
  using EventObserver = std::function<void(ScrollView&, ScrollViewEvent)>;

  explicit ScrollView(const Rect& frame = {});
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  // Animated: moves there over a short time on the run loop's clock, with
  // did-scroll on the way and did-end-scrolling-animation at the end.
  void setContentOffset(Point p, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets e);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(EdgeInsets e) { indicatorInsets_ = e; }
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  // OnDrag: a drag that begins ends the editing in the window (the keyboard goes).
  ScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
  void setKeyboardDismissMode(ScrollViewKeyboardDismissMode m) { keyboardDismissMode_ = m; }
  // Set (the default): a touch in the content reaches the content only after
  // kContentTouchDelay, or at its end, so a drag that scrolls never touches
  // the content; clear: the content hears of the touch at once.
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
  static constexpr double kContentTouchDelay = 0.15;
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }

  // The smallest and largest offsets the content allows (insets included).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls just enough to show the rectangle (content coordinates).
  void scrollRectToVisible(const Rect& rect, bool animated);

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

  ObserverToken addEventObserver(EventObserver observer);
  void removeEventObserver(ObserverToken token);

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> scrollViewDelegate() const { return delegate_.lock(); }

  static constexpr double kScrollAnimationDuration = 0.3;

  void didMoveToSuperview() override;

 protected:
  // After every change of the content offset (before the delegate hears).
  virtual void contentOffsetDidChange() {}

 private:
  void applyOffset(Point p);
  void handlePan(PanGestureRecognizer& pan);
  Point clamped(Point p) const;
  void animateTo(Point target, bool decelerating);
  void stopAnimation();
  void notify(ScrollViewEvent event);

  Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool paging_ = false, scrollEnabled_ = true, bounces_ = true;
  bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool showsH_ = true, showsV_ = true, scrollsToTop_ = true, delaysContentTouches_ = true;
  bool dragging_ = false, decelerating_ = false;
  ScrollViewKeyboardDismissMode keyboardDismissMode_ = ScrollViewKeyboardDismissMode::None;
  std::vector<std::pair<uint64_t, std::shared_ptr<EventObserver>>> observers_;
  uint64_t nextObserverId_ = 1;
  Point dragStart_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<Timer> timer_;
  std::weak_ptr<ScrollViewDelegate> delegate_;
};

using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace kit
