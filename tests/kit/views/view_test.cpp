/*
 * Checks the view tree and what is built on it: geometry, layout, hit testing, touches, focus,
 * labels, buttons, image placement and drawing. Most tests build a small tree by hand and compare
 * exact rectangles or orders, while those that send touches or render put the views into a window
 * first. The drawing tests compare single pixels or a whole picture against a reference drawn by a
 * second route. Several tests change one view step by step, so each expected value follows from
 * the state left by the previous step.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/views/button.h"
#include "kit/views/gesture.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/layer.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;
using kit::Size;
using kit::View;

class ViewTest : public kstest::KitTest {};

std::shared_ptr<View> makeView(Rect r) { return std::make_shared<View>(r); }

TEST_F(ViewTest, FrameBoundsCenterAndTransformAgree) {
  auto v = makeView({10, 20, 100, 50});
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  // The centre is in the parent's coordinates: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
  EXPECT_EQ(v->center(), (Point{60, 45}));
  v->setCenter({100, 100});
  EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
  v->setBounds({0, 0, 40, 40});
  // New bounds keep the centre, so the view shrinks around (100, 100) and its origin becomes 100 -
  // 20 = 80.
  EXPECT_EQ(v->frame(), Rect(80, 80, 40, 40));
  v->setTransform(kit::AffineTransform::makeScale(2, 2));
  // Scaling works around the centre too: 40 becomes 80 and the origin 100 - 40 = 60. The bounds
  // stay at 40, as the transform shows only in the frame.
  EXPECT_EQ(v->frame(), Rect(60, 60, 80, 80));
  EXPECT_EQ(v->bounds().size, (Size{40, 40}));
  // Back to the identity before the frame is set, so the centre can be read off the new frame
  // directly.
  v->setTransform({});
  v->setFrame({0, 0, 10, 10});
  EXPECT_EQ(v->center(), (Point{5, 5}));
}

TEST_F(ViewTest, HierarchyOrderTagsAndSuperviewIsWeak) {
  auto root = makeView({0, 0, 100, 100});
  auto a = makeView({}), b = makeView({}), c = makeView({});
  a->setTag(1), b->setTag(2), c->setTag(3);
  root->addSubview(a);
  root->addSubview(b);
  root->insertSubview(c, 0);
  // Index 0 is the back. `c` was added last but inserted there, so it comes before `a` and `b`.
  EXPECT_EQ(root->subviews(), (std::vector<kit::ViewPtr>{c, a, b}));
  root->bringSubviewToFront(c);
  root->sendSubviewToBack(b);
  EXPECT_EQ(root->subviews(), (std::vector<kit::ViewPtr>{b, a, c}));
  root->exchangeSubviewAtIndex(0, 2);
  EXPECT_EQ(root->subviews(), (std::vector<kit::ViewPtr>{c, a, b}));
  // `c` is already a child, so this moves it rather than adding it a second time.
  root->insertSubviewAbove(c, b);
  EXPECT_EQ(root->subviews(), (std::vector<kit::ViewPtr>{a, b, c}));

  auto grandchild = makeView({});
  grandchild->setTag(7);
  b->addSubview(grandchild);
  EXPECT_EQ(root->viewWithTag(7), grandchild);
  EXPECT_EQ(root->viewWithTag(99), nullptr);
  EXPECT_TRUE(grandchild->isDescendantOfView(root.get()));

  // Moving a view to another parent takes it out of the first.
  a->addSubview(grandchild);
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(grandchild->superview(), a);
  // A view cannot become its own ancestor's child.
  grandchild->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);

  // The local pointer is the only owner of `root`. If a child held its parent strongly, the weak
  // pointer would not expire here.
  std::weak_ptr<View> weakRoot = root;
  root.reset();
  EXPECT_TRUE(weakRoot.expired());
  EXPECT_EQ(a->superview(), nullptr);
}

// The parent grows by 100 across and 30 down. Flexible parts share the growth by their size: with
// a flexible top of 10 and height of 20, the 30 points split into 10 and 20, giving a top of 20
// and a height of 40. Equal margins of 10 on both sides take 50 each, so x becomes 60.
TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  struct Case {
    unsigned mask;
    Rect expected;
  } cases[] = {
      {kit::ViewAutoresizingNone, {10, 10, 80, 20}},
      {kit::ViewAutoresizingFlexibleWidth, {10, 10, 180, 20}},
      {kit::ViewAutoresizingFlexibleLeftMargin, {110, 10, 80, 20}},
      {kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleRightMargin, {60, 10, 80, 20}},
      {kit::ViewAutoresizingFlexibleTopMargin | kit::ViewAutoresizingFlexibleHeight, {10, 20, 80, 40}},
  };
  for (auto& c : cases) {
    auto parent = makeView({0, 0, 100, 100});
    auto child = makeView({10, 10, 80, 20});
    child->setAutoresizingMask(c.mask);
    // The child must be in place before the parent is resized, since it is that change which moves
    // it.
    parent->addSubview(child);
    parent->setFrame({0, 0, 200, 130});
    EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
  }
}

TEST_F(ViewTest, LayoutRunsOncePerMarkAndSizeToFitUsesSizeThatFits) {
  struct Counting : View {
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
    Size sizeThatFits(Size) const override { return {33, 44}; }
  };
  auto v = std::make_shared<Counting>();
  v->layoutIfNeeded();
  v->layoutIfNeeded();
  // The second call finds nothing marked and does no work.
  EXPECT_EQ(v->layouts, 1);
  // The new size marks the view again, so the next call lays it out once more.
  v->setFrame({5, 5, 10, 10});
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 2);
  v->sizeToFit();
  // Only the size comes from sizeThatFits; the origin stays where it was.
  EXPECT_EQ(v->frame(), Rect(5, 5, 33, 44));
}

TEST_F(ViewTest, PointConversionFollowsFramesBoundsAndTransforms) {
  auto root = makeView({0, 0, 320, 568});
  auto a = makeView({10, 20, 100, 100});
  auto b = makeView({5, 5, 50, 50});
  root->addSubview(a);
  a->addSubview(b);
  // Each step up adds the view's origin: 1 + 5 + 10 = 16 and 1 + 5 + 20 = 26. The next line takes
  // the same way down.
  EXPECT_EQ(b->convertPointToView({1, 1}, root.get()), (Point{16, 26}));
  EXPECT_EQ(root->convertPointToView({16, 26}, b.get()), (Point{1, 1}));
  a->setBounds({0, 10, 100, 100});  // scrolled down by 10
  // A bounds origin of 10 moves the content of `a` up by 10, so y goes from 26 to 16. A null
  // target converts to the top of the tree.
  EXPECT_EQ(b->convertPointToView({1, 1}, nullptr), (Point{16, 16}));
  a->setTransform(kit::AffineTransform::makeScale(2, 2));
  Point p = b->convertPointToWindow({0, 0});
  Point back = b->convertPointFromWindow(p);
  // Going through a scale and back may leave rounding errors, so the round trip is compared with a
  // small tolerance.
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  EXPECT_EQ(b->convertRectToView(b->bounds(), b.get()), b->bounds());
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
  auto root = makeView({0, 0, 200, 200});
  auto back = makeView({0, 0, 100, 100});
  auto front = makeView({50, 50, 100, 100});
  root->addSubview(back);
  root->addSubview(front);
  // The point lies in both views, and the one added later is in front.
  EXPECT_EQ(root->hitTest({60, 60}), front);
  EXPECT_EQ(root->hitTest({10, 10}), back);
  EXPECT_EQ(root->hitTest({190, 10}), root);
  EXPECT_EQ(root->hitTest({300, 10}), nullptr);

  struct Case {
    std::function<void()> change;
  } changes[] = {
      {[&] { front->setHidden(true); }},
      {[&] { front->setAlpha(0); }},
      {[&] { front->setUserInteractionEnabled(false); }},
  };
  for (auto& c : changes) {
    // Undoes all three changes before each case, so that every one is tested alone.
    front->setHidden(false), front->setAlpha(1), front->setUserInteractionEnabled(true);
    c.change();
    EXPECT_EQ(root->hitTest({60, 60}), back);
  }
  // A subview outside its parent's bounds is not reached.
  auto outside = makeView({120, 0, 20, 20});
  back->addSubview(outside);
  EXPECT_NE(root->hitTest({125, 5}), outside);
}

TEST_F(ViewTest, TapReachesTheControlThroughHitTesting) {
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setFrame({20, 20, 100, 44});
  window->addSubview(button);
  int ups = 0, downs = 0;
  bool highlightedDuringTouch = false;
  button->addAction([&](kit::Control&) { ++ups; }, kit::ControlEventTouchUpInside);
  // The state is noted inside the action, as the highlight is gone again once the tap has
  // returned.
  button->addAction([&](kit::Control& c) { ++downs, highlightedDuringTouch = c.isHighlighted(); },
                    kit::ControlEventTouchDown);
  window->tapAt({30, 30});
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(downs, 1);
  EXPECT_TRUE(highlightedDuringTouch);
  EXPECT_FALSE(button->isHighlighted());

  // Dragging far away and lifting there is touch-up-outside.
  int outside = 0;
  button->addAction([&](kit::Control&) { ++outside; }, kit::ControlEventTouchUpOutside);
  window->touchDown({30, 30});
  // The move ends far outside the button, so lifting the finger there counts as outside and `ups`
  // stays at 1.
  window->touchMove({300, 500});
  window->touchUp({300, 500});
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(outside, 1);

  // Disabled or hidden: nothing.
  button->setEnabled(false);
  window->tapAt({30, 30});
  // Enabled again before it is hidden, so the second tap tests hiding alone.
  button->setEnabled(true);
  button->setHidden(true);
  window->tapAt({30, 30});
  EXPECT_EQ(ups, 1);
}

TEST_F(ViewTest, TargetsAreWeakAndRemovable) {
  struct Screen : kit::Object {
    int taps = 0;
    void tapped(kit::Control&) { ++taps; }
  };
  auto screen = std::make_shared<Screen>();
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->addTarget(screen, &Screen::tapped, kit::ControlEventTouchUpInside);
  // Sends the event directly, without a touch, so this test needs no window.
  button->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  EXPECT_EQ(screen->taps, 1);
  button->removeTarget(screen, kit::ControlEventTouchUpInside);
  button->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  EXPECT_EQ(screen->taps, 1);
  // Added again so that the last send still has a registration to go through when its target is
  // gone.
  button->addTarget(screen, &Screen::tapped, kit::ControlEventTouchUpInside);
  std::weak_ptr<Screen> weak = screen;
  screen.reset();
  EXPECT_TRUE(weak.expired());
  button->sendActionsForControlEvents(kit::ControlEventTouchUpInside);  // target gone: skipped
}

TEST_F(ViewTest, TouchesTravelUpTheResponderChain) {
  struct Recorder : View {
    std::vector<std::string>* log;
    void touchesBegan(const kit::Touches&) override { log->push_back("began"); }
    void touchesEnded(const kit::Touches& t) override {
      // The position is asked for in this view's own coordinates: x = 110 in the window is 10 in a
      // view that starts at 100.
      log->push_back("ended at " + std::to_string(int(t.front()->locationInView(this).x)));
    }
  };
  std::vector<std::string> log;
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto parent = std::make_shared<Recorder>();
  parent->log = &log;
  parent->setFrame({100, 0, 100, 100});
  // The child is what the tap hits, but it does not handle touches, so they pass on to its parent.
  auto child = makeView({0, 0, 50, 50});
  parent->addSubview(child);
  window->addSubview(parent);
  window->tapAt({110, 10});
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended at 10"}));
}

TEST_F(ViewTest, FirstResponderResignsThroughEndEditing) {
  struct Field : View {
    bool canBecomeFirstResponder() const override { return true; }
  };
  auto root = makeView({0, 0, 100, 100});
  auto field = std::make_shared<Field>();
  root->addSubview(field);
  EXPECT_FALSE(root->becomeFirstResponder());
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  // Called on the root, which is not first responder itself, so the call has to look for it among
  // the descendants.
  EXPECT_TRUE(root->endEditing(true));
  EXPECT_FALSE(field->isFirstResponder());
  field->becomeFirstResponder();
  // Taking the view out of the tree ends its focus without an explicit resign.
  field->removeFromSuperview();
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ViewTest, LabelMeasuresWrapsAndShrinks) {
  auto label = std::make_shared<kit::Label>(Rect(0, 0, 100, 40));
  label->setFont(kit::Font::systemFontOfSize(15));
  label->setText("血压测量 Blood pressure measurement");
  Size one = label->sizeThatFits({100, 0});
  EXPECT_GT(one.width, 100);  // one line: as wide as the text
  // Zero lifts the limit on lines, so the text wraps within the 100 points offered instead of
  // running past them.
  label->setNumberOfLines(0);
  Size many = label->sizeThatFits({100, 0});
  EXPECT_LE(many.width, 100);
  EXPECT_GT(many.height, one.height);
  EXPECT_EQ(label->displayedLineCount(), 2);  // the 40-point height shows two lines

  label->setNumberOfLines(1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  EXPECT_LT(label->effectiveFontSize(), 15);
  // The scale factor sets the floor: 15 * 0.5 = 7.5.
  EXPECT_GE(label->effectiveFontSize(), 7.5);
  label->setText("短");
  // The size is worked out anew for each text, so a short one gets the full 15 again.
  EXPECT_EQ(label->effectiveFontSize(), 15);
  label->setText("");
  EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{0, 0}));
}

TEST_F(ViewTest, ButtonStatesFallBackToNormal) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setTitle("保存");
  button->setTitle("已选", kit::ControlStateSelected);
  button->setTitleColor(Color::redColor(), kit::ControlStateHighlighted);
  EXPECT_EQ(button->currentTitle(), "保存");
  EXPECT_EQ(button->currentTitleColor(), Color::whiteColor());
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitleColor(), Color::redColor());
  EXPECT_EQ(button->titleLabel()->textColor(), Color::redColor());
  button->setHighlighted(false);
  button->setSelected(true);
  EXPECT_EQ(button->titleLabel()->text(), "已选");
  button->setSelected(false);
  // No title was set for the disabled state, so the normal one is returned.
  EXPECT_FALSE(button->titleForState(kit::ControlStateDisabled) != std::optional<std::string>("保存"));

  auto img = kit::Image::imageWithSize({20, 10}, false, 2, [](kit::Canvas&) {});
  button->setImage(img);
  button->setContentEdgeInsets({2, 3, 4, 5});
  Size fit = button->sizeThatFits({});
  // The width is the image's 20 points, the title's own width and the left and right insets, 3 + 5
  // = 8.
  EXPECT_EQ(fit.width, 20 + button->titleLabel()->sizeThatFits({}).width + 8);
  button->setUnderlinedTitle("忘记密码");
  EXPECT_TRUE(button->titleLabel()->isUnderlined());
  // A plain title replaces the underlined one completely, the underline included.
  button->setTitle("普通");
  EXPECT_FALSE(button->titleLabel()->isUnderlined());
}

TEST_F(ViewTest, ATitleInsetMovesTheTitleWithoutCuttingItWhereThereIsRoom) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setTitle("男");
  button->setFrame({0, 0, 50, 25});
  button->layoutIfNeeded();
  // Copied, because the next layout changes the label's frame.
  const Rect plain = button->titleLabel()->frame();
  button->setTitleEdgeInsets({0, 5, 0, 0});
  button->layoutIfNeeded();
  // The title moves by the whole inset and keeps its width, as there is still room to its right.
  EXPECT_EQ(button->titleLabel()->frame().x(), plain.x() + 5);
  EXPECT_EQ(button->titleLabel()->frame().width(), plain.width());
  // Against the right edge the inset still narrows it.
  button->setTitleEdgeInsets({0, 30, 0, 0});
  button->layoutIfNeeded();
  EXPECT_LE(button->titleLabel()->frame().maxX(), 50);
  // A title that the move would cut but that fits inside the insets stays whole, centred there.
  button->setTitle("餐后两小时");
  button->titleLabel()->setFont(kit::Font::systemFontOfSize(13));
  button->setFrame({0, 0, 90, 27});
  button->setTitleEdgeInsets({0, 15, 0, 0});
  button->layoutIfNeeded();
  double whole = button->titleLabel()->sizeThatFits({}).width;
  EXPECT_EQ(button->titleLabel()->frame().width(), whole);
  // The inset leaves the span from 15 to 90. It is 75 wide, so its middle lies at 52.5.
  EXPECT_DOUBLE_EQ(button->titleLabel()->frame().midX(), 15 + 75 / 2.0);
}

TEST_F(ViewTest, ImageViewPlacesItsImageByContentMode) {
  auto img = kit::Image::imageWithSize({20, 10}, false, 2, [](kit::Canvas&) {});
  auto iv = std::make_shared<kit::ImageView>(img);
  // A view made from an image takes the image's size in points.
  EXPECT_EQ(iv->frame(), Rect(0, 0, 20, 10));
  EXPECT_FALSE(iv->isUserInteractionEnabled());
  iv->setFrame({0, 0, 100, 100});
  struct Case {
    kit::ContentMode mode;
    Rect expected;
  } cases[] = {
      {kit::ContentMode::ScaleToFill, {0, 0, 100, 100}},       {kit::ContentMode::ScaleAspectFit, {0, 25, 100, 50}},
      {kit::ContentMode::ScaleAspectFill, {-50, 0, 200, 100}}, {kit::ContentMode::Center, {40, 45, 20, 10}},
      {kit::ContentMode::BottomRight, {80, 90, 20, 10}},
  };
  // Fitting scales the 20 by 10 image by 5 to 100 by 50, which leaves 25 above it. Filling scales
  // it by 10 to 200 by 100, which reaches out by 50 on the left. The modes that do not scale keep
  // 20 by 10 and only place it: centred, x is (100 - 20) / 2 = 40.
  for (auto& c : cases) {
    iv->setContentMode(c.mode);
    EXPECT_EQ(iv->imageRect(), c.expected);
  }
}

TEST_F(ViewTest, WindowRendersBackgroundsBordersClippingAndAlpha) {
  auto window = std::make_shared<kit::Window>(Rect(0, 0, 100, 100));
  window->setBackgroundColor(Color::whiteColor());
  auto box = makeView({10, 10, 40, 40});
  box->setBackgroundColor(Color::redColor());
  box->layer()->setBorderWidth(2);
  box->layer()->setBorderColor(Color::blueColor());
  box->setClipsToBounds(true);
  // Starts at 40 in the window and would reach 80, but the box clips it at 50.
  auto overflow = makeView({30, 30, 40, 40});
  overflow->setBackgroundColor(Color::greenColor());
  box->addSubview(overflow);
  auto faded = makeView({60, 60, 30, 30});
  faded->setBackgroundColor(Color::blackColor());
  faded->setAlpha(0.5);
  window->addSubview(box);
  window->addSubview(faded);

  auto img = window->renderImage();
  ASSERT_EQ(img->pixelWidth(), 200);  // scale 2
  EXPECT_EQ(img->pixelAt(2, 2), Color::rgba(1, 1, 1));
  // The box starts at pixel 20 and its border covers 2 points, or 4 pixels, so 21 lies in it and
  // 40 in the fill.
  EXPECT_EQ(img->pixelAt(21, 40), Color::rgba(0, 0, 1));    // border
  EXPECT_EQ(img->pixelAt(40, 40), Color::rgba(1, 0, 0));    // fill
  EXPECT_EQ(img->pixelAt(90, 90), Color::rgba(0, 1, 0));    // subview inside
  EXPECT_EQ(img->pixelAt(110, 110), Color::rgba(1, 1, 1));  // clipped away
  Color grey = img->pixelAt(170, 170);
  // Half black over the white window gives a middle grey.
  EXPECT_NEAR(grey.red(), 0.5, 0.01);

  box->layer()->setCornerRadius(10);
  img = window->renderImage();
  // The same spot was border before; rounding the corner uncovers the window there.
  EXPECT_EQ(img->pixelAt(21, 21), Color::rgba(1, 1, 1));  // rounded corner
}

// A faded view is composited from a group no larger than what it paints,
// with the same pixels as a group over the whole picture: at fractional
// places, with an image reaching out of its view, and with a masking view.
TEST_F(ViewTest, AFadedViewLooksAsAGroupOverTheWholePictureWould) {
  auto image = kit::Image::imageWithSize({30, 12}, false, 2, [](kit::Canvas& c) {
    c.fillRect({0, 0, 30, 12}, Color::blueColor());
    c.fillRect({5, 3, 10, 6}, Color::redColor());
  });
  // The fractions put the edges between pixels, where a group cut too tightly or shifted would
  // change the blending.
  auto plain = makeView({10.3, 10.7, 20.2, 15.1});
  plain->setBackgroundColor(Color::greenColor());
  plain->layer()->setBorderWidth(1.5);
  plain->layer()->setBorderColor(Color::blackColor());
  auto wide = std::make_shared<kit::ImageView>(image);
  wide->setFrame({40.25, 12.5, 10, 8});
  // Centred without scaling, the 30 by 12 image sticks out of its 10 by 8 view by 10 points on
  // each side and 2 above and below.
  wide->setContentMode(kit::ContentMode::Center);
  auto masking = makeView({12.6, 40.4, 30, 20});
  masking->setClipsToBounds(true);
  masking->layer()->setCornerRadius(4.3);
  // Wider than the masking view on both sides, so it is cut by the rounded corners' outline.
  auto inner = makeView({-5, 5, 50, 10});
  inner->setBackgroundColor(Color::redColor());
  masking->addSubview(inner);
  for (const auto& faded : std::vector<std::shared_ptr<View>>{plain, wide, masking}) {
    auto window = std::make_shared<kit::Window>(Rect(0, 0, 80, 80));
    window->setBackgroundColor(Color::whiteColor());
    window->addSubview(faded);
    faded->setAlpha(0.5);
    auto drawn = window->renderImage();
    // Set back to 1, so the group below is the only thing that fades the reference; otherwise the
    // view could be faded twice.
    faded->setAlpha(1);
    auto expected = kit::Image::imageWithSize({80, 80}, false, 2, [&](kit::Canvas& c) {
      c.fillRect({0, 0, 80, 80}, Color::whiteColor());
      c.beginTransparencyLayer(0.5);
      // The hierarchy is drawn from the view's own origin, so the canvas is moved to where the
      // view lies in the window.
      c.translate(faded->frame().x(), faded->frame().y());
      kit::drawViewHierarchy(c, *faded);
      c.endTransparencyLayer();
    });
    int differing = 0;
    // Differing pixels are counted and checked once, so a broken picture gives one failure instead
    // of up to 25600.
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) differing += drawn->pixelAt(x, y) != expected->pixelAt(x, y);
    EXPECT_EQ(differing, 0) << faded->className();
    faded->removeFromSuperview();
  }
}

TEST_F(ViewTest, AShapeLayerStrokesALongTraceAsTheWholePathWouldLook) {
  kit::Path trace;
  // The trace runs from -10000 to 9999, with a point at each step, but only 0 to 60 shows in the
  // layer. That makes it a case where leaving out the far parts would be tempting, and must not be
  // visible.
  trace.moveTo({-10000, 30});
  for (int i = -9999; i < 10000; ++i) trace.lineTo({double(i), 30 + 20 * std::sin(i * 0.7)});
  auto layer = std::make_shared<kit::ShapeLayer>();
  layer->setFrame({0, 0, 60, 60});
  layer->setPath(trace);
  layer->setFillColor(std::nullopt);
  layer->setStrokeColor(Color::greenColor());
  layer->setLineWidth(2);
  auto viaLayer = kit::Image::imageWithSize({60, 60}, false, 2, [&](kit::Canvas& c) { layer->drawInContext(c); });
  // The reference strokes the complete path straight through cairo, with the layer's colour and
  // line width.
  auto whole = kit::Image::imageWithSize({60, 60}, false, 2, [&](kit::Canvas& c) {
    cairo_t* cr = c.cairo();
    trace.addTo(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_set_line_width(cr, 2);
    cairo_set_miter_limit(cr, 10);
    cairo_stroke(cr);
  });
  // The same pixels, but for cairo's rounding of edge coverage.
  double largest = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      const Color a = viaLayer->pixelAt(x, y), b = whole->pixelAt(x, y);
      // As painted: each channel weighed by its coverage.
      largest = std::max({largest, std::abs(a.red() * a.alpha() - b.red() * b.alpha()),
                          std::abs(a.green() * a.alpha() - b.green() * b.alpha()),
                          std::abs(a.blue() * a.alpha() - b.blue() * b.alpha()), std::abs(a.alpha() - b.alpha())});
    }
  EXPECT_LE(largest, 8 / 255.0);
}

}  // namespace
