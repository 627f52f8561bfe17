/*
 * Binds a tile to a cell loaded from a nib and lets the button flip the tile's mark. The outlets
 * are weak, so they are tested before use. A tap changes the shared tile object directly, which is
 * how the owner of the tile list sees the choice.
 */
#include "content/KSCommonSenseSubscribleCell.h"

#include "kit/components/remote_image.h"
#include "ui/UIView+ViewDraw.h"

void KSCommonSenseSubscribleCell::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSCommonSenseSubscribleCell>("KSCommonSenseSubscribleCell");
}

KSCommonSenseSubscribleCell::KSCommonSenseSubscribleCell(const kit::Rect& frame) : kit::CollectionViewCell(frame) {
  bindOutlet("bgImageView", bgImageView_);
  bindOutlet("mainButton", mainButton_);
  bindOutlet("titleLabel", titleLabel_);
  bindAction("mainButtonTapped:", [this](kit::Object* sender) { mainButtonTapped(sender); });
}

std::shared_ptr<KSCommonSenseSubscribleCell> KSCommonSenseSubscribleCell::loadFromNib() {
  // Comes before loading, so that the class name is known when the nib's objects are made.
  registerClass();
  auto contents = kit::NibLoader::loadNibNamed("KSCommonSenseSubscribleCell", nullptr);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  // The cast gives null when the first object is of another type.
  return std::dynamic_pointer_cast<KSCommonSenseSubscribleCell>(contents->topLevelObjects.front());
}

void KSCommonSenseSubscribleCell::awakeFromNib() {
  if (auto button = mainButton())
    UIViewViewDraw::drawBorderStyleWithBorderWidth(*button, 1,
                                                   kit::Color::rgba(211 / 255.0, 211 / 255.0, 211 / 255.0, 1), 2);
}

void KSCommonSenseSubscribleCell::setTempModel(const std::shared_ptr<KSCommonSenseTileModel>& tile) {
  if (tile == tempModel_) return;
  tempModel_ = tile;
  if (!tile) return;
  if (auto image = bgImageView()) kit::setImageWithURL(image, tile->imageUrl(), nullptr);
  if (auto button = mainButton()) button->setSelected(tile->didSubscribled);
  if (auto label = titleLabel()) label->setText(tile->tileName);
}

void KSCommonSenseSubscribleCell::mainButtonTapped(kit::Object*) {
  // Button and mark are inverted separately; they agree because setTempModel first made them
  // equal.
  if (auto button = mainButton()) button->setSelected(!button->isSelected());
  if (tempModel_) tempModel_->didSubscribled = !tempModel_->didSubscribled;
}
