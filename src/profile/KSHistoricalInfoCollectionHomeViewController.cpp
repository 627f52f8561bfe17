/*
 * Assembles the tabbed survey screen and switches between its tabs. loadView builds the strip,
 * gives the three survey views one shared frame below it and then raises the first. A tap goes
 * through didSelectItemAtIndexPath to changeViewTypeForSelectedIndex, which changes the stacking
 * order and leaves the views in the tree. currentSeletedItemIndex_ holds the position of the title
 * in front, and cells take their selected look from it. Titles and surveys are matched by position
 * alone, so both lists must keep the same order. Strip, titles and surveys are made when first
 * asked for and then kept.
 */
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/storyboard.h"
#include "management/KSRiskEvaluationTitleCollectionCell.h"
#include "ui/KSMainScreen.h"
#include "ui/color/UIColor+Addition.h"

namespace {
// Registration in titleCollectionView and dequeuing in cellForItemAtIndexPath must use the same
// identifier, hence the one constant.
constexpr const char* kTitleCellIdentifier = "kTitleCollectionViewCellIdentifierKey";
// The status bar and the navigation bar above the view when it is made.
constexpr double kBarsHeight = 20 + 44;
}  // namespace

template <class T>
std::shared_ptr<T> KSHistoricalInfoCollectionHomeViewController::surveyFromStoryboard(const std::string& name) {
  // Three failures end in the same fallback: no storyboard, no initial scene, or a scene of
  // another class, for which the cast gives null. The result is therefore never null, and the
  // child list can be used without checks.
  kit::OptError error;
  auto storyboard = kit::Storyboard::storyboardWithName(name, &error);
  std::shared_ptr<T> survey;
  if (storyboard) survey = std::dynamic_pointer_cast<T>(storyboard->instantiateInitialViewController(&error));
  if (!survey) {
    // A broken resource shows an empty survey rather than none.
    std::fprintf(stderr, "profile: %s: %s\n", name.c_str(),
                 error ? error->failureReason.c_str() : "the initial scene is not the survey");
    survey = std::make_shared<T>();
  }
  return survey;
}

const std::vector<kit::ViewControllerPtr>& KSHistoricalInfoCollectionHomeViewController::allChildViewControllers() {
  // The position in this list is the tab index that changeViewTypeForSelectedIndex receives, so a
  // survey added or moved here needs the same change in titleViewDataSource. An empty list means
  // it has not been built yet.
  if (allChildViewControllers_.empty())
    allChildViewControllers_ = {personalVC(), familyHistoricalVC(), livingHabitVC()};
  return allChildViewControllers_;
}

const std::shared_ptr<KSFamilyHistoricalInfoHomeVC>&
KSHistoricalInfoCollectionHomeViewController::familyHistoricalVC() {
  // The instance is kept in its own member, so this accessor and allChildViewControllers hand out
  // the same object, however often and in whatever order they are called.
  if (!familyHistoricalVC_)
    familyHistoricalVC_ = surveyFromStoryboard<KSFamilyHistoricalInfoHomeVC>("KSFamilyHistoricalInfoHomeVC");
  return familyHistoricalVC_;
}

const std::shared_ptr<KSLivingHabitInfoHomeVC>& KSHistoricalInfoCollectionHomeViewController::livingHabitVC() {
  if (!livingHabitVC_) livingHabitVC_ = surveyFromStoryboard<KSLivingHabitInfoHomeVC>("KSLivingHabitInfoHomeVC");
  return livingHabitVC_;
}

const std::shared_ptr<KSPersonalInfoHomeVC>& KSHistoricalInfoCollectionHomeViewController::personalVC() {
  if (!personalVC_) personalVC_ = surveyFromStoryboard<KSPersonalInfoHomeVC>("KSPersonalInfoHomeVC");
  return personalVC_;
}

const std::vector<std::string>& KSHistoricalInfoCollectionHomeViewController::titleViewDataSource() {
  if (titleViewDataSource_.empty()) titleViewDataSource_ = {"个人情况", "家族史", "生活习惯"};
  return titleViewDataSource_;
}

const std::shared_ptr<kit::CollectionView>& KSHistoricalInfoCollectionHomeViewController::titleCollectionView() {
  if (!titleCollectionView_) {
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setScrollDirection(kit::CollectionViewScrollDirection::Horizontal);
    // Three equal titles fill the strip.
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    titleCollectionView_ =
        std::make_shared<kit::CollectionView>(kit::Rect{0, 0, KSMainScreen::width(), kTitleStripHeight}, layout);
    titleCollectionView_->setShowsHorizontalScrollIndicator(false);
    auto self = sharedAs<KSHistoricalInfoCollectionHomeViewController>();
    titleCollectionView_->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
    titleCollectionView_->registerClass<KSRiskEvaluationTitleCollectionCell>(kTitleCellIdentifier);
    titleCollectionView_->setBackgroundColor(kit::Color::rgba(87 / 255.0, 101 / 255.0, 116 / 255.0));
    const kit::Rect& f = titleCollectionView_->frame();
    // The titles share the strip's width equally: a strip 375 points wide gives three items of 125
    // by 40. titleViewDataSource() fills its list before the division, so the divisor is not zero.
    layout->setItemSize({f.width() / static_cast<double>(titleViewDataSource().size()), f.height()});
    titleCollectionView_->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
  }
  return titleCollectionView_;
}

void KSHistoricalInfoCollectionHomeViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  currentSeletedItemIndex_ = 0;
  setTitle("完善资料");
  // The Cancel action holds the controller weakly, because a strong pointer kept by its own
  // navigation item would keep the controller alive.
  std::weak_ptr<KSHistoricalInfoCollectionHomeViewController> weakSelf =
      sharedAs<KSHistoricalInfoCollectionHomeViewController>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Cancel, [weakSelf](kit::BarButtonItem&) {
        if (auto self = weakSelf.lock()) self->rightBarButtonAction();
      }));
  view()->addSubview(titleCollectionView());
  titleCollectionView()->selectItemAtIndexPath(kit::IndexPath::indexPathForItem(currentSeletedItemIndex_, 0), false);
  initChildViewControllers();
  // The view added last, living habits, lies on top after initChildViewControllers, so tab 0 has
  // to be raised explicitly to match the title selected above.
  changeViewTypeForSelectedIndex(0);
}

void KSHistoricalInfoCollectionHomeViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(UIColorAddition::brightRandomColor());
}

long KSHistoricalInfoCollectionHomeViewController::numberOfItemsInSection(kit::CollectionView&, long) {
  return static_cast<long>(titleViewDataSource().size());
}

std::shared_ptr<kit::CollectionViewCell> KSHistoricalInfoCollectionHomeViewController::cellForItemAtIndexPath(
    kit::CollectionView& view, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSRiskEvaluationTitleCollectionCell>(
      view.dequeueReusableCellWithReuseIdentifier(kTitleCellIdentifier, indexPath));
  if (!cell) return nullptr;
  const auto& titles = titleViewDataSource();
  if (indexPath.item() >= 0 && indexPath.item() < static_cast<long>(titles.size()))
    cell->titleButton()->setTitle(titles[static_cast<size_t>(indexPath.item())]);
  // A reused cell may still carry the state of another title, so the flag is set both ways, to
  // selected or to not selected.
  cell->setSelected(indexPath.item() == currentSeletedItemIndex_);
  return cell;
}

void KSHistoricalInfoCollectionHomeViewController::didSelectItemAtIndexPath(kit::CollectionView& view,
                                                                            const kit::IndexPath& indexPath) {
  view.deselectItemAtIndexPath(indexPath, true);
  view.scrollToItemAtIndexPath(indexPath, kit::CollectionView::ScrollPositionCenteredHorizontally, true);
  // The title in front ignores taps (the collection view's own selection
  // has just passed over its cell, so the choice is read from here).
  if (indexPath.item() == currentSeletedItemIndex_) {
    // Puts back the selection removed at the start of the method; the survey in front and the
    // index stay as they are.
    view.selectItemAtIndexPath(indexPath, false);
    return;
  }
  // Clears each title that has a cell at the moment before the new one is marked, so two titles
  // are not shown as chosen together. A title without a cell gets its state later from
  // cellForItemAtIndexPath.
  for (long item = 0; item < view.numberOfItemsInSection(0); ++item)
    if (auto cell = view.cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(item, 0))) cell->setSelected(false);
  if (auto cell = view.cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
  // Kept, with the strip's own selection, so a title cell laid out again
  // shows the survey in front.
  currentSeletedItemIndex_ = indexPath.item();
  view.selectItemAtIndexPath(indexPath, false);
  changeViewTypeForSelectedIndex(indexPath.item());
}

void KSHistoricalInfoCollectionHomeViewController::initChildViewControllers() {
  const double width = titleCollectionView()->frame().width();
  for (const auto& child : allChildViewControllers()) {
    addChildViewController(child);
    view()->addSubview(child->view());
    // The three frames coincide, so the stacking order alone decides which survey is seen. A view
    // 667 points high leaves 667 - (40 + 64) = 563 for the survey.
    child->view()->setFrame(
        {0, kTitleStripHeight, width, view()->bounds().height() - (kTitleStripHeight + kBarsHeight)});
    child->willMoveToParentViewController(this);
  }
}

void KSHistoricalInfoCollectionHomeViewController::changeViewTypeForSelectedIndex(long index) {
  const auto& children = allChildViewControllers();
  if (index < 0 || index >= static_cast<long>(children.size())) return;
  auto child = children[static_cast<size_t>(index)];
  const auto& subviews = view()->subviews();
  // The last subview is the one drawn in front. A survey that is already there gets neither a
  // transition nor another move notice.
  if (!subviews.empty() && subviews.back() == child->view()) return;
  // The direction constant stands where a type would, so it draws as a fade.
  auto transition = kit::Transition::make("fromTop", 0.15);
  transition->setRemovedOnCompletion(true);
  // Raising a survey also puts it above the title strip, which stays visible because the surveys
  // start below it.
  view()->bringSubviewToFront(child->view());
  view()->layer()->addAnimation(transition, "Change");
  child->didMoveToParentViewController(this);
}

void KSHistoricalInfoCollectionHomeViewController::rightBarButtonAction() { dismissViewControllerAnimated(true); }
