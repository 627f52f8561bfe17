#pragma once
// One article row (from the nib of the same name): picture, title, the
// description as plain text, and the popularity and praise counts.
#include <memory>

#include "content/KSHealthKnowledgeTileListModel.h"
#include "kit/controllers/nib.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

inline constexpr const char* kHealthKnowledgeTileListCellKey = "kHealthKnowledgeTileListCellKey";

class KSHealthKnowledgeTileListCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  static void registerClass();
  // Always the subtitle style.
  explicit KSHealthKnowledgeTileListCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Subtitle,
                                         std::string reuseIdentifier = "");
  // The first top-level object of the nib, with the owner given; nothing when the nib cannot be read.
  static std::shared_ptr<KSHealthKnowledgeTileListCell> loadFromNib(const std::shared_ptr<kit::Object>& owner);

  const std::shared_ptr<KSHealthKnowledgeTileListModel>& tempModel() const { return tempModel_; }
  // Fills the row; the same article again changes nothing.
  void setTempModel(const std::shared_ptr<KSHealthKnowledgeTileListModel>& article);
  // The disclosure indicator is the application's own image.
  void setAccessoryType(kit::TableViewCellAccessoryType type);

  std::shared_ptr<kit::ImageView> titleImageView() const { return titleImageView_.lock(); }
  std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_.lock(); }
  std::shared_ptr<kit::Label> descriptionLabel() const { return descriptionLabel_.lock(); }
  std::shared_ptr<kit::Label> popularLabel() const { return popularLabel_.lock(); }
  std::shared_ptr<kit::Label> praiseLabel() const { return praiseLabel_.lock(); }

 private:
  std::shared_ptr<KSHealthKnowledgeTileListModel> tempModel_;
  std::weak_ptr<kit::ImageView> titleImageView_;
  std::weak_ptr<kit::Label> titleLabel_, descriptionLabel_, popularLabel_, praiseLabel_;
};
