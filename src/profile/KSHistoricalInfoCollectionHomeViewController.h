#pragma once
// "完善资料": the screen through which the member fills in the health
// profile. A strip of three titles ("个人情况", "家族史", "生活习惯") above
// the three survey containers, all kept in the view tree with the chosen
// one in front, so every page keeps its state while the member switches.
// Presented modally inside a navigation controller; Cancel closes it.
#include <memory>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/collection_view.h"
#include "profile/KSSurveyHomeVC.h"

class KSHistoricalInfoCollectionHomeViewController : public KSEdgePanAbleViewController,
                                                     public kit::CollectionViewDataSource,
                                                     public kit::CollectionViewDelegate {
 public:
  static constexpr double kTitleStripHeight = 40;

  const std::vector<kit::ViewControllerPtr>& allChildViewControllers();
  const std::shared_ptr<KSFamilyHistoricalInfoHomeVC>& familyHistoricalVC();
  const std::shared_ptr<KSLivingHabitInfoHomeVC>& livingHabitVC();
  const std::shared_ptr<KSPersonalInfoHomeVC>& personalVC();
  const std::vector<std::string>& titleViewDataSource();
  const std::shared_ptr<kit::CollectionView>& titleCollectionView();

  void loadView() override;
  void viewDidLoad() override;
  void didReceiveMemoryWarning() override { KSEdgePanAbleViewController::didReceiveMemoryWarning(); }

  long numberOfSectionsInCollectionView(kit::CollectionView&) override { return 1; }
  long numberOfItemsInSection(kit::CollectionView&, long) override;
  bool shouldSelectItemAtIndexPath(kit::CollectionView&, const kit::IndexPath&) override { return true; }
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& indexPath) override;
  void didSelectItemAtIndexPath(kit::CollectionView& view, const kit::IndexPath& indexPath) override;

  void initChildViewControllers();
  // Brings the survey of that tab (0 personal, 1 family, 2 living habits)
  // to the front, with a 0.15 s transition and the survey told it moved here.
  void changeViewTypeForSelectedIndex(long index);
  // Closes the screen; nothing is submitted.
  void rightBarButtonAction();

  long currentSeletedItemIndex() const { return currentSeletedItemIndex_; }

 private:
  // The initial scene of the storyboard, as the class it must be.
  template <class T>
  static std::shared_ptr<T> surveyFromStoryboard(const std::string& name);

  long currentSeletedItemIndex_ = 0;
  std::shared_ptr<kit::CollectionView> titleCollectionView_;
  std::vector<std::string> titleViewDataSource_;
  std::vector<kit::ViewControllerPtr> allChildViewControllers_;
  std::shared_ptr<KSFamilyHistoricalInfoHomeVC> familyHistoricalVC_;
  std::shared_ptr<KSLivingHabitInfoHomeVC> livingHabitVC_;
  std::shared_ptr<KSPersonalInfoHomeVC> personalVC_;
};
