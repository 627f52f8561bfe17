#pragma once
// A message of the conversation: avatar, time, bubble and text.
// `ReceiveContentCollectionViewCell` lays out a doctor's reply on the left,
// `SendContentCollectionViewCell` every other message on the right of a row
// 320 points wide. (Despite their names, all three are table cells.)
#include <memory>

#include "content/KSMessageDetailModel.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"
#include "kit/views/text_view.h"

class ContentTableViewCell : public kit::TableViewCell {
 public:
  ContentTableViewCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier);

  const std::shared_ptr<KSMessageDetailModel>& messageModel() const { return messageModel_; }
  // For another message: keeps it, shows its text and sizes the text view to it.
  virtual void setMessageModel(std::shared_ptr<KSMessageDetailModel> message);

  const std::shared_ptr<kit::TextView>& contentTextView();
  const std::shared_ptr<kit::Label>& timeStampLabel();
  const std::shared_ptr<kit::ImageView>& avatarImageView();
  const std::shared_ptr<kit::ImageView>& textBGImageView();

 protected:
  // The time label shows the message's time at its own size.
  void showTime();
  // The bubble: the text view's frame widened by ten points on each side.
  void wrapText();

 private:
  std::shared_ptr<KSMessageDetailModel> messageModel_;
  std::shared_ptr<kit::TextView> contentTextView_;
  std::shared_ptr<kit::Label> timeStampLabel_;
  std::shared_ptr<kit::ImageView> avatarImageView_, textBGImageView_;
};

class ReceiveContentCollectionViewCell : public ContentTableViewCell {
 public:
  using ContentTableViewCell::ContentTableViewCell;
  void setMessageModel(std::shared_ptr<KSMessageDetailModel> message) override;
};

class SendContentCollectionViewCell : public ContentTableViewCell {
 public:
  using ContentTableViewCell::ContentTableViewCell;
  void setMessageModel(std::shared_ptr<KSMessageDetailModel> message) override;
};
