/*
 * Declares a report screen that is its own data source and flow-layout delegate. The header, the
 * model and the collection view are made on first use, so the accessors can be called in either
 * order once a shared pointer owns the controller. A caller with a report of its own sets the
 * model before the view loads; otherwise an empty one is made and filled by a request. Two flags
 * and three measured heights are the state from which the list is drawn.
 */
#pragma once
// The personal health report as one list of six sections: own or family
// disease history (two tabs), risk factors (this or the previous value,
// through a bubble), food intake, smoking, physical activity and the
// doctor's comment, below the member's title header.
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/pop_tip_view.h"
#include "kit/views/collection_view.h"
#include "management/KSPersonalBasicInfoModel.h"
#include "management/KSPersonalInfoHeaderView.h"

// Adds nothing to the flow layout; it only gives this screen's layout a type of its own.
class KSPersonalBasicCollectionViewLayout : public kit::CollectionViewFlowLayout {};

// Must be owned by a shared pointer, since it hands out weak references to itself as delegate and
// in its handlers.
class KSPersonalBasicInfoViewController : public KSEdgePanAbleViewController,
                                          public kit::CollectionViewDataSource,
                                          public kit::CollectionViewDelegateFlowLayout {
 public:
  // The keys tie the registration in collectionView() to the dequeue calls. The header keys and
  // the cell identifiers must stay distinct strings within their own group, or one section would
  // be given the views of another.
  static constexpr const char* kDiseaseFactorReuseHeaderKey = "kDiseaseFactorReuseHeaderKey";
  static constexpr const char* kRiskFactorReuseHeaderKey = "kRiskFactorReuseHeaderKey";
  static constexpr const char* kFoodFactorReuseHeaderKey = "kFoodFactorReuseHeaderKey";
  static constexpr const char* kSmokeFactorReuseHeaderKey = "kSmokeFactorReuseHeaderKey";
  static constexpr const char* kPhysicalFactorReuseHeaderKey = "kPhysicalFactorReuseHeaderKey";
  static constexpr const char* kDiseaseFactorReuseIdentifier = "kDiseaseFactorReuseIdentifier";
  static constexpr const char* kRiskFactorReuseIdentifier = "kRiskFactorReuseIdentifier";
  static constexpr const char* kFoodFactorReuseIdentifier = "kFoodFactorReuseIdentifier";
  static constexpr const char* kSmokeFactorReuseIdentifier = "kSmokeFactorReuseIdentifier";
  static constexpr const char* kPhysicalFactorReuseIdentifier = "kPhysicalFactorReuseIdentifier";
  static constexpr const char* kDoctorCommentReuserIdentifier = "kDoctorCommentReuserIdentifier";

  const std::shared_ptr<KSPersonalInfoHeaderView>& titleHeaderView();
  // Made empty on first use unless a caller set one.
  const std::shared_ptr<KSPersonalBasicInfoModel>& personalBasicModel();
  // Only stores the model. After the view has loaded, pastePersonalBasicInfoOntoView must follow
  // for the change to show, and a request already running still fills the model it was started on.
  void setPersonalBasicModel(std::shared_ptr<KSPersonalBasicInfoModel> model) {
    personalBasicModel_ = std::move(model);
  }
  // The first call also makes the title header, whose height it needs for the starting frame.
  const std::shared_ptr<kit::CollectionView>& collectionView();
  bool isShowSelfDisease() const { return isShowSelfDisease_; }
  bool isShowPreviousValue() const { return isShowPreviousValue_; }
  double doctorCommentCellHeight() const { return doctorCommentCellHeight_; }
  double smokingStateCellHeight() const { return smokingStateCellHeight_; }
  double exerciseStateCellHeight() const { return exerciseStateCellHeight_; }
  // The value bubble while it is up.
  std::shared_ptr<kit::PopTipView> valueTip() const { return valueTip_.lock(); }

  void loadView() override;
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;

  // Must agree with the section switches in the source file, which handle 0 to 5 and answer
  // anything else with zero or null.
  long numberOfSectionsInCollectionView(kit::CollectionView&) override { return 6; }
  long numberOfItemsInSection(kit::CollectionView& cv, long section) override;
  kit::Size sizeForItemAtIndexPath(kit::CollectionView& cv, kit::CollectionViewLayout&,
                                   const kit::IndexPath& p) override;
  kit::Size referenceSizeForHeaderInSection(kit::CollectionView& cv, kit::CollectionViewLayout&, long section) override;
  // No gap between rows, so the coloured stripes touch.
  double minimumLineSpacingForSectionAtIndex(kit::CollectionView&, kit::CollectionViewLayout&, long) override {
    return 0;
  }
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(kit::CollectionView& cv,
                                                                                 const std::string& kind,
                                                                                 const kit::IndexPath& p) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const kit::IndexPath& p) override;

  // Called through the handler of the risk header, with the button the bubble points at.
  void previousOrCurrentValueChangeButtonAction(kit::Button& button);
  void pastePersonalBasicInfoOntoView();
  void tabButtonAction(long tag);
  void configurationCellApprence(kit::CollectionViewCell& cell, const kit::IndexPath& indexPath);

 private:
  bool isLoaded();
  // The report is on its way: shown again, the screen asks for nothing more.
  bool loading_ = false;

  // Heights in points, valid only for the text last measured; until then these starting values
  // apply.
  double doctorCommentCellHeight_ = 35, smokingStateCellHeight_ = 10, exerciseStateCellHeight_ = 10;
  std::shared_ptr<KSPersonalBasicInfoModel> personalBasicModel_;
  std::shared_ptr<kit::CollectionView> collectionView_;
  // Decides whether section 0 counts and shows the own or the family records.
  bool isShowSelfDisease_ = true;
  // Copied into each risk cell before its model is set, and mirrored as the selected state of the
  // header button.
  bool isShowPreviousValue_ = false;
  std::shared_ptr<KSPersonalInfoHeaderView> titleHeaderView_;
  // Empties by itself once nothing else holds the bubble, so valueTip() then returns null.
  std::weak_ptr<kit::PopTipView> valueTip_;
};
