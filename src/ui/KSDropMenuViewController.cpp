/*
 * Drives a menu that drops from under the navigation bar when its title is tapped. The title view,
 * backdrop and item panel are each built on first use and then kept, so later openings reuse the
 * same views. A tap on the title toggles between opening and closing; opening fades the backdrop
 * in and only then springs the panel down, while closing runs both back at once and hides the root
 * at the end. Picking an item renames the title, hands the item to the owner's block and closes
 * the menu. isCurrentOpenState_ decides which way the next toggle goes.
 */
#include "ui/KSDropMenuViewController.h"

#include <cmath>

#include "kit/graphics/image.h"
#include "kit/views/animation.h"
#include "kit/views/gesture.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// Animations are added under these keys, and a new fade takes the place of one still running under
// the same key. The size key carries the frame animation that rolls the panel up.
constexpr const char* kFadeKey = "fade";
constexpr const char* kCenterKey = "center";
constexpr const char* kSizeKey = "size";

}  // namespace

std::shared_ptr<KSDropMenuViewController> KSDropMenuViewController::initWithParentViewController(
    const std::shared_ptr<kit::ViewController>& parentViewController, kit::Value dataSource, long defaultSelectedIndex,
    FinishedPick finishPickBlock) {
  auto menu = std::make_shared<KSDropMenuViewController>();
  menu->parentVC_ = parentViewController;
  // Anything but an array becomes an empty one, so the title and the panel can be built without
  // checking the type again.
  menu->dataSourceArray_ = dataSource.is_array() ? std::move(dataSource) : kit::Value::array();
  menu->defaultSelectedIndex_ = defaultSelectedIndex;
  menu->finishedPick_ = std::move(finishPickBlock);
  menu->isCurrentOpenState_ = false;
  return menu;
}

// The argument is ignored: the title view goes to the parent given at creation, and nothing is set
// when parentVC() returns none.
void KSDropMenuViewController::didMoveToParentViewController(kit::ViewController*) {
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  if (auto parent = parentVC()) parent->navigationItem()->setTitleView(navigationTitleView());
}

const std::shared_ptr<kit::Label>& KSDropMenuViewController::titleLabel() {
  if (!titleLabel_) {
    // Outside the list there is no item to name: an empty title.
    const kit::Value* item = KSMenuItem::at(dataSourceArray_, defaultSelectedIndex_);
    std::string text = item ? KSMenuItem::text(*item) : std::string();
    titleLabel_ = UIViewViewDraw::labelWithFrame({0, 0, kTitleLabelWidth, kTitleViewHeight}, text,
                                                 kit::Font::boldSystemFontOfSize(20), kit::Color::whiteColor(), false,
                                                 [](const std::shared_ptr<kit::Label>& label) {
                                                   // One line that shrinks to half its size before it is cut.
                                                   label->setNumberOfLines(1);
                                                   label->setAdjustsFontSizeToFitWidth(true);
                                                   label->setMinimumScaleFactor(0.5);
                                                 });
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
  }
  return titleLabel_;
}

const std::shared_ptr<kit::ImageView>& KSDropMenuViewController::navigationTitleIndicatorImageView() {
  if (!indicator_) indicator_ = std::make_shared<kit::ImageView>(kit::Image::imageNamed("top_scroll_menu_indicator"));
  return indicator_;
}

const kit::ViewPtr& KSDropMenuViewController::navigationTitleView() {
  if (!navigationTitleView_) {
    // The width of 130 is provisional; the frame is set again once the arrow has its place.
    auto view = std::make_shared<kit::View>(kit::Rect(0, 0, 130, kTitleViewHeight));
    view->setBackgroundColor(kit::Color::clearColor());
    const auto& label = titleLabel();
    const auto& arrow = navigationTitleIndicatorImageView();
    view->addSubview(label);
    view->addSubview(arrow);
    kit::Rect lf = label->frame();
    // Puts the arrow's left edge against the label's right edge. With a label ending at x = 100
    // and an arrow 10 wide, the centre is at 105 and the title view becomes 110 wide.
    arrow->setCenter({lf.maxX() + arrow->frame().width() / 2, lf.midY()});
    view->setFrame({0, 0, arrow->frame().maxX(), kTitleViewHeight});
    view->setUserInteractionEnabled(true);
    // The controller owns this view and the view its recognizer, so a strong capture would form a
    // cycle and keep all three alive.
    std::weak_ptr<KSDropMenuViewController> weak = sharedAs<KSDropMenuViewController>();
    view->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
      if (auto self = weak.lock()) self->openOrHiddenDropMenu();
    }));
    navigationTitleView_ = view;
  }
  return navigationTitleView_;
}

// Follows the chain of presented controllers from the key window's root to its end; null without a
// key window or a root.
std::shared_ptr<kit::ViewController> KSDropMenuViewController::topViewController() {
  auto window = kit::Window::keyWindow();
  if (!window) return nullptr;
  auto top = kit::rootViewController(*window);
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

const std::shared_ptr<kit::ImageView>& KSDropMenuViewController::backGroundView() {
  if (!backGroundView_) {
    // Below the navigation bar and the status bar of the screen on top.
    double h = kit::Screen::mainScreen()->bounds().height();
    if (auto top = topViewController()) h = top->view()->frame().height();
    // Takes 44 and 20 off the height, so 667 leaves 603. The view is kept, so the height measured
    // at the first call stays.
    auto view = std::make_shared<kit::ImageView>(kit::Rect(0, 0, KSMainScreen::width(), h - 44 - 20));
    if (auto image = kit::Image::imageNamed("menu_light_bg"))
      view->setImage(image->resizableImageWithCapInsets({3, 3, 3, 3}));
    view->setAlpha(0);
    backGroundView_ = view;
  }
  return backGroundView_;
}

// Lays the items out row by row in three equal columns and works out the panel's two resting
// places, which opening and closing animate between.
const kit::ViewPtr& KSDropMenuViewController::menuView() {
  if (!menuView_) {
    double width = KSMainScreen::width();
    auto panel = std::make_shared<kit::View>(kit::Rect(0, 0, width, 1));
    double w = width / 3;
    std::weak_ptr<KSDropMenuViewController> weak = sharedAs<KSDropMenuViewController>();
    kit::ButtonPtr last;
    size_t n = dataSourceArray_.size();
    for (size_t i = 0; i < n; ++i) {
      // The remainder gives the column and the quotient the row: at a width of 375, item 4 starts
      // at x = 125 in the second row.
      kit::Point origin{w * static_cast<double>(i % 3), kRowHeight * static_cast<double>(i / 3)};
      auto button = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
          origin, weak, KSMenuItem::text(dataSourceArray_[i]),
          [weak](kit::Control& sender) {
            if (auto self = weak.lock()) self->menuItemDidSelected(sender);
          },
          "", "", "",
          [w](const std::shared_ptr<kit::Button>& b) {
            b->setFrame({b->frame().origin, {w, kRowHeight}});
          });
      // The tag is the item's index in the data array; menuItemDidSelected finds the picked item
      // by it.
      button->setTag(static_cast<int>(i));
      panel->addSubview(button);
      last = button;
    }
    // The last button is in the lowest row, so its bottom edge is the panel's height: seven items
    // make three rows. Without items the height is 0.
    double height = last ? last->frame().maxY() : 0;
    panel->setFrame({0, 0, width, height});
    menuShownRect_ = panel->frame();
    // Shifted up by its own height, the panel ends exactly at y = 0, just above the root's top
    // edge.
    menuHiddenRect_ = menuShownRect_.offsetBy(0, -height);
    panel->setFrame(menuHiddenRect_);
    if (auto pattern = kit::Image::imageNamed("menu_dark_bg")) panel->setBackgroundColor(kit::Color::pattern(pattern));
    menuView_ = panel;
  }
  return menuView_;
}

void KSDropMenuViewController::loadView() {
  auto root = std::make_shared<kit::View>(kit::Screen::mainScreen()->bounds());
  root->setAlpha(0);
  root->setHidden(true);
  root->setBackgroundColor(kit::Color::clearColor());
  // The backdrop goes in first so that the panel lies over it.
  root->addSubview(backGroundView());
  root->addSubview(menuView());
  std::weak_ptr<KSDropMenuViewController> weak = sharedAs<KSDropMenuViewController>();
  root->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->viewTappedGesture();
  }));
  setView(root);
}

void KSDropMenuViewController::openOrHiddenDropMenu() {
  if (isCurrentOpenState_) closeMenu();
  else openMenu();
}

// The open state is set only when the 0.1 second fade finishes. A tap on the title before that
// comes here again and starts a new fade.
void KSDropMenuViewController::openMenu() {
  auto root = view();
  root->setAlpha(1);
  root->setHidden(false);
  // Open, it is in front of the screen: Escape rolls it up as a tap beside
  // the items does; it has no default.
  std::weak_ptr<KSDropMenuViewController> weakMenu = sharedAs<KSDropMenuViewController>();
  kit::layOver(*root, {[weakMenu] {
                         if (auto self = weakMenu.lock()) self->viewTappedGesture();
                       },
                       {}});

  auto arrow = navigationTitleIndicatorImageView();
  kit::View::animateWithDuration(0.3, [arrow] { arrow->setTransform(kit::AffineTransform::makeRotation(M_PI)); });

  auto fade = kit::BasicAnimation::make(kit::AnimatableProperty::Alpha, 0.1);
  fade->setFromValue(0.0);
  fade->setToValue(1.0);
  fade->setRemovedOnCompletion(false);
  std::weak_ptr<KSDropMenuViewController> weak = sharedAs<KSDropMenuViewController>();
  fade->setCompletionBlock([weak](bool finished) {
    auto self = weak.lock();
    // A fade replaced by a newer one changes nothing.
    if (!self || !finished) return;
    self->isCurrentOpenState_ = true;
    auto drop = kit::SpringAnimation::make(kit::AnimatableProperty::Center);
    // The shown and hidden places differ only in y, so moving the centre is enough: a panel 120
    // high goes from y = -60 to 60.
    drop->setToValue(self->menuShownRect_.center());
    drop->setSpringBounciness(7);
    drop->setSpringSpeed(20);
    // The second component is the vertical one; positive, it starts the panel downwards.
    drop->setVelocity({0, 150, 0, 0});
    self->menuView()->addAnimation(drop, kCenterKey);
  });
  backGroundView()->addAnimation(fade, kFadeKey);
}

void KSDropMenuViewController::closeMenu() {
  // Cleared at once, not when the animations end, so a tap during the roll-up opens the menu
  // again.
  isCurrentOpenState_ = false;
  // The check keeps view() from loading a view just to withdraw it.
  if (isViewLoaded()) kit::withdrawOverlay(*view());
  auto arrow = navigationTitleIndicatorImageView();
  kit::View::animateWithDuration(0.2, [arrow] { arrow->setTransform(kit::AffineTransform::identity()); });
  auto rise = kit::BasicAnimation::make(kit::AnimatableProperty::Frame, 0.2);
  rise->setToValue(menuHiddenRect_);
  menuView()->addAnimation(rise, kSizeKey);
  callWhenMenuViewHidden();
}

// The fade takes 0.3 seconds and the panel's rise 0.2, so the root is hidden only after the panel
// has had time to slide away. An interrupted fade leaves the root as it is.
void KSDropMenuViewController::callWhenMenuViewHidden() {
  auto backdrop = backGroundView();
  std::weak_ptr<KSDropMenuViewController> weak = sharedAs<KSDropMenuViewController>();
  kit::View::animateWithDuration(
      0.3, [backdrop] { backdrop->setAlpha(0); },
      [weak](bool finished) {
        auto self = weak.lock();
        if (!self || !finished) return;
        auto root = self->view();
        root->setAlpha(0);
        root->setHidden(true);
      });
}

void KSDropMenuViewController::menuItemDidSelected(kit::Control& sender) {
  auto* button = dynamic_cast<kit::Button*>(&sender);
  if (button) titleLabel()->setText(button->titleForState(kit::ControlStateNormal).value_or(""));
  const kit::Value* item = KSMenuItem::at(dataSourceArray_, sender.tag());
  if (finishedPick_ && item) {
    // The copy keeps the function alive while it runs, even if the owner's code replaces
    // finishedPick_. The owner hears of the pick before the menu starts to close.
    auto block = finishedPick_;
    block(*item);
  }
  closeMenu();
}
