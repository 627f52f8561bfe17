#pragma once
// A drop-down menu under the host's navigation title. The title view shows
// the current item's text and an arrow; a tap unrolls a panel of item
// buttons, three to a row, over a backdrop that fades in, and turns the
// arrow half a turn. Picking an item puts its text into the title, hands the
// item to the host and rolls the panel up; a tap elsewhere only rolls it up.
// The menu's root view lies over the host's whole view and stays hidden
// while the menu is closed, so the host receives every touch then.
#include <functional>
#include <memory>
#include <string>

#include "kit/controllers/view_controller.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/view.h"
#include "ui/KSMenuItem.h"

class KSDropMenuViewController : public kit::ViewController {
 public:
  // Told of each pick with the item of the data source that was picked.
  using FinishedPick = std::function<void(const kit::Value& item)>;

  static constexpr double kRowHeight = 40;
  static constexpr double kTitleViewHeight = 44;
  static constexpr double kTitleLabelWidth = 60;

  // Keeps the host weakly; builds no view.
  static std::shared_ptr<KSDropMenuViewController> initWithParentViewController(
      const std::shared_ptr<kit::ViewController>& parentViewController, kit::Value dataSource,
      long defaultSelectedIndex, FinishedPick finishPickBlock);
  KSDropMenuViewController() = default;

  std::shared_ptr<kit::ViewController> parentVC() const { return parentVC_.lock(); }
  void setParentVC(std::weak_ptr<kit::ViewController> p) { parentVC_ = std::move(p); }
  const kit::Value& dataSourceArray() const { return dataSourceArray_; }
  void setDataSourceArray(kit::Value items) { dataSourceArray_ = std::move(items); }
  const FinishedPick& finishedPick() const { return finishedPick_; }
  void setFinishedPick(FinishedPick block) { finishedPick_ = std::move(block); }
  long defaultSelectedIndex() const { return defaultSelectedIndex_; }
  void setDefaultSelectedIndex(long i) { defaultSelectedIndex_ = i; }
  bool isCurrentOpenState() const { return isCurrentOpenState_; }
  void setIsCurrentOpenState(bool open) { isCurrentOpenState_ = open; }

  // Built on first read.
  const kit::ViewPtr& navigationTitleView();
  const std::shared_ptr<kit::ImageView>& navigationTitleIndicatorImageView();
  const std::shared_ptr<kit::Label>& titleLabel();
  const kit::ViewPtr& menuView();
  const std::shared_ptr<kit::ImageView>& backGroundView();
  kit::Rect menuShownRect() const { return menuShownRect_; }
  kit::Rect menuHiddenRect() const { return menuHiddenRect_; }

  // Puts the title view into the host's navigation item.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void loadView() override;

  // Toggles the menu: the host's way to open it by program.
  void openDropMenu() { openOrHiddenDropMenu(); }
  void openOrHiddenDropMenu();
  void openMenu();
  void closeMenu();
  void callWhenMenuViewHidden();
  void menuItemDidSelected(kit::Control& sender);
  void viewTappedGesture() { closeMenu(); }
  // The key window's root controller, followed through what it presents.
  static std::shared_ptr<kit::ViewController> topViewController();

 private:
  std::weak_ptr<kit::ViewController> parentVC_;
  kit::Value dataSourceArray_ = kit::Value::array();
  FinishedPick finishedPick_;
  long defaultSelectedIndex_ = 0;
  bool isCurrentOpenState_ = false;
  kit::ViewPtr navigationTitleView_;
  std::shared_ptr<kit::ImageView> indicator_;
  std::shared_ptr<kit::Label> titleLabel_;
  kit::ViewPtr menuView_;
  std::shared_ptr<kit::ImageView> backGroundView_;
  kit::Rect menuShownRect_, menuHiddenRect_;
};
