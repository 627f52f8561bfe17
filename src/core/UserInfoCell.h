#pragma once
// One remembered account in the login screen's drop-down list: the user
// name, and a delete button that hands the cell's row to the delegate.
#include <memory>
#include <string>

#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

class UserInfoCellDelegate {
 public:
  virtual ~UserInfoCellDelegate() = default;
  virtual void userCellDeleteBtnAtRow(long row) = 0;
};

class UserInfoCell : public kit::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "cellId";

  // `cellFrame` gives the row's width and height.
  UserInfoCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier, const kit::Rect& cellFrame);

  long cellRow() const { return cellRow_; }
  void setCellRow(long row) { cellRow_ = row; }
  const std::shared_ptr<kit::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<kit::Button>& deleteButton() const { return deleteButton_; }
  std::shared_ptr<UserInfoCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UserInfoCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void deleteBtnClicked(kit::Control& sender);
  void layoutSubviews() override;

 private:
  std::shared_ptr<kit::Label> nameLabel_;
  std::shared_ptr<kit::Button> deleteButton_;
  long cellRow_ = 0;
  std::weak_ptr<UserInfoCellDelegate> delegate_;
};
