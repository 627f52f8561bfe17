#pragma once
// Drives a window like a person would: finds views by text, tag or class,
// taps them through hit-testing (so hidden, covered or non-interactive views
// get nothing), moves the clock and renders pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/graphics/image.h"
#include "kit/views/view.h"
#include "kit/views/window.h"

namespace kit {
class NavigationController;
class ViewController;
}  // namespace kit

namespace kstest {

class UIDriver {
 public:
  // Drives the key window, or a new full-screen window made key and visible.
  UIDriver();
  explicit UIDriver(std::shared_ptr<kit::Window> window);
  ~UIDriver();

  kit::Window& window() const { return *window_; }
  const std::shared_ptr<kit::Window>& windowPtr() const { return window_; }

  // --- Finding (only views a person can see: not hidden, not transparent,
  // inside the window) ---
  std::vector<kit::ViewPtr> findAllByText(const std::string& text) const;
  kit::ViewPtr findByText(const std::string& text) const;
  kit::ViewPtr findByTag(int tag) const;
  template <class T>
  std::vector<std::shared_ptr<T>> findAllByClass() const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : visibleViews())
      if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    return out;
  }
  template <class T>
  std::shared_ptr<T> findByClass() const {
    auto all = findAllByClass<T>();
    return all.empty() ? nullptr : all.front();
  }
  // By the name className() gives ("kit::Label", "KSLoginViewController"...).
  std::vector<kit::ViewPtr> findAllByClassName(const std::string& name) const;
  // The text a view shows, if it shows one (labels, button titles, and
  // whatever registerTextReader adds).
  static std::optional<std::string> textOf(const kit::View& view);
  // Lets a later view class (text fields, cells) tell the driver its text.
  static void registerTextReader(std::function<std::optional<std::string>(const kit::View&)> reader);

  // --- Acting ---
  // Taps the middle of the view's visible part. Fails the test (and returns
  // false) when the view is not visible or something else gets the touch.
  bool tap(const kit::ViewPtr& view);
  bool tapText(const std::string& text);
  // Taps the middle of the first line of a rich-text label's link showing
  // `text`. Fails the test (and returns false) when no visible label has it
  // or something else gets the touch.
  bool tapLink(const std::string& text);
  void tapAt(kit::Point windowPoint);
  // Taps a text field or text view and types `text` at its caret as the
  // keyboard would; "\n" is the return key. Fails the test (and returns false)
  // when the tap does not make it first responder.
  bool typeText(const kit::ViewPtr& view, const std::string& text);
  // Presses, holds for `seconds` on the clock, lifts.
  bool longPress(const kit::ViewPtr& view, double seconds);
  // A finger dragged in `steps` moves, `secondsPerStep` apart.
  void drag(kit::Point from, kit::Point to, int steps = 10, double secondsPerStep = 0.016);
  // A finger drags a scroll view's content down (pull down: towards the top
  // of the content) or up (pull up: past its end) by `distance` points from
  // the middle of its visible part and lets go. Fails the test (and returns
  // false) when the scroll view is not on screen.
  bool pullDown(const kit::ViewPtr& scrollView, double distance = 200);
  bool pullUp(const kit::ViewPtr& scrollView, double distance = 200);
  // A finger drawn leftwards across most of the view (a table row's swipe
  // to delete). Fails the test (false) when the view is not on screen.
  bool swipeLeft(const kit::ViewPtr& view);
  // A tap `distance` points above the view's top edge, at its middle (what
  // closes a bottom sheet). Fails the test (false) when that is off screen.
  bool tapAbove(const kit::ViewPtr& view, double distance = 20);

  // --- Time ---
  void advance(double seconds);
  void runUntilIdle();

  // --- Release ---

  // Goes back from the top screen of `nav` as its back button does and lets
  // the transition and the work it started finish: the screen, closed and
  // popped, must then be released. The caller holds no strong reference to it.
  ::testing::AssertionResult popsAndReleases(const std::shared_ptr<kit::NavigationController>& nav);
  // Whether nothing holds the screen any more; otherwise how many still do.
  static ::testing::AssertionResult isReleased(const std::weak_ptr<kit::ViewController>& screen,
                                               const std::string& name);

  // --- Pictures ---
  kit::ImagePtr render() const;
  void renderTo(const std::filesystem::path& path) const;
  // The visible tree as indented lines (class, frame, text), for messages.
  std::string describe() const;

  // Images a test expects to be missing (others fail the test).
  void allowMissingImage(const std::string& name) { allowedMissing_.insert(name); }

 private:
  std::vector<kit::ViewPtr> visibleViews() const;
  std::shared_ptr<kit::Window> window_;
  std::set<std::string> allowedMissing_;
};

}  // namespace kstest
