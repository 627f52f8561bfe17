#pragma once
// The navigation item (what a screen shows in the bar: title, title view,
// left, right and back items) and the navigation bar that draws the top
// item of its stack with a back button for the item below it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/bar_button_item.h"
#include "kit/views/button.h"
#include "kit/views/label.h"

namespace kit {

class NavigationBar;

class NavigationItem : public Object {
 public:
  explicit NavigationItem(std::string title = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const ViewPtr& titleView() const { return titleView_; }
  void setTitleView(ViewPtr v);

  BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
  const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
  BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
  // The first is the outermost (right-most) item.
  const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
  // The back button shown on the next item pushed above this one.
  const BarButtonItemPtr& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemPtr item);
  bool hidesBackButton() const { return hidesBackButton_; }
  bool leftItemsSupplementBackButton() const { return supplementBack_; }
  // The item of this screen that leaves it, where the bar shows no back
  // button: a left item reading as a back button does ("返回"), else a
  // cancel item on either side (the system's, or one reading "取消").
  // Enabled items only; none when the screen has no such item.
  BarButtonItemPtr backOrCancelItem() const;

 private:
  friend class NavigationBar;
  void changed();
  std::string title_;
  ViewPtr titleView_;
  std::vector<BarButtonItemPtr> left_, right_;
  BarButtonItemPtr back_;
  bool hidesBackButton_ = false;
  bool supplementBack_ = false;
  std::weak_ptr<NavigationBar> bar_;
};

using NavigationItemPtr = std::shared_ptr<NavigationItem>;

class NavigationBarDelegate {
 public:
  virtual ~NavigationBarDelegate() = default;
  // The back button was tapped; the controller owning the bar pops.
  virtual void navigationBarBackTapped(NavigationBar&) {}
};

class NavigationBar : public View {
 public:
  // Taken by every new bar (the appearance proxy).
  struct Appearance {
    ImagePtr backgroundImage;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    std::optional<Font> titleFont;
    std::optional<Color> titleColor;
    std::optional<Color> titleShadowColor;
    Size titleShadowOffset{0, 1};
    ImagePtr shadowImage;
  };
  static Appearance& appearance();

  static constexpr double kHeight = 44;

  explicit NavigationBar(const Rect& frame = {});

  const std::vector<NavigationItemPtr>& items() const { return items_; }
  NavigationItemPtr topItem() const { return items_.empty() ? nullptr : items_.back(); }
  NavigationItemPtr backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
  void setItems(std::vector<NavigationItemPtr> items, bool animated = false);

  void setDelegate(std::weak_ptr<NavigationBarDelegate> d) { delegate_ = std::move(d); }

  const ImagePtr& backgroundImage() const { return background_; }
  void setBackgroundImage(ImagePtr image) {
    background_ = std::move(image);
    setNeedsDisplay();
  }
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c) {
    barTint_ = c;
    setNeedsDisplay();
  }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  Font titleFont() const { return titleFont_; }
  void setTitleFont(const Font& f) {
    titleFont_ = f;
    rebuild();
  }
  Color titleColor() const { return titleColor_; }
  void setTitleColor(const Color& c) {
    titleColor_ = c;
    rebuild();
  }
  void setTitleShadow(std::optional<Color> color, Size offset) {
    titleShadow_ = color, titleShadowOffset_ = offset;
    rebuild();
  }

  // What the bar shows now.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  ViewPtr shownTitleView() const { return shownTitleView_; }
  const std::shared_ptr<Button>& backButton() const { return backButton_; }
  bool isBackButtonShown() const { return backButton_ && backButton_->superview() && !backButton_->isHidden(); }
  std::string backButtonTitle() const;
  std::vector<ViewPtr> leftViews() const { return leftViews_; }
  std::vector<ViewPtr> rightViews() const { return rightViews_; }

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  // The bar reaches above its frame into the status bar area.
  bool clipsDrawingToBounds() const override { return false; }

 private:
  friend class NavigationItem;
  void rebuild();
  void backTapped();

  std::vector<NavigationItemPtr> items_;
  std::weak_ptr<NavigationBarDelegate> delegate_;
  ImagePtr background_;
  std::optional<Color> barTint_;
  bool translucent_ = true;
  Font titleFont_ = Font::boldSystemFontOfSize(17);
  Color titleColor_ = Color::blackColor();
  std::optional<Color> titleShadow_;
  Size titleShadowOffset_{0, 1};
  std::shared_ptr<Label> titleLabel_;
  ViewPtr shownTitleView_;
  std::shared_ptr<Button> backButton_;
  std::vector<ViewPtr> leftViews_, rightViews_;
};

using NavigationBarPtr = std::shared_ptr<NavigationBar>;

}  // namespace kit
