#pragma once
// One tile of the subscription grid (from the nib of the same name): its
// picture, its name and a toggle whose selected state is the subscribed mark.
#include <memory>

#include "content/KSCommonSenseTileModel.h"
#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

class KSCommonSenseSubscribleCell : public kit::CollectionViewCell, public kit::NibConnectable {
 public:
  static void registerClass();
  explicit KSCommonSenseSubscribleCell(const kit::Rect& frame = {});
  // The first top-level object of the nib; nothing when the nib cannot be read.
  static std::shared_ptr<KSCommonSenseSubscribleCell> loadFromNib();

  const std::shared_ptr<KSCommonSenseTileModel>& tempModel() const { return tempModel_; }
  // Fills the cell; the same tile again changes nothing.
  void setTempModel(const std::shared_ptr<KSCommonSenseTileModel>& tile);
  // Inverts the button's selected state and the tile's mark.
  void mainButtonTapped(kit::Object* sender);

  void awakeFromNib() override;

  std::shared_ptr<kit::Button> mainButton() const { return mainButton_.lock(); }
  std::shared_ptr<kit::Label> titleLabel() const { return titleLabel_.lock(); }
  std::shared_ptr<kit::ImageView> bgImageView() const { return bgImageView_.lock(); }

 private:
  std::shared_ptr<KSCommonSenseTileModel> tempModel_;
  std::weak_ptr<kit::ImageView> bgImageView_;
  std::weak_ptr<kit::Button> mainButton_;
  std::weak_ptr<kit::Label> titleLabel_;
};
