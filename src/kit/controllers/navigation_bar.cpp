/*
 * Keeps the bar's subviews matched to the last item of its stack. An item holds a weak link to its
 * bar, made and cut in setItems(); a setter on a linked item makes the bar drop what it shows,
 * build it again from the top item and lay it out at once. Layout places the side items first and
 * fits the title into what is left.
 */
#include "kit/controllers/navigation_bar.h"

#include <algorithm>

#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"

namespace kit {

namespace {

constexpr const char* kBackTitle = "返回";

}  // namespace

// --- NavigationItem ---------------------------------------------------------

NavigationItem::NavigationItem(std::string title) : title_(std::move(title)) {}

void NavigationItem::changed() {
  // An item on no bar, or whose bar is gone, is only changed; the next setItems() that includes it
  // shows the new value.
  if (auto bar = bar_.lock()) bar->rebuild();
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setTitleView(ViewPtr v) {
  titleView_ = std::move(v);
  changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool) {
  left_.clear();
  if (item) left_.push_back(std::move(item));
  changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool) {
  right_.clear();
  if (item) right_.push_back(std::move(item));
  changed();
}

// The left side is tried for the back word first, then left and right for a cancel item; with a
// cancel on both sides the left one is returned.
BarButtonItemPtr NavigationItem::backOrCancelItem() const {
  const std::string cancel = titleForSystemItem(BarButtonSystemItem::Cancel);
  auto isCancel = [&](const BarButtonItemPtr& item) {
    return item->systemItem() == BarButtonSystemItem::Cancel || (!item->systemItem() && item->title() == cancel);
  };
  for (const auto& item : left_)
    if (item->isEnabled() && !item->systemItem() && item->title() == kBackTitle) return item;
  for (const auto* side : {&left_, &right_})
    for (const auto& item : *side)
      if (item->isEnabled() && isCancel(item)) return item;
  return nullptr;
}

void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
  back_ = std::move(item);
  changed();
}

// --- NavigationBar ----------------------------------------------------------

namespace {

// The back button: a chevron before the title, in the title's colour.
class BackButton : public Button {
 public:
  BackButton() : Button({}, ButtonType::System) {
    // Moves the title past the chevron without narrowing it.
    setTitleEdgeInsets({0, 14, 0, -14});
    setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    titleLabel()->setFont(Font::systemFontOfSize(17));
  }
  // A title 50 wide gives 66, and one 200 wide is capped to give 136; the 16 extra covers the 14
  // by which the title is moved.
  Size sizeThatFits(Size) const override {
    Size t = titleLabel()->sizeThatFits({});
    return {std::min(t.width, 120.0) + 16, 44};
  }
  // The title takes the bar's tint once the button is on the bar, as the
  // chevron does when drawn.
  void didMoveToSuperview() override { titleLabel()->setTextColor(currentTitleColor()); }
  void didMoveToWindow() override { titleLabel()->setTextColor(currentTitleColor()); }
  void drawRect(Canvas& canvas, const Rect& rect) override {
    Button::drawRect(canvas, rect);
    Path chevron = Path::polygon({{10, 12}, {2, 22}, {10, 32}}, false);
    chevron.setLineWidth(2.5);
    chevron.setLineCap(LineCap::Round);
    chevron.setLineJoin(LineJoin::Round);
    canvas.strokePath(chevron, currentTitleColor());
  }
};

constexpr double kMargin = 8;
constexpr double kSpacing = 8;

}  // namespace

NavigationBar::Appearance& NavigationBar::appearance() { return *SharedInstance<Appearance>::get(); }

NavigationBar::NavigationBar(const Rect& frame) : View(frame), titleLabel_(std::make_shared<Label>()) {
  setOpaque(false);
  // The shared look is copied once, so later changes to it reach new bars only. An unset optional
  // leaves the member's own default in place.
  const Appearance& look = appearance();
  background_ = look.backgroundImage;
  barTint_ = look.barTintColor;
  if (look.tintColor) setTintColor(*look.tintColor);
  if (look.titleFont) titleFont_ = *look.titleFont;
  if (look.titleColor) titleColor_ = *look.titleColor;
  titleShadow_ = look.titleShadowColor;
  titleShadowOffset_ = look.titleShadowOffset;
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  setAutoresizingMask(ViewAutoresizingFlexibleWidth);
}

void NavigationBar::setItems(std::vector<NavigationItemPtr> items, bool) {
  // Old links are cut before new ones are made, so an item in both lists ends up linked.
  for (auto& i : items_) i->bar_.reset();
  std::erase(items, nullptr);
  items_ = std::move(items);
  auto self = std::static_pointer_cast<NavigationBar>(shared_from_this());
  for (auto& i : items_) i->bar_ = self;
  rebuild();
}

std::string NavigationBar::backButtonTitle() const {
  auto below = backItem();
  if (!below) return {};
  // A back item's title is used even when empty; "返回" is the fallback for an item with neither a
  // back item nor a title.
  if (below->backBarButtonItem()) return below->backBarButtonItem()->title();
  return below->title().empty() ? kBackTitle : below->title();
}

void NavigationBar::backTapped() {
  // The delegate may drop the last reference to the bar while it pops; this one keeps the bar
  // alive until the call returns.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->navigationBarBackTapped(*this);
}

void NavigationBar::rebuild() {
  // Everything shown goes first, since the views may belong to an item that is no longer on top.
  // An empty stack ends with a bare bar.
  titleLabel_->removeFromSuperview();
  if (shownTitleView_) shownTitleView_->removeFromSuperview();
  shownTitleView_.reset();
  if (backButton_) backButton_->removeFromSuperview();
  for (auto& v : leftViews_) v->removeFromSuperview();
  for (auto& v : rightViews_) v->removeFromSuperview();
  leftViews_.clear();
  rightViews_.clear();
  auto top = topItem();
  if (!top) return;

  if (top->titleView()) {
    shownTitleView_ = top->titleView();
    addSubview(shownTitleView_);
  } else {
    titleLabel_->setText(top->title());
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    titleLabel_->setShadowColor(titleShadow_);
    titleLabel_->setShadowOffset(titleShadowOffset_);
    addSubview(titleLabel_);
  }
  bool showBack = backItem() && !top->hidesBackButton() &&
                  (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
  if (showBack) {
    if (!backButton_) {
      backButton_ = std::make_shared<BackButton>();
      // The bar owns the button and the button its action, so a strong pointer here would keep the
      // bar alive for good.
      std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
      backButton_->addAction(
          [weak](Control&) {
            if (auto bar = weak.lock()) bar->backTapped();
          },
          ControlEventTouchUpInside);
    }
    backButton_->setTitle(backButtonTitle());
    addSubview(backButton_);
  }
  // When the button shows and the items do not supplement it, the test above has found the left
  // list empty, so no item is lost here.
  if (showBack ? top->leftItemsSupplementBackButton() : true)
    for (auto& item : top->leftBarButtonItems())
      if (auto v = item->view()) leftViews_.push_back(v), addSubview(v);
  for (auto& item : top->rightBarButtonItems())
    if (auto v = item->view()) rightViews_.push_back(v), addSubview(v);
  setNeedsLayout();
  layoutIfNeeded();
  setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  auto centreY = [&](const ViewPtr& v, double x) {
    Rect f = v->frame();
    v->setFrame({x, (b.height() - f.height()) / 2, f.width(), f.height()});
  };
  double left = kMargin;
  // The button is kept after it leaves the bar, so having one does not mean it is shown.
  if (backButton_ && backButton_->superview().get() == this) {
    Size s = backButton_->sizeThatFits({});
    backButton_->setFrame({0, 0, s.width, b.height()});
    left = s.width + kSpacing;
  }
  for (auto& v : leftViews_) {
    centreY(v, left);
    left += v->frame().width() + kSpacing;
  }
  double right = b.width() - kMargin;
  for (auto& v : rightViews_) {
    right -= v->frame().width();
    centreY(v, right);
    right -= kSpacing;
  }
  // The title is centred on the bar, moved aside only as far as the items need.
  double room = std::max(0.0, std::min(b.width() / 2 - left, right - b.width() / 2)) * 2;
  // With a 320 wide bar, left at 74 and right at 264, room is min(86, 104) * 2 = 172. A view 100
  // wide is centred at x 110; one 180 wide fits only the 190 between the items and sits at 74 + 5
  // = 79; one 200 wide is cut to 190 at x 74.
  if (shownTitleView_) {
    Rect f = shownTitleView_->frame();
    // A title view wider than the room between the items is narrowed to it.
    if (f.width() > room && f.width() > right - left) {
      const double w = std::max(0.0, right - left);
      shownTitleView_->setFrame({left, (b.height() - f.height()) / 2, w, f.height()});
    } else {
      const double x = f.width() > room ? left + (right - left - f.width()) / 2 : (b.width() - f.width()) / 2;
      shownTitleView_->setFrame({x, (b.height() - f.height()) / 2, f.width(), f.height()});
    }
  } else if (titleLabel_->superview().get() == this) {
    Size s = titleLabel_->sizeThatFits({});
    double w = std::min(s.width, room);
    // A text too long to be centred on the bar gets the whole gap between the items, where the
    // label centres it or cuts its tail.
    if (s.width > room) w = std::max(0.0, right - left);
    double x = s.width > room ? left : (b.width() - w) / 2;
    titleLabel_->setFrame({x, (b.height() - s.height) / 2, w, s.height});
  }
}

void NavigationBar::drawRect(Canvas& canvas, const Rect& rect) {
  (void)rect;
  Rect b = bounds();
  // The bar's background also fills the status bar area above it.
  Rect full{b.x(), b.y() - 20, b.width(), b.height() + 20};
  if (background_) {
    // For a 44 high bar the full area is 64 high: an image of 64 or more fills it, a shorter one
    // is drawn over the bar alone.
    canvas.drawImage(*background_, background_->size().height >= full.height() ? full : b);
  } else {
    Color fill = barTint_.value_or(Color::white(0.97, 1));
    canvas.fillRect(full, fill);
    canvas.fillRect({b.x(), b.maxY() - 0.5, b.width(), 0.5}, Color::white(0.7, 1));
  }
}

}  // namespace kit
