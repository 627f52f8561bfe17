#pragma once
// A horizontally scrolling strip of menu items, each standing for one health
// item type; the type of the selected item is published in the observable
// currentSeletedType, whose observers hear every set (also of an unchanged
// value). The strip is a table turned a quarter turn so that its rows run
// from left to right. A drop-down board with one button per item is built
// too and can be opened and closed, though no host opens it.
#include <memory>
#include <vector>

#include "kit/controllers/view_controller.h"
#include "kit/foundation/observable.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/table_view.h"
#include "ui/KSMenuItem.h"

class ScrollMenuViewController : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate {
 public:
  static constexpr double kStripHeight = 44;
  static constexpr double kArrowWidth = 20;
  static constexpr const char* kMenuCellIdentifier = "kMenuCellIdentifier";

  // The board closed and the type 0.
  static std::shared_ptr<ScrollMenuViewController> init();
  ScrollMenuViewController() = default;

  const kit::Value& menuItemSources() const { return menuItemSources_; }
  // Before the view loads: buttons, board and strip are built from it once.
  void setMenuItemSources(kit::Value items) {
    menuItemSources_ = items.is_array() ? std::move(items) : kit::Value::array();
  }

  long currentSeletedType() const { return currentSeletedType_.get(); }
  // Marks the board's button of that type and notifies every observer.
  void setCurrentSeletedType(long type);
  using TypeObserver = kit::Observable<long>::Observer;
  kit::ObserverToken observeCurrentSeletedType(TypeObserver observer) {
    return currentSeletedType_.observe(std::move(observer));
  }
  void removeCurrentSeletedTypeObserver(kit::ObserverToken token) { currentSeletedType_.removeObserver(token); }

  // The first row of that type; -1 when none.
  long getRowIndexWithType(long type) const;
  // The type of the row's item; -1 outside the items.
  long getHealthTypeWithRowIndex(long row) const;
  void scrollTableViewToRow(long row, bool animated);
  void menuWrapTableViewSetSelectAtIndexPath(const kit::IndexPath& indexPath);
  // A title button for the item: font 16, white, green when selected,
  // sized to fit, not taking touches, sending `action` on touch up inside.
  kit::ButtonPtr buttonWithTitle(const kit::Value& item, kit::Control::Action action);
  void loadMoreButtonDidAction();
  void menuItemButtonDidTouchUpInside() {}

  // Made on first use.
  const std::vector<kit::ButtonPtr>& menuItems();
  const kit::TableViewPtr& menuWrapTableView();
  const kit::ButtonPtr& loadMoreTitleButton();
  const kit::ViewPtr& dropMenuView();
  const std::vector<kit::ButtonPtr>& dropMenuButtons() const { return dropMenuButtons_; }
  const kit::ViewPtr& tableViewFooterView();
  const kit::ButtonPtr& menuTrigerButton() const { return menuTrigerButton_; }
  const std::shared_ptr<kit::ImageView>& animationView() const { return animationView_; }
  void setAnimationView(std::shared_ptr<kit::ImageView> v) { animationView_ = std::move(v); }
  bool isDropMenuCurrentShow() const { return isDropMenuCurrentShow_; }
  kit::Rect dropMenuShowRect() const { return dropMenuShowRect_; }
  kit::Rect dropMenuHiddenRect() const { return dropMenuHiddenRect_; }

  // The board.
  void openMenuBoardView();
  void closeMenuBoardView();
  void bottomMenuButtonDidTouchUpInside(kit::Control& button);
  void dropMenuBoardButtonDidTouchUpInside(kit::Control& button);
  void layoutButtons(const std::vector<kit::ButtonPtr>& buttons, double withStartXCoordinate);
  static double getSumOfAllButtonWidth(const std::vector<kit::ButtonPtr>& buttons);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void touchesBegan(const kit::Touches& touches) override;

  // The strip's data source and delegate.
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0; }
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

  static kit::Color stripColor();
  static kit::Color selectedTitleColor();

 private:
  // The indicator image turned a quarter turn counter-clockwise.
  static kit::ImagePtr turnedIndicator();
  void closeBoardIfOpen();

  kit::Value menuItemSources_ = kit::Value::array();
  kit::Observable<long> currentSeletedType_{0};
  std::optional<std::vector<kit::ButtonPtr>> menuItems_;
  kit::TableViewPtr menuWrapTableView_;
  kit::ButtonPtr loadMoreTitleButton_;
  kit::ViewPtr dropMenuView_;
  std::vector<kit::ButtonPtr> dropMenuButtons_;
  kit::ViewPtr tableViewFooterView_;
  kit::ButtonPtr menuTrigerButton_;
  std::shared_ptr<kit::ImageView> animationView_;
  bool isDropMenuCurrentShow_ = false;
  kit::Rect dropMenuShowRect_, dropMenuHiddenRect_;
};
