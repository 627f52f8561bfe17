#pragma once
// The screen and the window: the root of a view tree, where touches enter
// (hit-testing, gesture recognisers, then the touched view) and from which
// the whole tree is rendered to pixels.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/image.h"
#include "kit/views/view.h"

namespace kit {

// Which way up the interface stands, as the status bar shows it.
enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };
inline bool isPortrait(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

class Screen : public Object {
 public:
  // 320 x 568 points at scale 2, portrait, unless a test sets another.
  static std::shared_ptr<Screen> mainScreen();
  Screen();
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& b) { bounds_ = b; }
  double scale() const { return scale_; }
  // The status bar's orientation (kept here while there is no application
  // object): portrait unless a test turns it. The bounds do not follow it.
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  void setStatusBarOrientation(InterfaceOrientation o) { orientation_ = o; }

 private:
  Rect bounds_{0, 0, 320, 568};
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  double scale_ = 2;
};

class Window : public View {
 public:
  // A window filling the main screen.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  static std::shared_ptr<Window> keyWindow();

  // One finger, in window coordinates.
  void touchDown(Point p);
  void touchMove(Point p);
  void touchUp(Point p);
  void touchCancel();
  // A whole tap: down and up at the point.
  void tapAt(Point p);
  bool isTouching() const { return active_.has_value(); }

  // The whole tree as pixels (scale 0: the screen's scale), drawn into
  // the memory of an earlier frame when nothing holds that one any more.
  ImagePtr renderImage(double scale = 0);

  // Told of every view that reaches the window, once it is in: the window
  // that shows screens keeps whatever else comes in front for the keys.
  void setDidAddSubviewHandler(std::function<void(View&)> handler) { didAdd_ = std::move(handler); }

  void didAddSubview(View* subview) override;

 private:
  std::function<void(View&)> didAdd_;
  std::vector<ImagePtr> frames_;  // the last frames drawn
  void resetFinished();
  struct ActiveTouch {
    TouchPtr touch;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    bool viewCancelled = false;
    // A touch in the content of a scroll view that delays content touches:
    // the view hears of it once the touch has stayed a moment, or at its end.
    bool beganHeldBack = false;
    uint64_t serial = 0;
  };
  void deliverHeldBackBegan();
  // The touch's view, or a recogniser's view, that left the window since the
  // touch began (a screen popped or dismissed under the finger) hears the
  // touch cancelled and nothing more of it.
  void dropWhatLeftTheWindow();
  uint64_t touchSerial_ = 0;
  std::optional<ActiveTouch> active_;
  Point lastTapPoint_;
  double lastTapTime_ = -1;
  int lastTapCount_ = 0;
};

// Draws a view and its subviews as they look now, with the view's bounds at
// the canvas's origin.
void drawViewHierarchy(Canvas& canvas, View& view);
// The view as an image of its bounds' size (scale 0: the screen's scale).
ImagePtr snapshotView(View& view, double scale = 0);

using WindowPtr = std::shared_ptr<Window>;

}  // namespace kit
