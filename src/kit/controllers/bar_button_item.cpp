/*
 * Holds what a bar button should look like and do, and makes the actual button when view() is
 * first asked for it. The setters store their value, and refresh() copies the whole state to the
 * button once there is one, filling gaps from the look shared by all items. Taps come back through
 * performAction(), which decides whether the action may run. An item with a custom view hands that
 * out instead, and a space has no view at all.
 */
#include "kit/controllers/bar_button_item.h"

#include "kit/foundation/shared.h"
#include "kit/views/button.h"

namespace kit {

std::string titleForSystemItem(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done: return "完成";
    case BarButtonSystemItem::Cancel: return "取消";
    case BarButtonSystemItem::Edit: return "编辑";
    case BarButtonSystemItem::Save: return "存储";
    case BarButtonSystemItem::Undo: return "撤销";
    case BarButtonSystemItem::Redo: return "重做";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::Compose: return "撰写";
    case BarButtonSystemItem::Reply: return "回复";
    case BarButtonSystemItem::Action: return "分享";
    case BarButtonSystemItem::Organize: return "整理";
    case BarButtonSystemItem::Bookmarks: return "书签";
    case BarButtonSystemItem::Search: return "搜索";
    case BarButtonSystemItem::Refresh: return "刷新";
    case BarButtonSystemItem::Stop: return "×";
    case BarButtonSystemItem::Camera: return "相机";
    case BarButtonSystemItem::Trash: return "删除";
    case BarButtonSystemItem::Play: return "▶";
    case BarButtonSystemItem::Pause: return "❙❙";
    case BarButtonSystemItem::Rewind: return "◀◀";
    case BarButtonSystemItem::FastForward: return "▶▶";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return "";
  }
  // Reached by a value outside the enum. The switch has no default, so a compiler can warn when a
  // new item is not handled.
  return "";
}

// The shared look is read during refresh(), so a change to it reaches an existing button at that
// item's next refresh.
BarButtonItem::Appearance& BarButtonItem::appearance() { return *SharedInstance<Appearance>::get(); }

BarButtonItem::BarButtonItem() = default;
BarButtonItem::~BarButtonItem() = default;

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithTitle(std::string title, BarButtonItemStyle style,
                                                            Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithImage(ImagePtr image, BarButtonItemStyle style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithSystemItem(BarButtonSystemItem system, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem_ = system;
  item->title_ = titleForSystemItem(system);
  // Done and Save get the style that refresh() draws in bold.
  item->style_ = system == BarButtonSystemItem::Done || system == BarButtonSystemItem::Save ? BarButtonItemStyle::Done
                                                                                            : BarButtonItemStyle::Plain;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithCustomView(ViewPtr view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

bool BarButtonItem::isSpace() const {
  return systemItem_ == BarButtonSystemItem::FlexibleSpace || systemItem_ == BarButtonSystemItem::FixedSpace;
}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  refresh();
}

void BarButtonItem::setImage(ImagePtr image) {
  image_ = std::move(image);
  refresh();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
  style_ = style;
  refresh();
}

// Goes straight to the button, as being enabled does not affect its size. performAction() checks
// the flag as well, for calls that don't come from a tap.
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  if (button_) button_->setEnabled(e);
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
  tintColor_ = c;
  refresh();
}

// Drops the button made earlier. Once the custom view is set back to null, view() makes a new one,
// so a bar has to ask for the view again.
void BarButtonItem::setCustomView(ViewPtr v) {
  customView_ = std::move(v);
  button_.reset();
}

void BarButtonItem::setTarget(std::weak_ptr<Object> target, Action action) {
  // Read before the move empties the argument. It tells an item that never had a target from one
  // whose target has since gone; a target already gone at this point counts as none.
  hasTarget_ = !target.expired();
  target_ = std::move(target);
  action_ = std::move(action);
}

void BarButtonItem::performAction() {
  if (!enabled_ || !action_) return;
  // The action belongs to a target that no longer exists, so it is dropped. Without a target it
  // runs.
  if (hasTarget_ && target_.expired()) return;
  // The action may release this item or give it another action through setTarget(); the item and
  // the copy of the function stay alive until the call returns.
  auto keep = sharedAs<BarButtonItem>();
  auto action = action_;
  action(*this);
}

ViewPtr BarButtonItem::view() {
  if (customView_) return customView_;
  if (isSpace()) return nullptr;
  if (!button_) {
    button_ = Button::buttonWithType(ButtonType::System);
    // The item owns the button, so a strong pointer in its action would keep both alive for good.
    std::weak_ptr<BarButtonItem> weak = sharedAs<BarButtonItem>();
    button_->addAction(
        [weak](Control&) {
          if (auto self = weak.lock()) self->performAction();
        },
        ControlEventTouchUpInside);
    // Comes after button_ is set, since refresh() returns at once without a button. This is where
    // values set earlier first show.
    refresh();
  }
  return button_;
}

void BarButtonItem::refresh() {
  if (!button_) return;
  const Appearance& look = appearance();
  bool done = style_ == BarButtonItemStyle::Done;
  Font font = look.titleFont.value_or(done ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
  // Overrides even the shared title font, so the plus sign is 28 pt whatever the style.
  if (systemItem_ == BarButtonSystemItem::Add) font = Font::systemFontOfSize(28);
  button_->titleLabel()->setFont(font);
  // The tint first: the title takes its colour from it when it is set.
  if (auto tint = tintColor_ ? tintColor_ : look.tintColor) button_->setTintColor(*tint);
  else button_->setTintColor(std::nullopt);
  // An image wins over the title. The other of the two is cleared each time, because the same
  // button is reused when the item changes from one to the other.
  if (image_) {
    button_->setImage(image_);
    button_->setTitle(std::nullopt);
  } else {
    button_->setImage(nullptr);
    button_->setTitle(title_);
  }
  button_->setEnabled(enabled_);
  Size fit = button_->sizeThatFits({});
  // A width set on the item wins, even one under 30. Otherwise a fitted 22 becomes 30 and a fitted
  // 50 stays. The origin is kept, so a refresh does not move a button already placed.
  double w = width_ > 0 ? width_ : std::max(fit.width, 30.0);
  button_->setFrame({button_->frame().origin, {w, 44}});
}

}  // namespace kit
