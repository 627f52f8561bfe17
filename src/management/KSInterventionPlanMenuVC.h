#pragma once
// The plan tab's drop-down: a dark panel dropping from the top with one
// section per year plan ("%@年度计划") and its weeks as buttons ("第%@周").
// The list is fetched on the first opening and kept. Taps on the panel go to
// its buttons; a tap below it (or on its pointer) closes it.
#include <functional>
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "management/KSInterventionPlanModels.h"

inline constexpr const char* kInterventionPlanCollectionCellReuseKey = "kInterventionPlanCollectionCellReuseKey";
inline constexpr const char* kInterventionPlanCollectionSectionHeaderReuseKey =
    "kInterventionPlanCollectionSectionHeaderReuseKey";

// What a year's header and a week's cell share: one underlined title
// button from the nib, whose tap calls the block.
class KSInterventionPlanMenuTitle : public kit::NibConnectable {
 public:
  KSInterventionPlanMenuTitle(double fontSize, kit::Color color);
  void setTitleButtonText(const std::string& text);
  void titleButtonAction(kit::Object* sender);
  std::shared_ptr<kit::Button> titleButton() const { return titleButton_.lock(); }
  std::function<void()> didTitleButtonAction;

 private:
  std::weak_ptr<kit::Button> titleButton_;
  double fontSize_;
  kit::Color color_;
};

class KSInterventionPlanMenuHeaderView : public kit::CollectionReusableView, public KSInterventionPlanMenuTitle {
 public:
  explicit KSInterventionPlanMenuHeaderView(const kit::Rect& frame = {});
  static std::shared_ptr<KSInterventionPlanMenuHeaderView> loadFromNib();
};

class KSInterventionPlanMenuCell : public kit::CollectionViewCell, public KSInterventionPlanMenuTitle {
 public:
  explicit KSInterventionPlanMenuCell(const kit::Rect& frame = {});
  static std::shared_ptr<KSInterventionPlanMenuCell> loadFromNib();
};

class KSInterventionPlanMenuVC : public KSEdgePanAbleViewController,
                                 public kit::CollectionViewDataSource,
                                 public kit::CollectionViewDelegateFlowLayout {
 public:
  static constexpr double kPanelHeight = 300;
  static constexpr int kMenuTag = 10086;

  std::function<void()> faildWhenFetchPlanList;
  std::function<void(const KSInterventionYearPlanModelPtr&)> didSelectedYearPlan;
  std::function<void(const KSInterventionWeekPlanModelPtr&)> didSelectedWeekPlan;

  const std::shared_ptr<kit::ImageView>& indicatorImageView();
  const KSInterventionPlanListModelPtr& plansFetcherModel();
  const std::shared_ptr<kit::CollectionView>& collectionView();

  void loadView() override;
  void viewDidLoad() override;
  // Opens the panel, fetching the list first while there is none.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void hiddenMenuWithCompletionHandler(std::function<void(bool finished)> completion);
  bool gestureRecognizerShouldReceiveTouch(kit::GestureRecognizer& recognizer, const kit::Touch& touch) override;
  void tappedOnView();
  void openMenu();
  void closeMenuWithCompletionHandler(std::function<void(bool finished)> completion);

  long numberOfSectionsInCollectionView(kit::CollectionView&) override;
  long numberOfItemsInSection(kit::CollectionView&, long section) override;
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(
      kit::CollectionView& view, const std::string& kind, const kit::IndexPath& indexPath) override;

  const kit::Rect& collectionViewShownRect() const { return shownRect_; }
  const kit::Rect& collectionViewHiddenRect() const { return hiddenRect_; }

 private:
  const KSInterventionYearPlanModelPtr* yearAt(long section) const;
  void configureSectionHeaderView(KSInterventionPlanMenuHeaderView& header, const kit::IndexPath& indexPath);
  void configureCell(KSInterventionPlanMenuCell& cell, const kit::IndexPath& indexPath);
  void springCollectionViewTo(kit::Point centre, std::function<void(bool)> completion);

  kit::Rect shownRect_, hiddenRect_;
  std::shared_ptr<kit::CollectionView> collectionView_;
  KSInterventionPlanListModelPtr plansFetcherModel_;
  std::shared_ptr<kit::ImageView> indicatorImageView_;
  std::shared_ptr<kit::TapGestureRecognizer> tap_;
};
