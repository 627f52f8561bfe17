/*
 * Fills a table row with one message. The base cell creates its four views on first access and,
 * given a message, sets and measures the text; each subclass then picks a bubble image, fills in
 * time and avatar, and places the views. The order counts: sizes come from the base step and from
 * showTime, positions are worked out from the avatar and the row width, and wrapText comes last
 * because it copies the text view's final frame.
 */
#include "content/ContentTableViewCell.h"

#include "core/KSUserModel.h"
#include "kit/components/remote_image.h"
#include "kit/graphics/image.h"

namespace {

constexpr double kRowWidth = 320;

// An absent text stays absent instead of being parsed, so the caller hands on no URL and just the
// placeholder.
std::optional<kit::URL> urlOf(const std::optional<std::string>& text) {
  return text ? kit::URL::withString(*text) : std::nullopt;
}

}  // namespace

ContentTableViewCell::ContentTableViewCell(kit::TableViewCellStyle style, const std::string& reuseIdentifier)
    : kit::TableViewCell(style, reuseIdentifier) {
  auto content = contentView();
  // Later subviews lie in front of earlier ones, so the bubble has to be added before the text or
  // it would cover it.
  content->addSubview(avatarImageView());
  content->addSubview(timeStampLabel());
  content->addSubview(textBGImageView());
  content->addSubview(contentTextView());
}

const std::shared_ptr<kit::ImageView>& ContentTableViewCell::avatarImageView() {
  if (!avatarImageView_) {
    avatarImageView_ = std::make_shared<kit::ImageView>(kit::Rect{0, 0, 44, 44});
    // Half of the 44-point side, which makes the square a circle; the picture itself is cut to it
    // only because clipping is on.
    avatarImageView_->layer()->setCornerRadius(22);
    avatarImageView_->setClipsToBounds(true);
    avatarImageView_->setBackgroundColor(kit::Color::lightGrayColor());
  }
  return avatarImageView_;
}

const std::shared_ptr<kit::Label>& ContentTableViewCell::timeStampLabel() {
  if (!timeStampLabel_) {
    timeStampLabel_ = std::make_shared<kit::Label>();
    timeStampLabel_->setFont(kit::Font::systemFontOfSize(12));
    timeStampLabel_->setBackgroundColor(kit::Color::clearColor());
    timeStampLabel_->setTextColor(kit::Color::white(177 / 255.0));
  }
  return timeStampLabel_;
}

const std::shared_ptr<kit::ImageView>& ContentTableViewCell::textBGImageView() {
  if (!textBGImageView_) textBGImageView_ = std::make_shared<kit::ImageView>(kit::Rect{});
  return textBGImageView_;
}

const std::shared_ptr<kit::TextView>& ContentTableViewCell::contentTextView() {
  if (!contentTextView_) {
    contentTextView_ = std::make_shared<kit::TextView>();
    contentTextView_->setFont(kit::Font::systemFontOfSize(15));
    contentTextView_->setBackgroundColor(kit::Color::clearColor());
    contentTextView_->setEditable(false);
    contentTextView_->setClipsToBounds(false);
    contentTextView_->setScrollEnabled(false);
  }
  return contentTextView_;
}

void ContentTableViewCell::setMessageModel(std::shared_ptr<KSMessageDetailModel> message) {
  // Compares pointers, not contents. For the same message the text is not set or measured again,
  // but the overrides still go on to lay out the row with the size kept from before.
  if (message == messageModel_) return;
  messageModel_ = std::move(message);
  auto text = contentTextView();
  text->setText(messageModel_ ? messageModel_->messageContent.value_or("") : "");
  // The width the model measured with, so the text fits the row's height.
  const kit::Size fits = text->sizeThatFits({KSMessageDetailModel::kTextWidth, 1});
  kit::Rect f = text->frame();
  // Only the size is replaced here; the origin is left to the subclasses, which know the side.
  f.size = fits;
  text->setFrame(f);
}

// Has to run before the label is placed, since both subclasses read the fitted width back from its
// frame.
void ContentTableViewCell::showTime() {
  timeStampLabel()->setText(messageModel_ ? messageModel_->createTime.value_or("") : "");
  timeStampLabel()->sizeToFit();
}

void ContentTableViewCell::wrapText() {
  const kit::Rect t = contentTextView()->frame();
  // A text view at x 74 and 100 wide gives a bubble at x 64 and 120 wide, with the same top and
  // height.
  textBGImageView()->setFrame({t.x() - 10, t.y(), t.width() + 20, t.height()});
}

void ReceiveContentCollectionViewCell::setMessageModel(std::shared_ptr<KSMessageDetailModel> message) {
  ContentTableViewCell::setMessageModel(std::move(message));
  if (auto bubble = kit::Image::imageNamed("talk_receive_text_bg_n"))
    textBGImageView()->setImage(bubble->resizableImageWithCapInsets({18, 8, 3, 3}));
  showTime();
  auto avatar = avatarImageView();
  avatar->setFrame({10, 12, 44, 44});
  // The conditional yields a temporary pointer whose life the const reference extends, so it stays
  // valid below. Without a message or a doctor no URL is passed.
  const auto& doctor = messageModel() ? messageModel()->talkedToDoctor : nullptr;
  kit::setImageWithURL(avatar, doctor ? urlOf(doctor->imageURL) : std::nullopt,
                       kit::Image::imageNamed("doctor_placeHolder_avatar"));
  const kit::Rect a = avatar->frame();
  auto time = timeStampLabel();
  // The avatar ends at 10 + 44 = 54, so time and text both start at x 74, with tops at 2 and 22.
  time->setFrame({a.maxX() + 20, a.y() - 10, time->frame().width(), time->frame().height()});
  auto text = contentTextView();
  text->setFrame({a.maxX() + 20, a.y() + 10, text->frame().width(), text->frame().height()});
  wrapText();
}

void SendContentCollectionViewCell::setMessageModel(std::shared_ptr<KSMessageDetailModel> message) {
  ContentTableViewCell::setMessageModel(std::move(message));
  // The second and fourth insets are swapped against the received bubble, which mirrors the part
  // that is not stretched.
  if (auto bubble = kit::Image::imageNamed("talk_send_text_bg_n"))
    textBGImageView()->setImage(bubble->resizableImageWithCapInsets({18, 3, 3, 8}));
  showTime();
  auto avatar = avatarImageView();
  // Only the member's own messages show the member's picture.
  std::optional<kit::URL> url;
  if (messageModel() && messageModel()->isMyselfOutgoingMessage()) {
    const auto& path = KSUserModel::currentUser()->avatarPath;
    if (path) url = kit::URL::withString(KSUserModel::text(path));
  }
  kit::setImageWithURL(avatar, url, kit::Image::imageNamed("user_placeHolder_avatar"));
  avatar->setFrame({kRowWidth - 44 - 10, 12, 44, 44});
  const kit::Rect a = avatar->frame();
  auto time = timeStampLabel();
  // Right-aligned by subtracting the fitted width: a time 40 wide starts at 220 and ends at 260.
  // Text ends at 250, so its bubble, ten points wider, also ends at 260, six short of the avatar
  // at 266.
  time->setFrame({kRowWidth - time->frame().width() - 60, a.y() - 10, time->frame().width(), time->frame().height()});
  auto text = contentTextView();
  text->setFrame({kRowWidth - text->frame().width() - 70, a.y() + 10, text->frame().width(), text->frame().height()});
  wrapText();
}
