#pragma once
// Tabs: a tab bar of items (title, images, badge) at the bottom and one
// child controller shown at a time above it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/view_controller.h"
#include "kit/views/control.h"

namespace kit {

class TabBar;

class TabBarItem : public Object {
 public:
  struct Appearance {
    std::optional<Font> titleFont;
    Size titlePositionAdjustment;
  };
  static Appearance& appearance();

  TabBarItem(std::string title, ImagePtr image, int tag);
  TabBarItem(std::string title, ImagePtr image, ImagePtr selectedImage);

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr i);
  const ImagePtr& selectedImage() const { return selectedImage_; }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  // Shown in a red badge; nullopt: no badge (a blank text still shows one).
  const std::optional<std::string>& badgeValue() const { return badge_; }
  void setBadgeValue(std::optional<std::string> b);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  Size titlePositionAdjustment() const { return titleOffset_; }

 private:
  friend class TabBar;
  void changed();
  std::string title_;
  ImagePtr image_, selectedImage_;
  int tag_ = 0;
  std::optional<std::string> badge_;
  bool enabled_ = true;
  Size titleOffset_;
  std::weak_ptr<TabBar> bar_;
};

using TabBarItemPtr = std::shared_ptr<TabBarItem>;

class TabBar : public View {
 public:
  struct Appearance {
    ImagePtr backgroundImage;
    ImagePtr selectionIndicatorImage;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
  };
  static Appearance& appearance();
  static constexpr double kHeight = 49;

  explicit TabBar(const Rect& frame = {});

  const std::vector<TabBarItemPtr>& items() const { return items_; }
  void setItems(std::vector<TabBarItemPtr> items);
  TabBarItemPtr selectedItem() const { return selected_; }
  void setSelectedItem(TabBarItemPtr item);
  const ImagePtr& backgroundImage() const { return background_; }
  void setBackgroundImage(ImagePtr i) {
    background_ = std::move(i);
    setNeedsDisplay();
  }
  const ImagePtr& selectionIndicatorImage() const { return indicator_; }
  void setSelectionIndicatorImage(ImagePtr i) {
    indicator_ = std::move(i);
    rebuild();
  }
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c) {
    barTint_ = c;
    setNeedsDisplay();
  }

  // The item's button, for taps.
  std::shared_ptr<Control> buttonForItem(const TabBarItemPtr& item) const;
  // Told when an item is tapped.
  std::function<void(const TabBarItemPtr&)> onTap;

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  friend class TabBarItem;
  void rebuild();
  std::vector<TabBarItemPtr> items_;
  TabBarItemPtr selected_;
  std::vector<std::shared_ptr<Control>> buttons_;
  ImagePtr background_, indicator_;
  std::optional<Color> barTint_;
};

using TabBarPtr = std::shared_ptr<TabBar>;

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController&) { return true; }
  virtual void tabBarControllerDidSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController();

  const std::vector<ViewControllerPtr>& viewControllers() const { return childViewControllers(); }
  // Controllers placed elsewhere are left out; the selection stays when
  // its index still exists.
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
  // -1 with no tabs.
  long selectedIndex() const { return selected_; }
  // Out of range: refused. Switches without asking the delegate.
  bool setSelectedIndex(long index);
  ViewControllerPtr selectedViewController() const;
  ViewControllerPtr frontChildViewController() const override { return selectedViewController(); }

  const TabBarPtr& tabBar();
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  // A tap on a tab: the delegate may refuse, else the tab is selected and
  // the delegate told.
  void tabTapped(long index);

  bool isTabBarHidden() const { return tabBarHidden_; }
  // Hidden while the selected tab's stack holds a screen that hides it.
  void setTabBarHiddenFor(const ViewController& child, bool hidden);
  void refreshTabBar();
  Rect frameForContent() const;

  void loadView() override;
  void viewWillAppear(bool animated) override;

 protected:
  std::vector<ViewControllerPtr> childViewControllersForAppearance() const override;

 private:
  void showSelected();
  TabBarPtr tabBar_;
  long selected_ = -1;
  bool tabBarHidden_ = false;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

using TabBarControllerPtr = std::shared_ptr<TabBarController>;

}  // namespace kit
