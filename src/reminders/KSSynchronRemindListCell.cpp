/*
 * Shows one reminder in a table row: setRemindModel fills the labels, and layoutSubviews places
 * them by the content view's current size. A null reminder blanks every label, so a reused row
 * keeps no old text.
 */
#include "reminders/KSSynchronRemindListCell.h"

#include <algorithm>

KSSynchronRemindListCell::KSSynchronRemindListCell() {
  bindOutlet("titleLabel", titleLabel);
  bindOutlet("contentLabel", contentLabel);
  bindOutlet("categoryLabel", categoryLabel);
}

void KSSynchronRemindListCell::setRemindModel(std::shared_ptr<KSSynchronRemindModel> remind) {
  remindModel_ = std::move(remind);
  auto set = [](const std::weak_ptr<kit::Label>& weak, const std::optional<std::string>& text) {
    if (auto label = weak.lock()) label->setText(text.value_or(""));
  };
  const auto& r = remindModel_;
  set(titleLabel, r ? r->remindTitle : std::nullopt);
  set(contentLabel, r ? r->remindContent : std::nullopt);
  set(categoryLabel, r && r->remindCategory ? r->remindCategory->categoryName : std::nullopt);
}

void KSSynchronRemindListCell::layoutSubviews() {
  kit::TableViewCell::layoutSubviews();
  kit::Rect c = contentView()->bounds();
  constexpr double kCategoryWidth = 90;
  // At a width of 320 the title spans 16 to 206 and the category 214 to 304, leaving a gap of 8.
  if (auto title = titleLabel.lock()) title->setFrame({16, 10, c.width() - 32 - kCategoryWidth - 8, 20});
  if (auto category = categoryLabel.lock())
    category->setFrame({c.width() - 16 - kCategoryWidth, 10, kCategoryWidth, 20});
  // Rows lower than 60 points give the content zero height instead of a negative one.
  if (auto content = contentLabel.lock()) content->setFrame({16, 36, c.width() - 32, std::max(0.0, c.height() - 60)});
}
