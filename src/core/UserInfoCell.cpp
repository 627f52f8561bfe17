/*
 * Builds an account row from the given size, with the name on the left and a square delete button
 * at the right edge. A press passes on the row number last given to setCellRow, so whoever reuses
 * a cell must set the number again.
 */
#include "core/UserInfoCell.h"

#include <algorithm>

#include "kit/graphics/image.h"

UserInfoCell::UserInfoCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier,
                           const kit::Rect& cellFrame)
    : kit::TableViewCell(style, reuseIdentifier) {
  setFrame({0, 0, cellFrame.width(), cellFrame.height()});
  const double h = cellFrame.height();
  auto content = contentView();
  content->setBackgroundColor(kit::Color::rgba(250 / 255.0, 250 / 255.0, 250 / 255.0));

  // The label is centred vertically: a 40-point row puts it at 9.5. The button in a 200-point wide
  // row then starts at 160.
  nameLabel_ = std::make_shared<kit::Label>(kit::Rect{4, (h - 21) / 2, 100, 21});
  nameLabel_->setFont(kit::Font::systemFontOfSize(13));
  nameLabel_->setTextColor(kit::Color::blackColor());
  nameLabel_->setBackgroundColor(kit::Color::clearColor());
  content->addSubview(nameLabel_);

  deleteButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
  deleteButton_->setFrame({cellFrame.width() - h, 0, h, h});
  auto icon = kit::Image::imageNamed("delete_icon_usercell");
  deleteButton_->setBackgroundImage(icon, kit::ControlStateNormal);
  deleteButton_->setBackgroundImage(icon, kit::ControlStateHighlighted);
  // The button is the cell's own, so it never outlives the cell.
  deleteButton_->addAction([this](kit::Control& sender) { deleteBtnClicked(sender); }, kit::ControlEventTouchUpInside);
  content->addSubview(deleteButton_);
}

void UserInfoCell::deleteBtnClicked(kit::Control&) {
  if (auto d = delegate()) d->userCellDeleteBtnAtRow(cellRow_);
}

void UserInfoCell::layoutSubviews() {
  // The base layout runs first, so it cannot undo the height set below: 40 becomes 39.5, and an
  // empty row stays at 0.
  kit::TableViewCell::layoutSubviews();
  // The tinted content stops above the row's separator line, which stays visible.
  auto content = contentView();
  kit::Rect frame = content->frame();
  frame.size.height = std::max(0.0, bounds().height() - 0.5);
  content->setFrame(frame);
}
