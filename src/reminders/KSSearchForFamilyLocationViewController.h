#pragma once
// "查询亲人位置": the members of the signed-in member's family group as a
// grid of avatars with names. A tap looks up that member's last reported
// position (API 50) and shows it as an address; the button in the grid's
// footer opens the family member editor.
#include <memory>
#include <optional>

#include "kit/controllers/collection_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

class KSEditFamilyLocationViewController;

class KSSearchForFamilyCollectionCell : public kit::CollectionViewCell {
 public:
  explicit KSSearchForFamilyCollectionCell(const kit::Rect& frame);
  const std::shared_ptr<kit::ImageView>& avatarImageView();
  const std::shared_ptr<kit::Label>& nameLabel();
  // Loads the member's avatar (placeholder until or instead of it) and name.
  void setFamilyCellAttribute(const kit::Value& member);
  void layoutSubviews() override;

 private:
  std::shared_ptr<kit::ImageView> avatarImageView_;
  std::shared_ptr<kit::Label> nameLabel_;
};

class KSSearchForFamilyLocationViewController : public kit::CollectionViewController {
 public:
  static constexpr const char* kCellReuseKey = "kSearchForFamilyLocationCellKey";
  static constexpr const char* kFooterReuseKey = "kCollectionViewFooterReuseKey";

  explicit KSSearchForFamilyLocationViewController(std::shared_ptr<kit::CollectionViewLayout> layout);

  // The API 48 members; nothing until the reply came.
  const std::optional<kit::Value>& collectionViewDataSource() const { return collectionViewDataSource_; }
  const std::shared_ptr<kit::Button>& goEditFamilyButton();
  const std::shared_ptr<KSEditFamilyLocationViewController>& editVC();

  void loadView() override;
  void viewDidLoad() override;

  void didSelectedFamilyAtIndexPath(const kit::IndexPath& indexPath);
  void goEditButtonAction();

  long numberOfItemsInSection(kit::CollectionView&, long) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(
      kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& indexPath) override;
  void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
  kit::Size sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&, const kit::IndexPath&) override;
  std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&,
                                                        long) override;
  double minimumLineSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  double minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  kit::Size referenceSizeForFooterInSection(kit::CollectionView&, kit::CollectionViewLayout&, long) override;

 private:
  void showPosition(const kit::IndexPath& indexPath, const std::string& position);
  void hideOverlays();
  std::string nameAt(const kit::IndexPath& indexPath) const;

  std::optional<kit::Value> collectionViewDataSource_;
  std::shared_ptr<kit::Button> goEditFamilyButton_;
  std::shared_ptr<KSEditFamilyLocationViewController> editVC_;
};
