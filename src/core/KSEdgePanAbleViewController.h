#pragma once
// The base of most pushed screens: a swipe from the left screen edge goes
// back one screen, the view starts below the navigation bar, and the next
// screen's back item reads "返回". Subclasses call viewDidLoad first.
// (A shell class; it sits with the core services because the account
// screens build on it.)
#include <memory>

#include "kit/controllers/view_controller.h"
#include "kit/views/gesture.h"

class KSEdgePanAbleViewController : public kit::ViewController, public kit::GestureRecognizerDelegate {
 public:
  using kit::ViewController::ViewController;

  const std::shared_ptr<kit::ScreenEdgePanGestureRecognizer>& panGesture() const { return panGesture_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // Pops the top screen, once per recognised swipe.
  void handleSwipeGesture(kit::GestureRecognizer& recognizer);
  // Whether `other` must wait for `recognizer` to fail: only the edge pan,
  // over recognisers of views inside its view.
  bool gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(kit::GestureRecognizer& recognizer,
                                                                  kit::GestureRecognizer& other) const;

 private:
  // Makes the recognisers inside the view wait for the edge pan.
  void orderRecognizers(const kit::ViewPtr& view);
  std::shared_ptr<kit::ScreenEdgePanGestureRecognizer> panGesture_;
};
