/*
 * Plays a person's part on a kit window in tests: it walks the view tree to find what shows, turns
 * that into window points and sends touches there. Finders share one walk of the visible views,
 * and their results feed the tapping methods, which hit-test the point first and record a test
 * failure with a dump of the tree when the touch would land elsewhere. Gestures end by letting the
 * run loop settle, so a test can look at the result straight away. The text readers are shared by
 * all drivers in the process, while the window and the list of allowed missing images belong to
 * one driver.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kit/components/rich_text_label.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_input.h"
#include "kit_test.h"

namespace kstest {

namespace {

// The list is built on first use, so a reader can be registered even while other static objects
// are still being initialized.
std::vector<std::function<std::optional<std::string>(const kit::View&)>>& readers() {
  static std::vector<std::function<std::optional<std::string>(const kit::View&)>> r;
  return r;
}

// Adds a parent before its subviews, and siblings in subview order. A hidden or nearly transparent
// view ends the walk for its whole subtree, since its children do not show either.
void collect(const kit::ViewPtr& v, const kit::Rect& windowBounds, std::vector<kit::ViewPtr>& out) {
  if (v->isHidden() || v->alpha() <= 0.01) return;
  // Inside the window, at least in part.
  kit::Rect inWindow = v->convertRectToView(v->bounds(), nullptr);
  // An empty rectangle intersects nothing, so zero-sized views are let in explicitly. The subviews
  // are visited even when the parent is outside the window, because a child's frame may reach
  // beyond its parent's.
  if (inWindow.intersects(windowBounds) || inWindow.isEmpty()) out.push_back(v);
  for (auto& sub : v->subviews()) collect(sub, windowBounds, out);
}

// Leaves out hidden views but keeps transparent and off-window ones, so a failure message can show
// a view that the finders passed over.
void describeInto(const kit::View& v, int depth, std::ostringstream& os) {
  if (v.isHidden()) return;
  os << std::string(depth * 2, ' ') << v.className() << ' ' << v.frame();
  if (v.tag()) os << " tag=" << v.tag();
  if (auto t = UIDriver::textOf(v)) os << " \"" << *t << '"';
  os << '\n';
  for (auto& sub : v.subviews()) describeInto(*sub, depth + 1, os);
}

}  // namespace

UIDriver::UIDriver() : UIDriver(nullptr) {}

UIDriver::UIDriver(std::shared_ptr<kit::Window> window) : window_(std::move(window)) {
  if (!window_) window_ = kit::Window::keyWindow();
  if (!window_) {
    window_ = std::make_shared<kit::Window>();
    window_->makeKeyAndVisible();
  }
  // A missing image is a fault in a test, unless the test expects it.
  kit::Image::setMissingImageHandler([this](const std::string& name) {
    if (!allowedMissing_.count(name)) ADD_FAILURE() << "missing image \"" << name << "\"";
  });
}

// The handler captures this driver, so it must be gone before the driver is.
UIDriver::~UIDriver() { kit::Image::setMissingImageHandler(nullptr); }

void UIDriver::registerTextReader(std::function<std::optional<std::string>(const kit::View&)> reader) {
  readers().push_back(std::move(reader));
}

// Registered readers are asked first, in order of registration, and the first answer wins, so a
// reader can override the built-in button and label cases.
std::optional<std::string> UIDriver::textOf(const kit::View& view) {
  for (auto& r : readers())
    if (auto t = r(view)) return t;
  if (auto* b = dynamic_cast<const kit::Button*>(&view)) return b->currentTitle();
  if (auto* l = dynamic_cast<const kit::Label*>(&view)) {
    // A button's own title label answers through the button.
    if (auto super = l->superview(); super && dynamic_cast<kit::Button*>(super.get())) return std::nullopt;
    return l->text();
  }
  return std::nullopt;
}

// Pending layout is done first, as the walk compares frames with the window's bounds.
std::vector<kit::ViewPtr> UIDriver::visibleViews() const {
  window_->layoutIfNeeded();
  std::vector<kit::ViewPtr> out;
  collect(window_, window_->bounds(), out);
  return out;
}

std::vector<kit::ViewPtr> UIDriver::findAllByText(const std::string& text) const {
  std::vector<kit::ViewPtr> out;
  for (auto& v : visibleViews())
    if (auto t = textOf(*v); t && *t == text) out.push_back(v);
  return out;
}

// With several matches this is the first in tree order, so a parent wins over its own subviews.
kit::ViewPtr UIDriver::findByText(const std::string& text) const {
  auto all = findAllByText(text);
  return all.empty() ? nullptr : all.front();
}

kit::ViewPtr UIDriver::findByTag(int tag) const {
  for (auto& v : visibleViews())
    if (v->tag() == tag) return v;
  return nullptr;
}

std::vector<kit::ViewPtr> UIDriver::findAllByClassName(const std::string& name) const {
  std::vector<kit::ViewPtr> out;
  for (auto& v : visibleViews())
    if (v->className() == name) out.push_back(v);
  return out;
}

bool UIDriver::tap(const kit::ViewPtr& view) {
  if (!view) {
    ADD_FAILURE() << "tap on nothing\n" << describe();
    return false;
  }
  window_->layoutIfNeeded();
  // Aims at the part that shows: a view spanning x -60 to 40 is touched at x 20, not at its true
  // middle of -10, which is off screen.
  kit::Rect visible = view->convertRectToView(view->bounds(), nullptr).intersection(window_->bounds());
  if (visible.isEmpty() || view->window() != window_) {
    ADD_FAILURE() << view->className() << " is not on screen\n" << describe();
    return false;
  }
  kit::Point p = visible.center();
  auto hit = window_->hitTest(p);
  // A touch may land on a subview, such as something inside a cell, and still count as reaching
  // the view.
  if (!hit || !(hit == view || hit->isDescendantOfView(view.get()))) {
    ADD_FAILURE() << "the touch at " << p << " reaches " << (hit ? hit->className() : std::string("nothing"))
                  << ", not " << view->className() << "\n"
                  << describe();
    return false;
  }
  tapAt(p);
  return true;
}

bool UIDriver::tapLink(const std::string& text) {
  window_->layoutIfNeeded();
  for (auto& label : findAllByClass<kit::RichTextLabel>()) {
    const auto& links = label->links();
    for (size_t i = 0; i < links.size(); ++i) {
      if (links[i].text != text) continue;
      auto frame = label->frameOfLink(i);
      // A link without a frame has no place to touch, so the search goes on to later links with
      // the same text.
      if (!frame) continue;
      kit::Point p = label->convertPointToWindow(frame->center());
      auto hit = window_->hitTest(p);
      if (hit != label) {
        ADD_FAILURE() << "the touch on the link \"" << text << "\" reaches "
                      << (hit ? hit->className() : std::string("nothing")) << "\n"
                      << describe();
        return false;
      }
      tapAt(p);
      return true;
    }
  }
  ADD_FAILURE() << "no visible link shows \"" << text << "\"\n" << describe();
  return false;
}

bool UIDriver::tapText(const std::string& text) {
  auto v = findByText(text);
  if (!v) {
    ADD_FAILURE() << "no visible view shows \"" << text << "\"\n" << describe();
    return false;
  }
  return tap(v);
}

// Touches the point as given, with no check of what lies there; callers that care hit-test
// beforehand.
void UIDriver::tapAt(kit::Point p) {
  window_->tapAt(p);
  kstest::runUntilSettled();
}

// The clock moves between touch down and touch up, so timers that wait for a hold can fire. A null
// view gives false without recording a failure.
bool UIDriver::longPress(const kit::ViewPtr& view, double seconds) {
  if (!view) return false;
  kit::Point p = view->convertRectToView(view->bounds(), nullptr).intersection(window_->bounds()).center();
  window_->touchDown(p);
  advance(seconds);
  window_->touchUp(p);
  runUntilIdle();
  return true;
}

void UIDriver::drag(kit::Point from, kit::Point to, int steps, double secondsPerStep) {
  // At least one step, which also keeps the division below from dividing by zero.
  steps = std::max(1, steps);
  window_->touchDown(from);
  for (int i = 1; i <= steps; ++i) {
    advance(secondsPerStep);
    // Runs from 1/steps to exactly 1, so the last move is already at the end point before the
    // finger lifts there.
    double f = double(i) / steps;
    window_->touchMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  window_->touchUp(to);
  runUntilIdle();
}

namespace {

// A positive `dy` drags down, a negative one up. The path is centred on the middle of the visible
// part: with the middle at y 300, a `dy` of 200 goes from 200 to 400, and -200 from 400 to 200.
bool pull(UIDriver& ui, kit::Window& window, const kit::ViewPtr& view, double dy) {
  if (!view || view->window().get() != &window) {
    ADD_FAILURE() << "no scroll view on screen to pull\n" << ui.describe();
    return false;
  }
  window.layoutIfNeeded();
  kit::Rect visible = view->convertRectToView(view->bounds(), nullptr).intersection(window.bounds());
  kit::Point from = visible.center();
  from.y -= dy / 2;
  ui.drag(from, {from.x, from.y + dy});
  return true;
}

}  // namespace

bool UIDriver::pullDown(const kit::ViewPtr& scrollView, double distance) {
  return pull(*this, *window_, scrollView, distance);
}

bool UIDriver::pullUp(const kit::ViewPtr& scrollView, double distance) {
  return pull(*this, *window_, scrollView, -distance);
}

bool UIDriver::swipeLeft(const kit::ViewPtr& view) {
  window_->layoutIfNeeded();
  kit::Rect r = view ? view->convertRectToView(view->bounds(), nullptr).intersection(window_->bounds()) : kit::Rect{};
  if (!view || r.isEmpty() || view->window() != window_) {
    ADD_FAILURE() << "swipe on a view that is not on screen\n" << describe();
    return false;
  }
  // On a fully visible row 320 points wide starting at x 0, the finger goes from x 272 to x 48.
  drag({r.x() + r.width() * 0.85, r.midY()}, {r.x() + r.width() * 0.15, r.midY()});
  return true;
}

bool UIDriver::tapAbove(const kit::ViewPtr& view, double distance) {
  window_->layoutIfNeeded();
  kit::Rect r = view ? view->convertRectToView(view->bounds(), nullptr) : kit::Rect{};
  // The point lies outside the view on purpose, so it is checked against the window's bounds
  // instead of being hit-tested against the view.
  kit::Point p{r.midX(), r.y() - distance};
  if (!view || view->window() != window_ || !window_->bounds().contains(p)) {
    ADD_FAILURE() << "no room on screen above the view\n" << describe();
    return false;
  }
  tapAt(p);
  return true;
}

// Settles before the jump, so work already queued runs at the old time, and again after it for
// whatever the jump set off.
void UIDriver::advance(double seconds) {
  kstest::runUntilSettled();
  kit::RunLoop::main().fastForwardBy(seconds);
  kstest::runUntilSettled();
}
void UIDriver::runUntilIdle() { kstest::runUntilSettled(); }

kit::ImagePtr UIDriver::render() const { return window_->renderImage(); }

void UIDriver::renderTo(const std::filesystem::path& path) const {
  if (auto err = render()->writePNG(path)) ADD_FAILURE() << "cannot write " << path << ": " << *err;
}

std::string UIDriver::describe() const {
  std::ostringstream os;
  describeInto(*window_, 0, os);
  return os.str();
}

}  // namespace kstest

namespace kstest {

bool UIDriver::typeText(const kit::ViewPtr& view, const std::string& text) {
  auto* input = dynamic_cast<kit::TextInput*>(view.get());
  if (!input) {
    ADD_FAILURE() << "not a text input: " << view->className();
    return false;
  }
  // A view that already has the focus is not tapped again, as a tap could move its caret.
  if (!view->isFirstResponder() && (!tap(view) || !view->isFirstResponder())) {
    ADD_FAILURE() << "typing into a view that did not become first responder";
    return false;
  }
  // The return key reaches the field on its own, like a key press.
  size_t start = 0;
  // "ab\ncd" goes in as "ab", "\n", "cd". After a trailing newline `start` equals the size, the
  // run is empty and the loop ends; an empty text inserts nothing.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string run = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!run.empty()) input->insertText(run);
    if (nl == std::string::npos) break;
    input->insertText("\n");
    start = nl + 1;
  }
  runUntilIdle();
  return true;
}

::testing::AssertionResult UIDriver::popsAndReleases(const std::shared_ptr<kit::NavigationController>& nav) {
  // Watched through a weak pointer, so the check itself does not keep the screen alive.
  std::weak_ptr<kit::ViewController> screen = nav->topViewController();
  auto top = screen.lock();
  if (nav->viewControllers().size() < 2) return ::testing::AssertionFailure() << "nothing to go back from";
  const std::string name = top->className();
  // This strong reference was needed for the name; kept any longer, it would make the final check
  // fail.
  top.reset();
  // The plain pop is the fallback for when `goBack` reports that it did not go back.
  if (!nav->goBack()) nav->popViewControllerAnimated(true);
  advance(1);
  // A request still on its way may hold the screen until it is answered.
  const bool answered = kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 60);
  runUntilIdle();
  if (!answered) return ::testing::AssertionFailure() << "requests still unanswered after closing " << name;
  return isReleased(screen, name);
}

::testing::AssertionResult UIDriver::isReleased(const std::weak_ptr<kit::ViewController>& screen,
                                                const std::string& name) {
  if (screen.expired()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " is still held " << screen.use_count() << " time(s) once closed";
}

}  // namespace kstest
