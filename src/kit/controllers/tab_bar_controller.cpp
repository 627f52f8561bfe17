/*
 * Draws a bar of tabs and shows the view of the child controller whose tab is selected. An item
 * that changes makes its bar rebuild its buttons; a tap runs from the button through onTap to
 * tabTapped, which asks the delegate and then calls setSelectedIndex. The controller's selected_
 * is an index into its children, and refreshTabBar copies children and selection into the bar, so
 * it has to run after either changes. showSelected puts the chosen view below the bar and decides
 * whether the bar is hidden.
 */
#include "kit/controllers/tab_bar_controller.h"

#include <algorithm>

#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/text.h"

namespace kit {

// --- TabBarItem ----------------------------------------------------------------

TabBarItem::Appearance& TabBarItem::appearance() { return *SharedInstance<Appearance>::get(); }

// The title offset is copied from the appearance now, so later changes to the appearance don't
// move this item's title. The title font, by contrast, is read at each drawing.
TabBarItem::TabBarItem(std::string title, ImagePtr image, int tag)
    : title_(std::move(title)),
      image_(std::move(image)),
      tag_(tag),
      titleOffset_(appearance().titlePositionAdjustment) {}

TabBarItem::TabBarItem(std::string title, ImagePtr image, ImagePtr selectedImage)
    : title_(std::move(title)),
      image_(std::move(image)),
      selectedImage_(std::move(selectedImage)),
      titleOffset_(appearance().titlePositionAdjustment) {}

// An item that is in no bar, or whose bar is gone, just keeps the new value.
void TabBarItem::changed() {
  if (auto bar = bar_.lock()) bar->rebuild();
}
void TabBarItem::setTitle(std::string t) { title_ = std::move(t), changed(); }
void TabBarItem::setImage(ImagePtr i) { image_ = std::move(i), changed(); }
void TabBarItem::setBadgeValue(std::optional<std::string> b) { badge_ = std::move(b), changed(); }

// --- TabBar ----------------------------------------------------------------------

namespace {

// A button's selected state and indicator are set when it is made; a new selection replaces the
// buttons through TabBar::rebuild instead of updating them.
class TabBarButton : public Control {
 public:
  TabBarButton(TabBarItemPtr item, bool selected, ImagePtr indicator)
      : item_(std::move(item)), selectedState_(selected), indicator_(std::move(indicator)) {
    setOpaque(false);
  }
  void drawRect(Canvas& canvas, const Rect&) override {
    Rect b = bounds();
    if (selectedState_ && indicator_) canvas.drawImage(*indicator_, b);
    Color color = selectedState_ ? tintColor() : Color::white(0.57, 1);
    ImagePtr image = selectedState_ && item_->selectedImage() ? item_->selectedImage() : item_->image();
    // Without an image this box still serves to place the badge.
    Rect imageRect{b.midX() - 15, 4, 30, 30};
    if (image) {
      Size s = image->size();
      // Centred in a band 30 high that starts at 4: an image 20 high gets y = 9, and one 50 high
      // would get -6 and is held at 0.
      imageRect = {b.midX() - s.width / 2, std::max(0.0, 4 + (30 - s.height) / 2), s.width, s.height};
      canvas.drawImage(*image, imageRect);
    }
    Font font = TabBarItem::appearance().titleFont.value_or(Font::systemFontOfSize(10));
    TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    Size off = item_->titlePositionAdjustment();
    TextLayout title(item_->title(), style, b.width());
    // The title ends 2 above the bottom edge before the offset is added: 12 high in a button of
    // 49, it starts at 35.
    title.draw(canvas, {off.width, b.height() - title.size().height - 2 + off.height});
    if (const auto& badge = item_->badgeValue()) {
      TextStyle bs;
      bs.font = Font::systemFontOfSize(13);
      bs.color = Color::whiteColor();
      TextLayout text(*badge, bs, 0);
      // At least as wide as it is high, so a short badge is a circle: text 4 wide gives 18, text
      // 20 wide gives 30.
      double w = std::max(18.0, text.size().width + 10);
      Rect r{imageRect.maxX() - 6, 2, w, 18};
      canvas.fillPath(Path::roundedRect(r, 9), Color::rgba(1, 0.23, 0.19));
      text.draw(canvas, {r.midX() - text.size().width / 2, r.midY() - text.size().height / 2});
    }
  }
  TabBarItemPtr item_;
  bool selectedState_;
  ImagePtr indicator_;
};

}  // namespace

TabBar::Appearance& TabBar::appearance() { return *SharedInstance<Appearance>::get(); }

TabBar::TabBar(const Rect& frame) : View(frame) {
  // The appearance is read once, here; bars that already exist don't follow later changes to it.
  const Appearance& look = appearance();
  background_ = look.backgroundImage;
  indicator_ = look.selectionIndicatorImage;
  barTint_ = look.barTintColor;
  if (look.tintColor) setTintColor(*look.tintColor);
  setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
}

void TabBar::setItems(std::vector<TabBarItemPtr> items) {
  // Old items are let go before the new ones are tied to the bar, so an item in both lists ends up
  // attached.
  for (auto& i : items_) i->bar_.reset();
  std::erase(items, nullptr);
  items_ = std::move(items);
  auto self = std::static_pointer_cast<TabBar>(shared_from_this());
  for (auto& i : items_) i->bar_ = self;
  if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_.reset();
  rebuild();
}

void TabBar::setSelectedItem(TabBarItemPtr item) {
  // An item that isn't in the bar is ignored, while null clears the selection.
  if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) return;
  selected_ = std::move(item);
  rebuild();
}

std::shared_ptr<Control> TabBar::buttonForItem(const TabBarItemPtr& item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  // Buttons and items match by position. While rebuild is still filling the buttons the sizes can
  // differ, and null is returned rather than a wrong button.
  if (it == items_.end() || buttons_.size() != items_.size()) return nullptr;
  return buttons_[static_cast<size_t>(it - items_.begin())];
}

void TabBar::rebuild() {
  for (auto& b : buttons_) b->removeFromSuperview();
  buttons_.clear();
  // The bar owns the buttons and they own their actions, so a strong capture of the bar would keep
  // it alive for good.
  std::weak_ptr<TabBar> weak = std::static_pointer_cast<TabBar>(shared_from_this());
  for (auto& item : items_) {
    auto button = std::make_shared<TabBarButton>(item, item == selected_, indicator_);
    button->setEnabled(item->isEnabled());
    std::weak_ptr<TabBarItem> weakItem = item;
    button->addAction(
        [weak, weakItem](Control&) {
          auto bar = weak.lock();
          auto item = weakItem.lock();
          if (bar && item && bar->onTap) bar->onTap(item);
        },
        ControlEventTouchUpInside);
    buttons_.push_back(button);
    addSubview(button);
  }
  setNeedsLayout();
  layoutIfNeeded();
  setNeedsDisplay();
}

void TabBar::layoutSubviews() {
  // Also keeps the division below from a zero count. A bar 320 wide with 4 buttons gives each 80,
  // the third starting at 160.
  if (buttons_.empty()) return;
  Rect b = bounds();
  double w = b.width() / static_cast<double>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame({w * static_cast<double>(i), 0, w, b.height()});
}

void TabBar::drawRect(Canvas& canvas, const Rect&) {
  Rect b = bounds();
  // A background image replaces both the tint fill and the thin line along the top.
  if (background_) {
    canvas.drawImage(*background_, b);
  } else {
    canvas.fillRect(b, barTint_.value_or(Color::white(0.97, 1)));
    canvas.fillRect({0, 0, b.width(), 0.5}, Color::white(0.7, 1));
  }
}

// --- TabBarController --------------------------------------------------------------

TabBarController::TabBarController() = default;

const TabBarPtr& TabBarController::tabBar() {
  if (!tabBar_) {
    Rect s = Screen::mainScreen()->bounds();
    tabBar_ = std::make_shared<TabBar>(Rect{0, s.height() - TabBar::kHeight, s.width(), TabBar::kHeight});
    std::weak_ptr<TabBarController> weak = sharedAs<TabBarController>();
    tabBar_->onTap = [weak](const TabBarItemPtr& item) {
      auto self = weak.lock();
      if (!self) return;
      auto& items = self->tabBar_->items();
      auto it = std::find(items.begin(), items.end(), item);
      if (it != items.end()) self->tabTapped(static_cast<long>(it - items.begin()));
    };
    // Brings in children and a selection set before the bar existed, since refreshTabBar does
    // nothing until tabBar_ is set.
    refreshTabBar();
  }
  return tabBar_;
}

void TabBarController::refreshTabBar() {
  if (!tabBar_) return;
  std::vector<TabBarItemPtr> items;
  for (auto& vc : childViewControllers()) items.push_back(vc->tabBarItem());
  tabBar_->setItems(items);
  tabBar_->setSelectedItem(selected_ >= 0 && selected_ < static_cast<long>(items.size()) ? items[selected_] : nullptr);
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool) {
  auto next = acceptableChildren(controllers);
  // Taken before the children change, to tell below whether another controller now stands at the
  // selected index.
  auto oldSelected = selectedViewController();
  auto old = childViewControllers();
  for (auto& vc : old)
    if (std::find(next.begin(), next.end(), vc) == next.end()) {
      vc->willMoveToParentViewController(nullptr);
      if (vc->isViewLoaded() && view_ && vc->viewIfLoaded()->superview() == view_)
        vc->viewIfLoaded()->removeFromSuperview();
      vc->removeFromParentViewController();
    }
  for (auto& vc : next)
    if (std::find(old.begin(), old.end(), vc) == old.end()) addChildViewController(vc);
  // Sets the order of the new list for kept and added children alike, before the added ones hear
  // didMove.
  children_ = next;
  for (auto& vc : next)
    if (std::find(old.begin(), old.end(), vc) == old.end()) vc->didMoveToParentViewController(this);
  // The selection is kept by index, not by controller: with index 2 selected, a new list of two
  // falls back to 0, while index 1 stays and may now mean another controller.
  if (next.empty()) selected_ = -1;
  else if (selected_ < 0 || selected_ >= static_cast<long>(next.size())) selected_ = 0;
  refreshTabBar();
  if (selectedViewController() != oldSelected || !oldSelected) {
    if (oldSelected && oldSelected->isViewLoaded() && view_ && oldSelected->viewIfLoaded()->superview() == view_)
      oldSelected->viewIfLoaded()->removeFromSuperview();
    showSelected();
  }
}

ViewControllerPtr TabBarController::selectedViewController() const {
  auto& vcs = childViewControllers();
  if (selected_ < 0 || selected_ >= static_cast<long>(vcs.size())) return nullptr;
  return vcs[selected_];
}

bool TabBarController::setSelectedIndex(long index) {
  auto& vcs = childViewControllers();
  if (index < 0 || index >= static_cast<long>(vcs.size())) return false;
  // Already selected counts as success; only an index out of range gives false.
  if (index == selected_) return true;
  finishRunningTransition();
  auto from = selectedViewController();
  auto to = vcs[index];
  selected_ = index;
  refreshTabBar();
  bool onScreen = view_ && view_->window() && appearanceState() == AppearanceState::Appeared;
  // Off screen the views are swapped without appearance transitions, and with no view yet the
  // index alone is kept until viewWillAppear shows it.
  if (!onScreen) {
    if (from && from->isViewLoaded() && view_ && from->viewIfLoaded()->superview() == view_)
      from->viewIfLoaded()->removeFromSuperview();
    if (view_) showSelected();
    return true;
  }
  // Both transitions begin before the views are swapped and end after it, so each controller's
  // begin and end enclose the change.
  if (from) from->beginManagedTransition(false, false);
  to->beginManagedTransition(true, false);
  if (from && from->isViewLoaded()) from->viewIfLoaded()->removeFromSuperview();
  showSelected();
  if (from) from->endManagedTransition();
  to->endManagedTransition();
  return true;
}

void TabBarController::tabTapped(long index) {
  auto& vcs = childViewControllers();
  if (index < 0 || index >= static_cast<long>(vcs.size())) return;
  auto vc = vcs[index];
  // Keeps the controller alive while the delegate runs, as vc does for the tapped child. Only taps
  // ask the delegate; a direct setSelectedIndex doesn't. A tap on the selected tab changes nothing
  // but is still reported.
  auto keep = sharedAs<TabBarController>();
  if (auto d = delegate_.lock(); d && !d->tabBarControllerShouldSelectViewController(*this, *vc)) return;
  setSelectedIndex(index);
  if (auto d = delegate_.lock()) d->tabBarControllerDidSelectViewController(*this, *vc);
}

Rect TabBarController::frameForContent() const {
  Rect b = view_ ? view_->bounds() : Screen::mainScreen()->bounds();
  if (tabBarHidden_) return b;
  return {0, 0, b.width(), b.height() - TabBar::kHeight};
}

void TabBarController::setTabBarHiddenFor(const ViewController& child, bool hidden) {
  // A child that isn't selected has no say now; showSelected works out the bar's state again when
  // its tab is chosen.
  if (selectedViewController().get() != &child) return;
  if (tabBarHidden_ == hidden) return;
  tabBarHidden_ = hidden;
  if (tabBar_) tabBar_->setHidden(hidden);
  if (auto vc = selectedViewController(); vc && vc->isViewLoaded() && view_ && vc->viewIfLoaded()->superview() == view_)
    vc->viewIfLoaded()->setFrame(frameForContent());
}

void TabBarController::showSelected() {
  auto vc = selectedViewController();
  if (!vc || !view_) return;
  // The new tab's stack decides whether the bar shows.
  bool hide = false;
  // One controller anywhere in the stack that wants the bar hidden is enough, not just the top
  // one.
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc))
    for (auto& c : nav->viewControllers()) hide = hide || c->hidesBottomBarWhenPushed();
  // Must be set before frameForContent, which leaves room for the bar only when it shows. The
  // tabBar() call also makes the bar if needed, so tabBar_ is there for the insertion below.
  tabBarHidden_ = hide;
  tabBar()->setHidden(hide);
  auto v = vc->view();
  v->setFrame(frameForContent());
  v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  if (v->superview() != view_) view_->insertSubviewBelow(v, tabBar_);
}

void TabBarController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
  auto& bar = tabBar();
  Rect b = v->bounds();
  // The bar may have been made earlier with a frame from the screen, so it is placed again by the
  // view's own bounds.
  bar->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
  v->addSubview(bar);
}

void TabBarController::viewWillAppear(bool) { showSelected(); }

std::vector<ViewControllerPtr> TabBarController::childViewControllersForAppearance() const {
  auto vc = selectedViewController();
  // Only the selected child, and only with its view in the tree, is listed, so children behind
  // other tabs are left out.
  if (vc && vc->isViewLoaded() && view_ && vc->viewIfLoaded()->isDescendantOfView(view_.get())) return {vc};
  return {};
}

}  // namespace kit
