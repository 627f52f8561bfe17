#pragma once
// The subscription screen "资讯订阅": every tile of the organisation as a
// grid of toggles marked with the member's subscriptions; Done saves the
// whole set and leaves (popped when pushed, dismissed when presented).
#include <memory>

#include "content/KSCommonSenseTileModel.h"
#include "kit/controllers/collection_view_controller.h"

class KSCommonSenseSubscribleController : public kit::CollectionViewController {
 public:
  static constexpr const char* kCellReuseIdentifier = "Cell";
  KSCommonSenseSubscribleController();

  const std::shared_ptr<KSCommonSenseTileModel>& tileModel();
  // Done: the login gate, then the marked tiles saved (API 31).
  void rightBarButtonAction();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfItemsInSection(kit::CollectionView&, long) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const kit::IndexPath& indexPath) override;
  std::optional<kit::EdgeInsets> insetForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&,
                                                        long) override;
  double minimumLineSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;
  double minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override;

 private:
  void save();
  void leave();
  std::shared_ptr<KSCommonSenseTileModel> tileModel_;
  // Set once the tiles came: before that there are no marks to save.
  bool tilesLoaded_ = false;
};
