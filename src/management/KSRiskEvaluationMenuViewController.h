#pragma once
// The report containers of the risk-evaluation and effect-evaluation tabs:
// a horizontal menu of titles over one child screen per title, the chosen
// one in front. The subclasses give the four children; report screens not
// built yet are made by class name (an effect list told its evaluation type
// through the registry entry's "effectEvaluationType").
#include <memory>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"

inline constexpr const char* kChildViewControllerInstanceKey = "kChildViewControllerInstanceKey";
inline constexpr const char* kChildViewControllerNameKey = "kChildViewControllerNameKey";

// One child entry: the screen and its menu title.
struct KSRiskEvaluationChildEntry {
  kit::ViewControllerPtr kChildViewControllerInstanceKey;
  std::string kChildViewControllerNameKey;
};

class KSRiskEvaluationMenuViewController : public KSEdgePanAbleViewController,
                                           public kit::CollectionViewDataSource,
                                           public kit::CollectionViewDelegateFlowLayout {
 public:
  using Entries = std::vector<KSRiskEvaluationChildEntry>;
  static constexpr double kMenuHeight = 40;

  const std::shared_ptr<kit::Button>& loadMoreTitleButton();
  const std::shared_ptr<kit::CollectionView>& titleCollectionView();
  // The children in menu order; the subclasses give theirs.
  virtual const Entries& childViewControllersDataSource() { return childViewControllersDataSource_; }
  void setChildViewControllersDataSource(Entries entries) { childViewControllersDataSource_ = std::move(entries); }

  void loadView() override;
  void viewDidLoad() override;
  // Every appearance tells the front child again that it is current.
  void viewWillAppear(bool animated) override;
  void loadMoreButtonDidAction() {}
  void changeItemToSeletedForIndex(long index);
  void addChildViewControllers();

  long numberOfSectionsInCollectionView(kit::CollectionView&) override { return 1; }
  long numberOfItemsInSection(kit::CollectionView&, long) override { return 4; }
  bool shouldSelectItemAtIndexPath(kit::CollectionView&, const kit::IndexPath&) override { return true; }
  kit::Size sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&,
                                   const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& indexPath) override;
  void didSelectItemAtIndexPath(kit::CollectionView& view, const kit::IndexPath& indexPath) override;

  long currentSelectedItemIndex() const { return currentSelectedItemIndex_; }

 protected:
  // A report screen by class name (a stand-in until one is registered).
  static kit::ViewControllerPtr childNamed(const std::string& className, const kit::Value& entry);

 private:
  const KSRiskEvaluationChildEntry* entryAt(long index);
  long currentSelectedItemIndex_ = 0;
  Entries childViewControllersDataSource_;
  std::shared_ptr<kit::CollectionView> titleCollectionView_;
  std::shared_ptr<kit::Button> loadMoreTitleButton_;
};

class KSRiskEvaluationViewController : public KSRiskEvaluationMenuViewController {
 public:
  const Entries& riskEvaluationChildViewControllers();
  const Entries& childViewControllersDataSource() override { return riskEvaluationChildViewControllers(); }
  const kit::ViewControllerPtr& disbetesDiseaseVC();
  const kit::ViewControllerPtr& hypertensionDiseaseVC();
  const kit::ViewControllerPtr& personalBasicVC();
  const kit::ViewControllerPtr& livingHabitVC();
  void viewDidLoad() override;

 private:
  Entries riskEvaluationChildViewControllers_;
  kit::ViewControllerPtr livingHabitVC_, personalBasicVC_, hypertensionDiseaseVC_, disbetesDiseaseVC_;
};

class KSEffectEvaluationViewController : public KSRiskEvaluationMenuViewController {
 public:
  const kit::ViewControllerPtr& livingHabitVC();
  const kit::ViewControllerPtr& personalBasicVC();
  const kit::ViewControllerPtr& hypertensionDiseaseVC();
  const kit::ViewControllerPtr& disbetesDiseaseVC();
  const Entries& effectEvaluationChildViewControllers();
  const Entries& childViewControllersDataSource() override { return effectEvaluationChildViewControllers(); }
  void viewDidLoad() override;

 private:
  Entries effectEvaluationChildViewControllers_;
  kit::ViewControllerPtr livingHabitVC_, personalBasicVC_, hypertensionDiseaseVC_, disbetesDiseaseVC_;
};
