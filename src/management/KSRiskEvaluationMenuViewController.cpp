/*
 * Puts a strip of four titles over a stack of child screens and shows the chosen one by raising
 * its view to the front. loadView builds the strip and its arrow, viewDidLoad adds the children's
 * views below the strip, and each appearance raises the child at currentSelectedItemIndex_. A tap
 * on another title changes that index, repaints the visible titles and raises the matching child.
 * Titles, children and taps are tied together by position in childViewControllersDataSource(),
 * which the two subclasses at the end override with lists built on first use.
 */
#include "management/KSRiskEvaluationMenuViewController.h"

#include <cmath>

#include "kit/graphics/font.h"
#include "kit/graphics/text.h"
#include "kit/views/animation.h"
#include "kit/views/label.h"
#include "management/KSManagementScreens.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"
#include "management/KSRiskEvaluationItemModel.h"
#include "management/KSRiskEvaluationTitleCollectionCell.h"
#include "ui/KSMainScreen.h"

namespace {
// Registration and dequeueing must name the cell class by the same string, so both go through this
// constant.
constexpr const char* kTitleCellIdentifier = "kTitleCollectionViewCellIdentifierKey";
constexpr const char* kTitleFooterIdentifier = "kTitleCollectionViewFooterKey";
// Colour components run from 0 to 1, hence the division by 255.0. The strip and the arrow share
// this colour, so the arrow blends into the strip while titles scroll beneath it.
const kit::Color kMenuColor = kit::Color::rgba(87 / 255.0, 101 / 255.0, 116 / 255.0);
// The flow layout's line spacing: the gap between two titles.
constexpr double kTitleSpacing = 10;
}  // namespace

// Gives the subclasses access to the screen registry; being protected, it is out of reach of the
// free helper functions below.
kit::ViewControllerPtr KSRiskEvaluationMenuViewController::childNamed(const std::string& className,
                                                                      const kit::Value& entry) {
  return KSManagementScreenNamed(className, entry);
}

// Builds the arrow once but places it again on every call, so a caller that wants another position
// must set the centre after its last call here.
const std::shared_ptr<kit::Button>& KSRiskEvaluationMenuViewController::loadMoreTitleButton() {
  if (!loadMoreTitleButton_) {
    loadMoreTitleButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
    loadMoreTitleButton_->setImage(kit::Image::imageNamed("top_scroll_menu_indicator"), kit::ControlStateNormal);
    // The size is given before the quarter turn: 40 wide and 20 high here becomes 20 wide and 40
    // high on screen, the full height of the strip.
    loadMoreTitleButton_->setFrame({0, 0, kMenuHeight, 20});
    loadMoreTitleButton_->setTransform(kit::AffineTransform::makeRotation(-M_PI / 2));
    loadMoreTitleButton_->setBackgroundColor(kMenuColor);
    // Without this the arrow would take the taps meant for a title lying under it.
    loadMoreTitleButton_->setUserInteractionEnabled(false);
    loadMoreTitleButton_->addTarget(sharedAs<KSRiskEvaluationMenuViewController>(),
                                    &KSRiskEvaluationMenuViewController::loadMoreButtonDidAction,
                                    kit::ControlEventTouchUpInside);
  }
  // Turned, it covers 20 by 40 points; placed by its centre.
  const kit::Rect menu = titleCollectionView()->frame();
  // This puts the arrow just past the strip's right edge: with a strip 320 wide the centre is at
  // 330, so it covers 320 to 340. loadView then moves it inside.
  loadMoreTitleButton_->setCenter({menu.maxX() + 10, kMenuHeight / 2});
  return loadMoreTitleButton_;
}

// Builds the strip on first use. The controller acts as both its delegate and its data source, so
// sizes, cells and taps all come back to the methods below.
const std::shared_ptr<kit::CollectionView>& KSRiskEvaluationMenuViewController::titleCollectionView() {
  if (!titleCollectionView_) {
    auto layout = std::make_shared<kit::CollectionViewFlowLayout>();
    layout->setScrollDirection(kit::CollectionViewScrollDirection::Horizontal);
    // In a strip that scrolls sideways the footer's width is what counts: 40 points after the last
    // title let it scroll clear of the 20 points the arrow covers.
    layout->setFooterReferenceSize({40, 100});
    // The first title keeps the strip's spacing from its left end.
    layout->setSectionInset({0, kTitleSpacing, 0, 0});
    titleCollectionView_ =
        std::make_shared<kit::CollectionView>(kit::Rect{0, 0, KSMainScreen::width(), kMenuHeight}, layout);
    auto self = sharedAs<KSRiskEvaluationMenuViewController>();
    titleCollectionView_->setDelegate(std::static_pointer_cast<kit::CollectionViewDelegate>(self));
    titleCollectionView_->setShowsHorizontalScrollIndicator(false);
    titleCollectionView_->registerClass<KSRiskEvaluationTitleCollectionCell>(kTitleCellIdentifier);
    titleCollectionView_->registerSupplementaryClass<kit::CollectionReusableView>(
        kit::CollectionElementKindSectionFooter, kTitleFooterIdentifier);
    titleCollectionView_->setBackgroundColor(kMenuColor);
    titleCollectionView_->setDataSource(std::static_pointer_cast<kit::CollectionViewDataSource>(self));
  }
  return titleCollectionView_;
}

void KSRiskEvaluationMenuViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(titleCollectionView());
  // The arrow is added after the strip so that it lies on top. The pointer is kept in a local
  // because calling the accessor again would undo the centre set below.
  auto indicator = loadMoreTitleButton();
  view()->addSubview(indicator);
  // Over the menu's right end: a pointer, not a control.
  indicator->setCenter({KSMainScreen::width() - 10, kMenuHeight / 2});
}

void KSRiskEvaluationMenuViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  // The index must be set before the first appearance, which raises the child it names. Until then
  // the child added last lies on top.
  currentSelectedItemIndex_ = 0;
  view()->setBackgroundColor(kit::Color::whiteColor());
  addChildViewControllers();
}

void KSRiskEvaluationMenuViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  changeItemToSeletedForIndex(currentSelectedItemIndex_);
}

// Stacks all children in the same place, filling what the strip leaves: in a view 600 high they
// start at y 40 and are 560 high. Only willMoveToParentViewController is sent here;
// didMoveToParentViewController waits until a child is brought to the front.
void KSRiskEvaluationMenuViewController::addChildViewControllers() {
  const double h = view()->bounds().height() - titleCollectionView()->frame().height();
  for (const auto& entry : childViewControllersDataSource()) {
    const auto& child = entry.kChildViewControllerInstanceKey;
    // An entry without a screen adds no view, but its title keeps its place in the strip, so later
    // positions do not shift.
    if (!child) continue;
    addChildViewController(child);
    child->willMoveToParentViewController(this);
    view()->addSubview(child->view());
    child->view()->setFrame({0, titleCollectionView()->frame().height(), view()->bounds().width(), h});
    child->view()->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  }
}

// Returns null for an index outside the list, which can happen because the strip reports four
// items whatever the list holds. The pointer refers into the list itself and must not be kept
// across a change to it.
const KSRiskEvaluationChildEntry* KSRiskEvaluationMenuViewController::entryAt(long index) {
  const auto& entries = childViewControllersDataSource();
  if (index < 0 || index >= static_cast<long>(entries.size())) return nullptr;
  return &entries[static_cast<size_t>(index)];
}

// Raises the child at the index and tells it that it is current. It neither stores the index nor
// clears the other titles, so the caller must have done both.
void KSRiskEvaluationMenuViewController::changeItemToSeletedForIndex(long index) {
  // A title scrolled out of sight has no cell; it gets its state from cellForItemAtIndexPath when
  // it is next shown.
  if (auto cell = titleCollectionView()->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(index, 0)))
    cell->setSelected(true);
  const auto* entry = entryAt(index);
  // With no child to raise, the screen in front stays there and no fade runs.
  if (!entry || !entry->kChildViewControllerInstanceKey) return;
  const auto& child = entry->kChildViewControllerInstanceKey;
  child->didMoveToParentViewController(this);
  view()->bringSubviewToFront(child->view());
  // The fade is put on the container's layer, so it covers the change of order made just above.
  auto transition = kit::Transition::make("fade", 0.15);
  transition->setRemovedOnCompletion(true);
  view()->layer()->addAnimation(transition, "Change");
}

// Measures the title with a throwaway label, so each item is as wide as its text. The font has to
// follow the unselected font of the title cell, or the widths no longer fit.
kit::Size KSRiskEvaluationMenuViewController::sizeForItemAtIndexPath(kit::CollectionView&, kit::CollectionViewLayout&,
                                                                     const kit::IndexPath& indexPath) {
  const auto* entry = entryAt(indexPath.item());
  kit::Label label;
  label.setFont(kit::Font::systemFontOfSize(17));
  label.setText(entry ? entry->kChildViewControllerNameKey : "");
  label.sizeToFit();
  return {label.bounds().width(), kMenuHeight};
}

std::shared_ptr<kit::CollectionViewCell> KSRiskEvaluationMenuViewController::cellForItemAtIndexPath(
    kit::CollectionView& view, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSRiskEvaluationTitleCollectionCell>(
      view.dequeueReusableCellWithReuseIdentifier(kTitleCellIdentifier, indexPath));
  if (!cell) return nullptr;
  const auto* entry = entryAt(indexPath.item());
  cell->titleButton()->setTitle(entry ? entry->kChildViewControllerNameKey : "", kit::ControlStateNormal);
  // A recycled cell may still carry another title's state, so selection is set both ways from the
  // stored index.
  cell->setSelected(indexPath.item() == currentSelectedItemIndex_);
  return cell;
}

void KSRiskEvaluationMenuViewController::didSelectItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& indexPath) {
  // This must be read before the next line overwrites the index, or every tap would look like a
  // tap on the title already in front.
  const bool wasFront = indexPath.item() == currentSelectedItemIndex_;
  currentSelectedItemIndex_ = indexPath.item();
  // The highlight follows currentSelectedItemIndex_ and not the collection view's own selection,
  // which is dropped here; the cells are therefore marked again afterwards.
  view.deselectItemAtIndexPath(indexPath, true);
  view.scrollToItemAtIndexPath(indexPath, kit::CollectionView::ScrollPositionCenteredHorizontally, true);
  // The title in front stays as it is (the collection view's own
  // selection has just passed over its cell, so the choice is read here).
  if (wasFront) {
    if (auto cell = view.cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
    // Told again, a report whose load failed (it holds no data) loads again.
    if (const auto* entry = entryAt(indexPath.item()); entry && entry->kChildViewControllerInstanceKey)
      entry->kChildViewControllerInstanceKey->didMoveToParentViewController(this);
    return;
  }
  const long count = static_cast<long>(childViewControllersDataSource().size());
  // Going from title 0 to title 2, this clears whichever of cells 0 to 3 are visible, then cell 2
  // is marked and child 2 raised.
  for (long item = 0; item < count; ++item)
    if (auto cell = view.cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(item, 0))) cell->setSelected(false);
  if (auto cell = view.cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
  changeItemToSeletedForIndex(indexPath.item());
}

// ---- the risk reports ----

namespace {
// Each report gets its own item model, so the two diseases share no state, and the type is set
// before the report is handed out.
kit::ViewControllerPtr diseaseReport(const char* type) {
  auto item = std::make_shared<KSRiskEvaluationItemModel>();
  item->setDiseaseType(type);
  auto report = std::make_shared<KSRiskEvaluationDiseaseRiskVC>();
  report->setDiseaseItemModel(item);
  return report;
}
}  // namespace

// The screen is kept in a member, so repeated calls give the same one with its state intact. The
// other accessors work alike.
const kit::ViewControllerPtr& KSRiskEvaluationViewController::disbetesDiseaseVC() {
  if (!disbetesDiseaseVC_) disbetesDiseaseVC_ = diseaseReport("diabetes");
  return disbetesDiseaseVC_;
}
const kit::ViewControllerPtr& KSRiskEvaluationViewController::hypertensionDiseaseVC() {
  if (!hypertensionDiseaseVC_) hypertensionDiseaseVC_ = diseaseReport("hypertension");
  return hypertensionDiseaseVC_;
}
const kit::ViewControllerPtr& KSRiskEvaluationViewController::personalBasicVC() {
  if (!personalBasicVC_) personalBasicVC_ = childNamed("KSPersonalBasicInfoViewController", kit::Value::object());
  return personalBasicVC_;
}
const kit::ViewControllerPtr& KSRiskEvaluationViewController::livingHabitVC() {
  if (!livingHabitVC_) livingHabitVC_ = childNamed("KSLivingHabitInfoViewController", kit::Value::object());
  return livingHabitVC_;
}

// The order here fixes the menu positions, and the number of entries must match the four items the
// base class reports. The entries share ownership of the screens with the accessors' members.
const KSRiskEvaluationMenuViewController::Entries&
KSRiskEvaluationViewController::riskEvaluationChildViewControllers() {
  if (riskEvaluationChildViewControllers_.empty())
    riskEvaluationChildViewControllers_ = {{disbetesDiseaseVC(), "糖尿病评估"},
                                           {hypertensionDiseaseVC(), "高血压评估"},
                                           {personalBasicVC(), "个人健康信息"},
                                           {livingHabitVC(), "生活方式评估"}};
  return riskEvaluationChildViewControllers_;
}

void KSRiskEvaluationViewController::viewDidLoad() {
  KSRiskEvaluationMenuViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}

// ---- the effect evaluations ----

namespace {
// All four effect lists are the same screen class and differ only in the type string passed in the
// entry.
kit::ViewControllerPtr effectList(const char* type) {
  return KSManagementScreenNamed("KSEffectEvaluationListVC", {{"effectEvaluationType", type}});
}
}  // namespace

const kit::ViewControllerPtr& KSEffectEvaluationViewController::livingHabitVC() {
  if (!livingHabitVC_) livingHabitVC_ = effectList("lifeInfo");
  return livingHabitVC_;
}
const kit::ViewControllerPtr& KSEffectEvaluationViewController::personalBasicVC() {
  if (!personalBasicVC_) personalBasicVC_ = effectList("baseInfo");
  return personalBasicVC_;
}
const kit::ViewControllerPtr& KSEffectEvaluationViewController::hypertensionDiseaseVC() {
  if (!hypertensionDiseaseVC_) hypertensionDiseaseVC_ = effectList("hypertension");
  return hypertensionDiseaseVC_;
}
const kit::ViewControllerPtr& KSEffectEvaluationViewController::disbetesDiseaseVC() {
  if (!disbetesDiseaseVC_) disbetesDiseaseVC_ = effectList("diabetes");
  return disbetesDiseaseVC_;
}

// Filled once, on the first call, which also creates the four lists; later calls return the same
// vector, so pointers from entryAt stay valid.
const KSRiskEvaluationMenuViewController::Entries&
KSEffectEvaluationViewController::effectEvaluationChildViewControllers() {
  if (effectEvaluationChildViewControllers_.empty())
    effectEvaluationChildViewControllers_ = {{disbetesDiseaseVC(), "糖尿病评估"},
                                             {hypertensionDiseaseVC(), "高血压评估"},
                                             {personalBasicVC(), "个人健康信息评估"},
                                             {livingHabitVC(), "生活方式评估"}};
  return effectEvaluationChildViewControllers_;
}

void KSEffectEvaluationViewController::viewDidLoad() {
  KSRiskEvaluationMenuViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}
