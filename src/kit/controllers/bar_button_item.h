#pragma once
// Items of navigation bars and toolbars: system items, title and image
// items, spaces and custom views, with target-action. The bar that shows an
// item asks it for its view (a system-type button, or the custom view).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/object.h"
#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/graphics/image.h"
#include "kit/views/view.h"

namespace kit {

class Button;

enum class BarButtonSystemItem {
  Done,
  Cancel,
  Edit,
  Save,
  Add,
  FlexibleSpace,
  FixedSpace,
  Compose,
  Reply,
  Action,
  Organize,
  Bookmarks,
  Search,
  Refresh,
  Stop,
  Camera,
  Trash,
  Play,
  Pause,
  Rewind,
  FastForward,
  Undo,
  Redo
};

enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem : public Object {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  // What every new item takes unless it is given its own (the appearance proxy).
  struct Appearance {
    std::optional<Color> tintColor;
    std::optional<Font> titleFont;
  };
  static Appearance& appearance();

  static std::shared_ptr<BarButtonItem> itemWithTitle(std::string title,
                                                      BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                      Action action = {});
  static std::shared_ptr<BarButtonItem> itemWithImage(ImagePtr image,
                                                      BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                      Action action = {});
  static std::shared_ptr<BarButtonItem> itemWithSystemItem(BarButtonSystemItem item, Action action = {});
  static std::shared_ptr<BarButtonItem> itemWithCustomView(ViewPtr view);

  BarButtonItem();
  ~BarButtonItem() override;

  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  bool isSpace() const;
  bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }

  // A system item's title is its localised word ("完成", "取消" ...).
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style);
  // A fixed space's width, or a button's fixed width (0: its own size).
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  std::optional<Color> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> c);
  const ViewPtr& customView() const { return customView_; }
  void setCustomView(ViewPtr v);

  // The target is held weakly; once it is gone the action is skipped.
  void setTarget(std::weak_ptr<Object> target, Action action);
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    setTarget(std::weak_ptr<Object>(target), [weak, method](BarButtonItem&) {
      if (auto t = weak.lock()) ((*t).*method)();
    });
  }
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*method)(BarButtonItem&)) {
    std::weak_ptr<T> weak = target;
    setTarget(std::weak_ptr<Object>(target), [weak, method](BarButtonItem& sender) {
      if (auto t = weak.lock()) ((*t).*method)(sender);
    });
  }
  void setAction(Action action) { setTarget(std::weak_ptr<Object>(), std::move(action)); }
  bool hasAction() const { return static_cast<bool>(action_); }
  // Sends the action as a tap on the item does.
  void performAction();

  // The view a bar shows: the custom view, or a button made on first use;
  // spaces have none.
  ViewPtr view();
  // The button shown for a non-custom item, if made.
  std::shared_ptr<Button> button() const { return button_; }

 private:
  void refresh();
  std::optional<BarButtonSystemItem> systemItem_;
  std::string title_;
  ImagePtr image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  double width_ = 0;
  bool enabled_ = true;
  int tag_ = 0;
  std::optional<Color> tintColor_;
  ViewPtr customView_;
  std::weak_ptr<Object> target_;
  bool hasTarget_ = false;
  Action action_;
  std::shared_ptr<Button> button_;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// The localised title of a system item ("" for items drawn as icons).
std::string titleForSystemItem(BarButtonSystemItem item);

}  // namespace kit
