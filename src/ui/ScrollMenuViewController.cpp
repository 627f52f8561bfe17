/*
 * Shows menu items as a horizontal strip and as a drop-down board, and ties both to one observable
 * type. Each set of buttons is built once, on first use, from menuItemSources_ and in its order,
 * so a row number names the same item in both. A tap on a strip row or a board button leads to
 * menuWrapTableViewSetSelectAtIndexPath, which marks the strip button and then publishes the type
 * through setCurrentSeletedType, which marks the board button. The trigger button made with the
 * footer opens and closes the board, and its selected state tells which comes next.
 */
#include "ui/ScrollMenuViewController.h"

#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/views/animation.h"
#include "kit/views/overlay.h"
#include "ui/KSMainScreen.h"

namespace {

constexpr double kBoardMargin = 10;
constexpr double kBoardRowStart = 25;
constexpr double kBoardSpacing = 15;

}  // namespace

kit::Color ScrollMenuViewController::stripColor() { return kit::Color::rgba(87 / 255.0, 101 / 255.0, 116 / 255.0); }
kit::Color ScrollMenuViewController::selectedTitleColor() {
  return kit::Color::rgba(96 / 255.0, 213 / 255.0, 65 / 255.0);
}

std::shared_ptr<ScrollMenuViewController> ScrollMenuViewController::init() {
  auto menu = std::make_shared<ScrollMenuViewController>();
  menu->isDropMenuCurrentShow_ = false;
  menu->setCurrentSeletedType(0);
  return menu;
}

// Board buttons are marked before the value is set, so an observer finds them up to date. A type
// without a row gives -1, which leaves every board button unselected. The strip's own buttons are
// not touched here.
void ScrollMenuViewController::setCurrentSeletedType(long type) {
  long row = getRowIndexWithType(type);
  for (size_t i = 0; i < dropMenuButtons_.size(); ++i) dropMenuButtons_[i]->setSelected(static_cast<long>(i) == row);
  currentSeletedType_.set(type);
}

// Items without the index key are passed over but still count as rows. With index values 3, 7, 7,
// type 7 gives row 1, so going from row 2 to its type and back ends at row 1.
long ScrollMenuViewController::getRowIndexWithType(long type) const {
  if (!menuItemSources_.is_array()) return -1;
  for (size_t i = 0; i < menuItemSources_.size(); ++i) {
    const kit::Value& item = menuItemSources_[i];
    const kit::Value* index = item.is_object() ? kit::find(item, kMenuItemIndexKey) : nullptr;
    if (index && kit::integerValue(*index) == type) return static_cast<long>(i);
  }
  return -1;
}

long ScrollMenuViewController::getHealthTypeWithRowIndex(long row) const {
  const kit::Value* item = KSMenuItem::at(menuItemSources_, row);
  const kit::Value* index = item && item->is_object() ? kit::find(*item, kMenuItemIndexKey) : nullptr;
  return index ? static_cast<long>(kit::integerValue(*index)) : -1;
}

kit::ButtonPtr ScrollMenuViewController::buttonWithTitle(const kit::Value& item, kit::Control::Action action) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setTitle(KSMenuItem::text(item));
  button->titleLabel()->setFont(kit::Font::systemFontOfSize(16));
  button->setTitleColor(kit::Color::whiteColor(), kit::ControlStateNormal);
  button->setTitleColor(selectedTitleColor(), kit::ControlStateSelected);
  button->sizeToFit();
  // A touch on a strip title is meant for the table row beneath it; dropMenuView turns this back
  // on for the board's buttons.
  button->setUserInteractionEnabled(false);
  button->addTarget(weak_from_this(), std::move(action), kit::ControlEventTouchUpInside);
  return button;
}

const std::vector<kit::ButtonPtr>& ScrollMenuViewController::menuItems() {
  // The optional tells an empty list already built from one not built yet. Items set after this
  // point do not reach the strip.
  if (!menuItems_) {
    std::vector<kit::ButtonPtr> buttons;
    long selectedRow = getRowIndexWithType(currentSeletedType());
    // The controller owns the buttons and they keep the action, so a strong pointer in the action
    // would keep both alive for ever.
    std::weak_ptr<ScrollMenuViewController> weak = sharedAs<ScrollMenuViewController>();
    for (size_t i = 0; i < menuItemSources_.size(); ++i) {
      auto button = buttonWithTitle(menuItemSources_[i], [weak](kit::Control&) {
        if (auto self = weak.lock()) self->menuItemButtonDidTouchUpInside();
      });
      button->setSelected(static_cast<long>(i) == selectedRow);
      buttons.push_back(button);
    }
    menuItems_ = std::move(buttons);
  }
  return *menuItems_;
}

kit::ImagePtr ScrollMenuViewController::turnedIndicator() {
  auto image = kit::Image::imageNamed("top_scroll_menu_indicator");
  if (!image) return nullptr;
  kit::Size s = image->size();
  return kit::Image::imageWithSize({s.height, s.width}, false, image->scale(), [&](kit::Canvas& c) {
    // The turn takes a point (x, y) to (y, -x), above the canvas, and the shift by the old width
    // brings it back. For an image 30 by 10 the corner (30, 10) lands at (10, 0) on a canvas 10 by
    // 30.
    c.translate(0, s.width);
    c.concat(kit::AffineTransform::makeRotation(-M_PI / 2));
    c.drawImage(*image, {0, 0, s.width, s.height});
  });
}

const kit::TableViewPtr& ScrollMenuViewController::menuWrapTableView() {
  if (!menuWrapTableView_) {
    double length = KSMainScreen::width() - kArrowWidth;
    // Built upright as a column 44 wide, then turned a quarter turn counter-
    // clockwise so that its rows run from left to right across the top.
    auto table = std::make_shared<kit::TableView>(kit::Rect(0, 0, kStripHeight, length));
    // A turn keeps the centre, so the centre must be moved too. On a screen 320 wide the length is
    // 300: the 44 by 300 column becomes 300 by 44 around (150, 22), starts at the top left and
    // leaves 20 for the arrow.
    table->setTransform(kit::AffineTransform::makeRotation(-M_PI / 2));
    table->setCenter({length / 2, kStripHeight / 2});
    table->setRowHeight(kStripHeight);
    table->setBackgroundColor(stripColor());
    table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    table->setShowsHorizontalScrollIndicator(false);
    table->setShowsVerticalScrollIndicator(false);
    auto self = sharedAs<ScrollMenuViewController>();
    table->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    table->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    menuWrapTableView_ = table;
  }
  return menuWrapTableView_;
}

const kit::ButtonPtr& ScrollMenuViewController::loadMoreTitleButton() {
  if (!loadMoreTitleButton_) {
    auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
    button->setFrame({0, 0, kArrowWidth, kStripHeight});
    button->setImage(turnedIndicator());
    button->setBackgroundColor(stripColor());
    button->addTarget(sharedAs<ScrollMenuViewController>(), &ScrollMenuViewController::loadMoreButtonDidAction,
                      kit::ControlEventTouchUpInside);
    loadMoreTitleButton_ = button;
  }
  return loadMoreTitleButton_;
}

const kit::ViewPtr& ScrollMenuViewController::tableViewFooterView() {
  if (!tableViewFooterView_) {
    auto footer = std::make_shared<kit::View>(kit::Rect(0, 0, kArrowWidth, kStripHeight));
    footer->setBackgroundColor(kit::Color::rgba(132 / 255.0, 154 / 255.0, 178 / 255.0));
    auto trigger = kit::Button::buttonWithType(kit::ButtonType::Custom);
    trigger->setImage(kit::Image::imageNamed("top_scroll_menu_indicator"));
    trigger->sizeToFit();
    trigger->setFrame({{14, 7}, trigger->frame().size});
    trigger->setUserInteractionEnabled(false);
    // Wired, so that sending it touch up inside opens or closes the board.
    trigger->addTarget(sharedAs<ScrollMenuViewController>(),
                       &ScrollMenuViewController::bottomMenuButtonDidTouchUpInside, kit::ControlEventTouchUpInside);
    footer->addSubview(trigger);
    menuTrigerButton_ = trigger;
    tableViewFooterView_ = footer;
  }
  return tableViewFooterView_;
}

double ScrollMenuViewController::getSumOfAllButtonWidth(const std::vector<kit::ButtonPtr>& buttons) {
  double sum = 0;
  for (auto& b : buttons) sum += b->frame().width();
  return sum;
}

// Spreads one row over the screen width with equal gaps, leaving the start distance free at both
// ends. On a width of 320, three buttons 60 wide with a start of 10 get gaps of (320 - 180 - 20) /
// 2 = 60 and stand at 10, 130 and 250. A single button stays at the start, which avoids a division
// by zero.
void ScrollMenuViewController::layoutButtons(const std::vector<kit::ButtonPtr>& buttons, double start) {
  if (buttons.empty()) return;
  double count = static_cast<double>(buttons.size());
  double gap = count > 1 ? (KSMainScreen::width() - getSumOfAllButtonWidth(buttons) - 2 * start) / (count - 1) : 0;
  double x = start;
  for (auto& b : buttons) {
    b->setFrame({{x, b->frame().y()}, b->frame().size});
    x = b->frame().maxX() + gap;
  }
}

// Places the buttons on trial from left to right, wraps where the next one would pass the right
// edge, then spreads each row. On a width of 320 with buttons 80 wide the trial places are 25, 120
// and 215; a fourth would end at 390, so it wraps, and the first three move to 10, 120 and 230.
const kit::ViewPtr& ScrollMenuViewController::dropMenuView() {
  if (!dropMenuView_) {
    double width = KSMainScreen::width();
    auto board = std::make_shared<kit::View>(kit::Rect(0, 0, width, 0));
    std::weak_ptr<ScrollMenuViewController> weak = sharedAs<ScrollMenuViewController>();
    std::vector<kit::ButtonPtr> row;
    double x = kBoardRowStart, y = kBoardMargin;
    int rowNumber = 0;
    for (size_t i = 0; i < menuItemSources_.size(); ++i) {
      auto button = buttonWithTitle(menuItemSources_[i], [weak](kit::Control& sender) {
        if (auto self = weak.lock()) self->dropMenuBoardButtonDidTouchUpInside(sender);
      });
      button->setUserInteractionEnabled(true);
      kit::Size s = button->frame().size;
      // An empty row never wraps, so a button wider than the screen still gets a row of its own.
      // In a row of several, the trial spacing keeps the final gap above kBoardSpacing.
      if (!row.empty() && x + s.width > width) {
        layoutButtons(row, kBoardMargin);
        row.clear();
        ++rowNumber;
        x = kBoardRowStart;
        y = rowNumber * (s.height + kBoardMargin) + kBoardMargin;
      }
      button->setFrame({x, y, s.width, s.height});
      x = button->frame().maxX() + kBoardSpacing;
      row.push_back(button);
      board->addSubview(button);
      dropMenuButtons_.push_back(button);
    }
    layoutButtons(row, kBoardMargin);
    double height = dropMenuButtons_.empty() ? 0 : dropMenuButtons_.back()->frame().maxY() + kBoardMargin;
    board->setFrame({0, 0, width, height});
    // The board hangs from the lower edge of the strip and hides by moving up by its own height.
    // With a strip 44 high and a board 90 high it shows from y 44 to 134 and hides from -46 to 44.
    kit::Rect strip = menuWrapTableView()->frame();
    dropMenuShowRect_ = {strip.minX(), strip.maxY(), width, height};
    dropMenuHiddenRect_ = dropMenuShowRect_.offsetBy(0, -height);
    board->setFrame(dropMenuHiddenRect_);
    // Stored before the type is set again: that call notifies observers, and one that asks for
    // dropMenuView() must get this board, not build a second. The repeated set marks the new
    // button of the current type.
    dropMenuView_ = board;
    setCurrentSeletedType(currentSeletedType());
  }
  return dropMenuView_;
}

void ScrollMenuViewController::loadView() {
  auto root = std::make_shared<kit::View>(kit::Screen::mainScreen()->bounds());
  root->setOpaque(true);
  root->setBackgroundColor(kit::Color::lightGrayColor());
  root->addSubview(dropMenuView());
  root->addSubview(menuWrapTableView());
  const auto& arrow = loadMoreTitleButton();
  arrow->setFrame({{KSMainScreen::width() - arrow->frame().width(), 0}, arrow->frame().size});
  root->addSubview(arrow);
  setView(root);
  if (animationView_) menuWrapTableView()->addSubview(animationView_);
}

void ScrollMenuViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  long row = getRowIndexWithType(currentSeletedType());
  if (row < 0) return;
  // A type set after the strip's buttons were made has marked only the board, so the strip catches
  // up here. If its button is already selected, this call returns early and publishes nothing, but
  // the scroll below still happens.
  menuWrapTableViewSetSelectAtIndexPath(kit::IndexPath::indexPathForRow(row, 0));
  scrollTableViewToRow(row, false);
}

void ScrollMenuViewController::scrollTableViewToRow(long row, bool animated) {
  menuWrapTableView()->selectRowAtIndexPath(kit::IndexPath::indexPathForRow(row, 0), animated,
                                            kit::TableViewScrollPosition::Middle);
}

void ScrollMenuViewController::menuWrapTableViewSetSelectAtIndexPath(const kit::IndexPath& indexPath) {
  const auto& buttons = menuItems();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= buttons.size()) return;
  const auto& button = buttons[static_cast<size_t>(indexPath.row)];
  if (button->isSelected()) return;
  for (auto& b : buttons) b->setSelected(false);
  button->setSelected(true);
  // The strip is marked first, so an observer that selects the same row again returns at the check
  // above.
  setCurrentSeletedType(getHealthTypeWithRowIndex(indexPath.row));
  const auto& table = menuWrapTableView();
  // Scrolls to the table's own selection, not to indexPath. Callers from outside the table select
  // the row with scrollTableViewToRow: the board's button does so before this call, viewWillAppear
  // after it.
  if (auto selected = table->indexPathForSelectedRow())
    table->scrollToRowAtIndexPath(*selected, kit::TableViewScrollPosition::Middle, true);
  if (animationView_) {
    auto marker = animationView_;
    kit::Rect target = table->rectForRowAtIndexPath(indexPath);
    kit::View::animateWithDuration(0.3, [marker, target] { marker->setFrame(target); });
  }
}

void ScrollMenuViewController::loadMoreButtonDidAction() {
  const auto& table = menuWrapTableView();
  long rows = table->numberOfRowsInSection(0);
  // A strip without items has nowhere to go.
  if (rows <= 0) return;
  table->scrollToRowAtIndexPath(kit::IndexPath::indexPathForRow(rows - 1, 0), kit::TableViewScrollPosition::Bottom,
                                true);
}

long ScrollMenuViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(menuItems().size());
}

// The height of a row is its length along the strip: the title's width plus 10 at either end,
// matching the centre set in cellForRowAtIndexPath. A title 60 wide gives 80 and stands from 10 to
// 70.
double ScrollMenuViewController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  const auto& buttons = menuItems();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= buttons.size()) return kStripHeight;
  // The untransformed width: once a cell has turned the title, its frame is
  // the turned one.
  return buttons[static_cast<size_t>(indexPath.row)]->bounds().width() + 20;
}

std::shared_ptr<kit::TableViewCell> ScrollMenuViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                    const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kMenuCellIdentifier);
  if (!cell) {
    cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, kMenuCellIdentifier);
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  }
  const auto& buttons = menuItems();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= buttons.size()) return cell;
  const auto& button = buttons[static_cast<size_t>(indexPath.row)];
  const auto& content = cell->contentView();
  // The buttons live in menuItems_ and the cells only host them. A cell that already holds its
  // button is left alone; a reused one first gives up the title of its former row.
  if (button->superview() != content) {
    for (auto& sub : std::vector<kit::ViewPtr>(content->subviews())) sub->removeFromSuperview();
    content->addSubview(button);
    content->setBackgroundColor(kit::Color::clearColor());
    // Undoes the table's own turn, so the text reads level. Bounds and centre are set, not the
    // frame, because the frame of a turned view is the box around it, with width and height
    // swapped.
    button->setTransform(kit::AffineTransform::makeRotation(M_PI / 2));
    kit::Size fits = button->sizeThatFits({});
    button->setBounds({{0, 0}, fits});
    // Turned upright again, centred across the strip, 10 from the row's start.
    button->setCenter({kStripHeight / 2, 10 + fits.width / 2});
  }
  return cell;
}

void ScrollMenuViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) {
  cell.setBackgroundColor(stripColor());
}

void ScrollMenuViewController::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  menuWrapTableViewSetSelectAtIndexPath(indexPath);
  closeBoardIfOpen();
}

void ScrollMenuViewController::touchesBegan(const kit::Touches& touches) {
  closeBoardIfOpen();
  ViewController::touchesBegan(touches);
}

// Goes through the trigger instead of calling closeMenuBoardView, so that the trigger's selected
// state and image change along with the board.
void ScrollMenuViewController::closeBoardIfOpen() {
  if (isDropMenuCurrentShow_ && menuTrigerButton_)
    menuTrigerButton_->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
}

// The control's selected state is the switch: selected means close, unselected means open, and
// each call flips it. The image turns to 90 degrees on closing and to 270 on opening; a control
// without an image skips only that.
void ScrollMenuViewController::bottomMenuButtonDidTouchUpInside(kit::Control& control) {
  auto* button = dynamic_cast<kit::Button*>(&control);
  double angle;
  if (control.isSelected()) {
    closeMenuBoardView();
    angle = M_PI / 2;
  } else {
    openMenuBoardView();
    angle = 3 * M_PI / 2;
  }
  control.setSelected(!control.isSelected());
  if (button && button->imageView()) {
    auto image = button->imageView();
    kit::View::animateWithDuration(0.3,
                                   [image, angle] { image->setTransform(kit::AffineTransform::makeRotation(angle)); });
  }
}

void ScrollMenuViewController::openMenuBoardView() {
  if (isDropMenuCurrentShow_) return;
  auto root = view();
  root->setBackgroundColor(kit::Color::blackColor().withAlphaComponent(0.4));
  // Kept in front of its siblings while open; closeMenuBoardView sends it back only when its slide
  // has ended, so the board stays visible on its way up.
  if (auto host = root->superview()) host->bringSubviewToFront(root);
  // Open over its host: Escape closes it as a touch beside the board does.
  std::weak_ptr<ScrollMenuViewController> weakMenu = sharedAs<ScrollMenuViewController>();
  kit::layOver(*root, {[weakMenu] {
                         if (auto self = weakMenu.lock()) self->closeBoardIfOpen();
                       },
                       {}});
  auto spring = kit::SpringAnimation::make(kit::AnimatableProperty::Center);
  spring->setToValue(dropMenuShowRect_.center());
  spring->setSpringBounciness(7);
  spring->setSpringSpeed(20);
  spring->setRemovedOnCompletion(false);
  std::weak_ptr<ScrollMenuViewController> weak = sharedAs<ScrollMenuViewController>();
  spring->setCompletionBlock([weak](bool finished) {
    // The board counts as open only from the end of the spring; a spring that is cut short leaves
    // the flag as it was.
    if (auto self = weak.lock(); self && finished) self->isDropMenuCurrentShow_ = true;
  });
  dropMenuView()->addAnimation(spring, "center");
}

void ScrollMenuViewController::closeMenuBoardView() {
  if (!isDropMenuCurrentShow_) return;
  // Cleared at once, not at the end of the slide, so a second close during the slide returns at
  // the check above.
  isDropMenuCurrentShow_ = false;
  kit::withdrawOverlay(*view());
  auto board = dropMenuView();
  kit::Rect hidden = dropMenuHiddenRect_;
  std::weak_ptr<ScrollMenuViewController> weak = sharedAs<ScrollMenuViewController>();
  kit::View::animateWithDuration(
      0.3, [board, hidden] { board->setFrame(hidden); },
      [weak](bool finished) {
        auto self = weak.lock();
        if (!self || !finished) return;
        auto root = self->view();
        if (auto host = root->superview()) host->sendSubviewToBack(root);
      });
}

void ScrollMenuViewController::dropMenuBoardButtonDidTouchUpInside(kit::Control& button) {
  long row = -1;
  // The buttons were stored in item order, so the sender's place in the list is its row; a control
  // not among them is ignored.
  for (size_t i = 0; i < dropMenuButtons_.size(); ++i)
    if (dropMenuButtons_[i].get() == &button) row = static_cast<long>(i);
  if (row < 0) return;
  if (menuTrigerButton_) menuTrigerButton_->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  scrollTableViewToRow(row, true);
  menuWrapTableViewSetSelectAtIndexPath(kit::IndexPath::indexPathForRow(row, 0));
}
